#pragma once
// Shared pieces of the form definition tests: the built files, the report
// columns of a fully upgraded database, and the report record as the
// engine's dataset.

#include "data/datamodule.h"
#include "data/dataset.h"
#include "forms/dfengine.h"
#include "quarterly.h"
#include "report/datasetrecord.h"
#include "support/testdatabase.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace pm::test {

struct TLayoutCase {
    formdefs::TQuarterlyLayout Layout;
    const char* File;
};
inline const TLayoutCase kLayoutCases[] = {
    {formdefs::lyQR, "QR.dfb"},
    {formdefs::lyQF7, "QF-7.dfb"},
    {formdefs::lyQF7v2, "QF-7v2.dfb"},
};

inline QString BuiltFile(const char* name)
{
    return qEnvironmentVariable("PM_BIN_DIR", ".") + "/" + name;
}

// The built file loaded as the report window loads it: NewForm, then the file.
inline std::unique_ptr<TDFEngine> LoadBuilt(const char* name)
{
    auto engine = std::make_unique<TDFEngine>();
    engine->NewForm();
    engine->Form()->LoadFromFile(BuiltFile(name));
    return engine;
}

// A database made from the base schema and upgraded by the data module, so
// that it has every column the program's databases have.
class TReportDatabase {
public:
    TReportDatabase()
    {
        QString path = dir.filePath("Pellmark.db");
        QString error;
        EXPECT_TRUE(CreateTestDatabase(path, error)) << error.toStdString();
        data = std::make_unique<TData>([path] { return path; });
        data->QRQuery.ParamByName("OrgIDParam").SetAsString("0012345");
        data->QRQuery.Open();
    }
    TDataSet& Reports() { return data->QRQuery; }
    // Column name (lower case) -> field of QRQuery.
    std::map<QString, TField*> Columns()
    {
        std::map<QString, TField*> columns;
        for (TField* f : Reports().Fields())
            columns[f->FieldName().toLower()] = f;
        return columns;
    }

private:
    QTemporaryDir dir;
    std::unique_ptr<TData> data;
};

} // namespace pm::test
