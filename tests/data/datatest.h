#pragma once
// Database files for the data tests, built as the build builds Pellmark.db:
// from the base schema, optionally with every upgrade step but the first.

#include "data/datamodule.h"
#include "data/dataset.h"
#include "support/testdatabase.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace pm::test {

enum class DbKind { BaseOnly, AllButU1 };

// Where U1 stands among the upgrade steps (the filing locks, the open-report
// marks and the filing history come before it).
inline constexpr int kU1Step = 3;

// Writes a database file from the base schema; AllButU1 then runs U2..U6
// (a file of the time before U1 and the filing history).
// On the PostgreSQL test server, the address of a new database instead.
inline QString MakeDatabase(const QString& file, DbKind kind = DbKind::BaseOnly)
{
    QString error;
    QString path = file;
    if (!CreateTestDatabase(path, error)) {
        ADD_FAILURE() << "cannot create " << path.toStdString() << ": " << error.toStdString();
        return path;
    }
    if (kind == DbKind::AllButU1) {
        TConnection c;
        // The base schema alone: no upgrade step runs at this open.
        c.Open(path);
        const QStringList& steps = TData::UpgradeCommands();
        for (int i = kU1Step + 1; i < steps.size(); ++i) c.Execute(steps[i]);
    }
    return path;
}

// A temporary folder with one database in it, and the data module on it.
class DataFixture : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path;
    std::unique_ptr<TData> data;

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        path = MakeDatabase(dir.filePath("Pellmark.db"));
    }
    TData& Open(int busyMs = 5000)
    {
        data = std::make_unique<TData>([this] { return path; }, busyMs);
        return *data;
    }
    // Adds a report for an organization and opens it like the report editor.
    int64_t OpenNewReport(TData& d, const QString& orgId, double period)
    {
        return test::OpenNewReport(d, orgId, period);
    }
};

} // namespace pm::test
