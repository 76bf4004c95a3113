/*
 * Declares the driver that opens one SQLite database file and runs the program's statements,
 * transactions and savepoints on it. Its state is the connection handle and the file's path for
 * messages. It also keeps the busy timeout, applied on the next Open, and whether Begin has
 * started a transaction, which TransactionLost compares with SQLite's own autocommit state.
 */
#pragma once
// The SQLite driver: one database file, the embedded default.

#include "data/driver.h"

struct sqlite3;

namespace pm {

class TSqliteDriver : public TDriver {
public:
    TSqliteDriver() = default;
    ~TSqliteDriver() override;

    QString Name() const override { return QStringLiteral("SQLite"); }
    void Open(const QString& path) override;
    void Close() override;
    bool Connected() const override { return db_ != nullptr; }
    QString Where() const override { return path_; }
    void SetBusyTimeout(int ms) override;

    QStringList Translate(const QString& jetSql) override;
    std::unique_ptr<TStatement> Prepare(const QString& sql, const QString& context) override;
    int Exec(const QString& sql) override;
    void ExecNative(const QString& sql) override { Exec(sql); }

    std::vector<TTableColumn> TableColumns(const QString& table) override;
    bool HasTable(const QString& table) override;
    TRowKey RowKey(const QString& table) override;
    int64_t LastInsertId() override;

    void Begin() override;
    void Commit() override;
    void Rollback() override;
    void Savepoint(const QString& name) override;
    void Release(const QString& name) override;
    void RollbackTo(const QString& name) override;
    bool TransactionLost() const override;
    bool StorageFailed() const override;

    sqlite3* Handle() const { return db_; }
    // Raises EDatabaseError for an SQLite failure code, with a clear text.
    [[noreturn]] void Raise(int code, const QString& context) const;

private:
    sqlite3* db_ = nullptr;
    QString path_;
    // In milliseconds. SetBusyTimeout may change it before Open, which then applies it to the new
    // handle.
    int busyTimeout_ = 5000;
    bool inTransaction_ = false;
};

} // namespace pm
