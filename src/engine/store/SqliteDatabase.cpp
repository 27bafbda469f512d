#include "engine/store/SqliteDatabase.h"

#include <cstring>
#include <memory>

#include "engine/core/FileSystem.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

namespace veldmark {

namespace {

// Progress callbacks come every this many virtual-machine steps: often enough to stop a full-table scan
// within milliseconds, rarely enough to cost nothing measurable.
constexpr int kProgressSteps = 1000;

QString sqliteMessage(sqlite3* db) {
    return QString::fromUtf8(sqlite3_errmsg(db));
}

} // namespace

SqliteDatabase::SqliteDatabase(const QString& path, Mode mode) : m_path(path) {
    // SQLite refuses a link anywhere in the name it opens; the folder may be reached through one the user
    // chose, the database file itself never.
    QString opened = path;
    try {
        opened = FileSystem::realPath(FileSystem::parentPath(path)) + QLatin1Char('/') + path.section(QLatin1Char('/'), -1);
    } catch (const SystemError&) {
        // A folder that cannot be resolved is left for SQLite to report in its own words.
    }
    const QByteArray nativePath = FileSystem::encode(opened);
    // A database reached through a link would be some other file; SQLite refuses it.
    int flags = SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW;
    if (mode == Mode::readOnly) {
        flags |= SQLITE_OPEN_READONLY;
    } else {
        flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
        // SQLite would create a missing file with the process umask; the inventory is private. A failure
        // here is left for SQLite to report in its own words.
        const int fd = ::open(nativePath.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
        }
    }
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(nativePath.constData(), &db, flags, nullptr);
    if (rc != SQLITE_OK || db == nullptr) {
        if (db == nullptr) {
            throw DatabaseError(QStringLiteral("无法打开清单数据库"));
        }
        const QString message = sqliteMessage(db);
        sqlite3_close(db);
        throw DatabaseError(message);
    }
    m_db = db;
}

SqliteDatabase::~SqliteDatabase() {
    sqlite3_close(m_db);
}

void SqliteDatabase::setBusyTimeout(int milliseconds) {
    const int rc = sqlite3_busy_timeout(m_db, milliseconds);
    if (rc != SQLITE_OK) {
        raise(rc);
    }
}

void SqliteDatabase::execute(const char* sql) {
    const int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        raise(rc);
    }
}

bool SqliteDatabase::inTransaction() const {
    return sqlite3_get_autocommit(m_db) == 0;
}

qint64 SqliteDatabase::lastInsertRowid() const {
    return sqlite3_last_insert_rowid(m_db);
}


QByteArray SqliteDatabase::readBlob(const char* table, const char* column, qint64 rowid, qsizetype room) const {
    sqlite3_blob* blob = nullptr;
    const int opened = sqlite3_blob_open(m_db, "main", table, column, rowid, 0, &blob);
    if (opened != SQLITE_OK) {
        sqlite3_blob_close(blob);
        raise(opened);
    }
    const std::unique_ptr<sqlite3_blob, int (*)(sqlite3_blob*)> closer(blob, sqlite3_blob_close);
    const int size = sqlite3_blob_bytes(blob);
    QByteArray bytes(size + room, Qt::Uninitialized);
    const int read = sqlite3_blob_read(blob, bytes.data(), size, 0);
    if (read != SQLITE_OK) {
        raise(read);
    }
    bytes.truncate(size); // keeps the capacity
    return bytes;
}

void SqliteDatabase::raise(int resultCode) const {
    if ((resultCode & 0xff) == SQLITE_INTERRUPT && m_token != nullptr && m_token->isCancelled()) {
        throw Cancelled();
    }
    const int code = sqlite3_errcode(m_db) & 0xff;
    if (code == SQLITE_BUSY || code == SQLITE_LOCKED) {
        throw DatabaseBusyError(sqliteMessage(m_db));
    }
    throw DatabaseError(sqliteMessage(m_db));
}

int SqliteDatabase::progress(void* context) {
    const auto* db = static_cast<const SqliteDatabase*>(context);
    return db->m_token != nullptr && db->m_token->isCancelled() ? 1 : 0;
}

SqliteDatabase::CancellationScope::CancellationScope(SqliteDatabase& db, const CancellationToken& token)
    : m_db(db), m_previous(db.m_token) {
    m_db.m_token = &token;
    sqlite3_progress_handler(m_db.m_db, kProgressSteps, &SqliteDatabase::progress, &m_db);
}

SqliteDatabase::CancellationScope::~CancellationScope() {
    m_db.m_token = m_previous;
    if (m_previous == nullptr) {
        sqlite3_progress_handler(m_db.m_db, 0, nullptr, nullptr);
    }
}

SqliteStatement::SqliteStatement(SqliteDatabase& db, const char* sql) : m_db(db) {
    const int rc = sqlite3_prepare_v2(db.handle(), sql, -1, &m_statement, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(m_statement);
        m_statement = nullptr;
        db.raise(rc);
    }
    if (m_statement == nullptr) {
        throw DatabaseError(QStringLiteral("数据库语句为空"));
    }
    const char* text = sql;
    while (*text == ' ' || *text == '\n') {
        ++text;
    }
    for (const char* verb : {"INSERT", "UPDATE", "DELETE"}) {
        m_changesRows = m_changesRows || sqlite3_strnicmp(text, verb, 6) == 0;
    }
}

SqliteStatement::~SqliteStatement() {
    sqlite3_finalize(m_statement);
}

QByteArray SqliteStatement::textBytes(const QString& text) {
    // Paths are bound here too; a name's bytes that are not UTF-8 must come back as they went in.
    return FileSystem::encode(text);
}

void SqliteStatement::keep(int index, QByteArray bytes) {
    if (index < 1) {
        return; // SQLite refuses the binding and says so
    }
    if (m_bound.size() < size_t(index)) {
        m_bound.resize(size_t(index));
    }
    m_bound[size_t(index) - 1] = std::move(bytes);
}

void SqliteStatement::bindText(int index, const QString& text) {
    QByteArray utf8 = textBytes(text);
    const int rc = sqlite3_bind_text64(m_statement, index, utf8.constData(), sqlite3_uint64(utf8.size()),
                                       SQLITE_STATIC, SQLITE_UTF8);
    if (rc != SQLITE_OK) {
        m_db.raise(rc);
    }
    keep(index, std::move(utf8));
}

void SqliteStatement::bindBlob(int index, const QByteArray& bytes) {
    // An empty QByteArray may carry a null pointer, which SQLite would store as NULL rather than a blob.
    static const char kEmpty = 0;
    const char* data = bytes.isEmpty() ? &kEmpty : bytes.constData();
    // A payload of a large snapshot is hundreds of megabytes: SQLite reads it where it is.
    const int rc = sqlite3_bind_blob64(m_statement, index, data, sqlite3_uint64(bytes.size()), SQLITE_STATIC);
    if (rc != SQLITE_OK) {
        m_db.raise(rc);
    }
    keep(index, bytes);
}

void SqliteStatement::bindInt64(int index, qint64 value) {
    const int rc = sqlite3_bind_int64(m_statement, index, value);
    if (rc != SQLITE_OK) {
        m_db.raise(rc);
    }
}

void SqliteStatement::bindDouble(int index, double value) {
    const int rc = sqlite3_bind_double(m_statement, index, value);
    if (rc != SQLITE_OK) {
        m_db.raise(rc);
    }
}

void SqliteStatement::bindNull(int index) {
    const int rc = sqlite3_bind_null(m_statement, index);
    if (rc != SQLITE_OK) {
        m_db.raise(rc);
    }
}

bool SqliteStatement::step() {
    const int rc = sqlite3_step(m_statement);
    if (rc == SQLITE_ROW) {
        return true;
    }
    if (rc == SQLITE_DONE) {
        return false;
    }
    m_db.raise(rc);
}

void SqliteStatement::run() {
    const int rc = sqlite3_step(m_statement);
    if (rc != SQLITE_DONE) {
        m_db.raise(rc);
    }
    if (m_changesRows) {
        m_db.m_rowsWritten += sqlite3_changes64(m_db.m_db);
    }
}

void SqliteStatement::reset() {
    const int rc = sqlite3_reset(m_statement);
    if (rc != SQLITE_OK) {
        m_db.raise(rc);
    }
}

bool SqliteStatement::columnIsNull(int column) const {
    return sqlite3_column_type(m_statement, column) == SQLITE_NULL;
}

qint64 SqliteStatement::columnInt64(int column) const {
    return sqlite3_column_int64(m_statement, column);
}

double SqliteStatement::columnDouble(int column) const {
    return sqlite3_column_double(m_statement, column);
}

QString SqliteStatement::columnText(int column) const {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
    const int size = sqlite3_column_bytes(m_statement, column);
    return text == nullptr ? QString() : FileSystem::decode(QByteArray::fromRawData(text, size));
}

QByteArray SqliteStatement::columnBlob(int column, qsizetype room) const {
    const auto* data = static_cast<const char*>(sqlite3_column_blob(m_statement, column));
    const int size = sqlite3_column_bytes(m_statement, column);
    if (data == nullptr) {
        return QByteArray();
    }
    QByteArray bytes(size + room, Qt::Uninitialized);
    std::memcpy(bytes.data(), data, size_t(size));
    bytes.truncate(size); // keeps the capacity
    return bytes;
}

QByteArray SqliteStatement::columnBlob(int column) const {
    const auto* data = static_cast<const char*>(sqlite3_column_blob(m_statement, column));
    const int size = sqlite3_column_bytes(m_statement, column);
    return data == nullptr ? QByteArray() : QByteArray(data, size);
}

ImmediateTransaction::ImmediateTransaction(SqliteDatabase& db) : m_db(db) {
    m_db.execute("BEGIN IMMEDIATE");
}

ImmediateTransaction::~ImmediateTransaction() {
    if (m_open && m_db.inTransaction()) {
        // Only reached while another error is already on its way out; that one is what the caller sees.
        sqlite3_exec(m_db.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    }
}

void ImmediateTransaction::commit() {
    m_db.execute("COMMIT");
    m_open = false;
}

void ImmediateTransaction::rollback() {
    if (!m_open) {
        return;
    }
    m_open = false;
    // Some failures (a full disk, an I/O error) make SQLite roll back by itself; a second ROLLBACK would
    // only fail and hide the error that mattered.
    if (m_db.inTransaction()) {
        m_db.execute("ROLLBACK");
    }
}

} // namespace veldmark
