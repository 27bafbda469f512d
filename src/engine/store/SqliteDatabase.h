// A thin RAII layer over SQLite's C API: one connection, prepared statements with bound parameters and the
// immediate write transaction.
// Thread rules: a connection and its statements belong to the thread that uses them; nothing is shared.
#pragma once

#include "engine/core/CancellationToken.h"
#include "engine/core/DatabaseError.h"

#include <QByteArray>
#include <QString>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace veldmark {

class SqliteDatabase {
public:
    enum class Mode { readOnly, readWriteCreate };

    // Opens the file. A new file of a read-write connection is created with mode 0600.
    // Throws DatabaseError with SQLite's message, or "无法打开清单数据库" when SQLite gave no connection.
    SqliteDatabase(const QString& path, Mode mode);
    ~SqliteDatabase();
    SqliteDatabase(const SqliteDatabase&) = delete;
    SqliteDatabase& operator=(const SqliteDatabase&) = delete;

    sqlite3* handle() const { return m_db; }
    const QString& path() const { return m_path; }

    void setBusyTimeout(int milliseconds);
    // Runs one or more statements without results.
    void execute(const char* sql);
    // True while a transaction is open on this connection.
    bool inTransaction() const;
    // The rowid of the last row inserted on this connection.
    qint64 lastInsertRowid() const;
    // Rows the INSERT, UPDATE and DELETE statements run through SqliteStatement::run() changed since the
    // connection opened, by SQLite's count of each (rows a statement changes on its own, not those written
    // for it inside a full-text index).
    qint64 rowsWritten() const { return m_rowsWritten; }
    // The blob in `column` of the row `rowid` of `table`, read straight into the returned bytes (no copy of its
    // own on SQLite's side), with at least `room` more allocated after them. Throws DatabaseError.
    QByteArray readBlob(const char* table, const char* column, qint64 rowid, qsizetype room) const;

    // The one place where a SQLite result code becomes an exception: Cancelled when the statement was
    // interrupted for a cancelled token, DatabaseError with the connection's message otherwise.
    [[noreturn]] void raise(int resultCode) const;

    // While alive, a long statement on this connection stops soon after `token` is cancelled, and the
    // statement's failure surfaces as Cancelled.
    class CancellationScope {
    public:
        CancellationScope(SqliteDatabase& db, const CancellationToken& token);
        ~CancellationScope();
        CancellationScope(const CancellationScope&) = delete;
        CancellationScope& operator=(const CancellationScope&) = delete;

    private:
        SqliteDatabase& m_db;
        const CancellationToken* m_previous;
    };

private:
    static int progress(void* context);

    sqlite3* m_db = nullptr;
    QString m_path;
    const CancellationToken* m_token = nullptr;
    qint64 m_rowsWritten = 0;
    friend class SqliteStatement;
};

// One prepared statement, finalized on destruction. Parameters are 1-based (?1, ?2, ...).
class SqliteStatement {
public:
    // Throws DatabaseError with SQLite's message, or "数据库语句为空" when the text holds no statement.
    SqliteStatement(SqliteDatabase& db, const char* sql);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    // The bytes a text parameter is bound as; searches in memory compare the same bytes.
    static QByteArray textBytes(const QString& text);

    // Text as UTF-8 and blobs. The statement keeps the bytes it binds (a blob by reference count, not by
    // copy) until they are bound again or it ends, so SQLite reads them in place.
    void bindText(int index, const QString& text);
    void bindBlob(int index, const QByteArray& bytes);
    void bindInt64(int index, qint64 value);
    void bindDouble(int index, double value);
    void bindNull(int index);

    // Steps once: true for a row, false at the end; anything else throws.
    bool step();
    // A writing statement: its one step must complete.
    void run();
    // Ready for the next binding and step; an error reported by the reset throws.
    void reset();

    bool columnIsNull(int column) const;
    qint64 columnInt64(int column) const;
    double columnDouble(int column) const;
    QString columnText(int column) const;
    QByteArray columnBlob(int column) const;
    // The same bytes with at least `room` more allocated after them, for readers that look past the end.
    QByteArray columnBlob(int column, qsizetype room) const;

private:
    void keep(int index, QByteArray bytes);

    SqliteDatabase& m_db;
    sqlite3_stmt* m_statement = nullptr;
    std::vector<QByteArray> m_bound; // by parameter index
    bool m_changesRows = false;      // an INSERT, UPDATE or DELETE
};

// BEGIN IMMEDIATE on construction; rolls back on destruction unless committed.
class ImmediateTransaction {
public:
    explicit ImmediateTransaction(SqliteDatabase& db);
    ~ImmediateTransaction();
    ImmediateTransaction(const ImmediateTransaction&) = delete;
    ImmediateTransaction& operator=(const ImmediateTransaction&) = delete;

    void commit();
    // Undoes the transaction if SQLite still holds it open; a failing rollback throws its own error.
    void rollback();

    // Runs `body` and commits; when the body or the commit throws, rolls back and passes the error on
    // (the rollback's error instead, should the rollback itself fail).
    template <typename Body>
    static void run(SqliteDatabase& db, Body&& body) {
        ImmediateTransaction transaction{db};
        try {
            body();
            transaction.commit();
        } catch (...) {
            transaction.rollback();
            throw;
        }
    }

private:
    SqliteDatabase& m_db;
    bool m_open = true;
};

} // namespace veldmark
