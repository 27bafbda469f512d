#include "engine/store/SqliteDatabase.h"

#include "support/TestSupport.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace veldmark {
namespace {

class SqliteDatabaseTest : public ::testing::Test {
protected:
    QString path(const QString& name = QStringLiteral("test.sqlite")) const { return m_dir.filePath(name); }

    static qint64 count(SqliteDatabase& db, const char* sql) {
        SqliteStatement statement(db, sql);
        EXPECT_TRUE(statement.step());
        return statement.columnInt64(0);
    }

    QTemporaryDir m_dir;
};

TEST_F(SqliteDatabaseTest, NewFileIsPrivateAndReadOnlyCreatesNothing) {
    EXPECT_THROW(SqliteDatabase(path(), SqliteDatabase::Mode::readOnly), DatabaseError);
    EXPECT_FALSE(QFileInfo::exists(path()));

    SqliteDatabase db(path(), SqliteDatabase::Mode::readWriteCreate);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(SqliteDatabaseTest, StatementErrors) {
    SqliteDatabase db(path(), SqliteDatabase::Mode::readWriteCreate);
    EXPECT_THROW_MESSAGE(SqliteStatement(db, "   "), DatabaseError, "数据库语句为空");
    EXPECT_THROW_MESSAGE(SqliteStatement(db, "SELECT * FROM missing"), DatabaseError, "no such table: missing");
    db.execute("CREATE TABLE t (v TEXT UNIQUE)");
    SqliteStatement insert(db, "INSERT INTO t VALUES (?1)");
    insert.bindText(1, QStringLiteral("报告"));
    insert.run();
    insert.reset();
    insert.bindText(1, QStringLiteral("报告"));
    EXPECT_THROW_MESSAGE(insert.run(), DatabaseError, "UNIQUE constraint failed");
    SqliteStatement read(db, "SELECT v FROM t");
    ASSERT_TRUE(read.step());
    EXPECT_EQ(read.columnText(0), QStringLiteral("报告"));
    EXPECT_FALSE(read.step());
}

TEST_F(SqliteDatabaseTest, EmptyBlobIsStoredAsBlob) {
    SqliteDatabase db(path(), SqliteDatabase::Mode::readWriteCreate);
    db.execute("CREATE TABLE t (v BLOB NOT NULL)");
    SqliteStatement insert(db, "INSERT INTO t VALUES (?1)");
    insert.bindBlob(1, QByteArray());
    insert.run();
    EXPECT_EQ(count(db, "SELECT count(*) FROM t WHERE typeof(v) = 'blob'"), 1);
}

TEST_F(SqliteDatabaseTest, TransactionRollsBackOnFailure) {
    SqliteDatabase db(path(), SqliteDatabase::Mode::readWriteCreate);
    db.execute("CREATE TABLE t (v INTEGER UNIQUE)");
    EXPECT_THROW(ImmediateTransaction::run(db,
                                           [&] {
                                               db.execute("INSERT INTO t VALUES (1)");
                                               db.execute("INSERT INTO t VALUES (1)");
                                           }),
                 DatabaseError);
    EXPECT_FALSE(db.inTransaction());
    EXPECT_EQ(count(db, "SELECT count(*) FROM t"), 0);

    ImmediateTransaction::run(db, [&] { db.execute("INSERT INTO t VALUES (2)"); });
    EXPECT_EQ(count(db, "SELECT count(*) FROM t"), 1);

    {
        ImmediateTransaction transaction(db);
        db.execute("INSERT INTO t VALUES (3)");
    }
    EXPECT_EQ(count(db, "SELECT count(*) FROM t"), 1);
}

TEST_F(SqliteDatabaseTest, FailedCommitIsRolledBack) {
    SqliteDatabase db(path(), SqliteDatabase::Mode::readWriteCreate);
    db.execute("PRAGMA foreign_keys = ON");
    db.execute("CREATE TABLE parent (id INTEGER PRIMARY KEY);"
               "CREATE TABLE child (p INTEGER REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED)");
    // The missing parent is only noticed at COMMIT, which leaves the transaction open.
    EXPECT_THROW_MESSAGE(ImmediateTransaction::run(db, [&] { db.execute("INSERT INTO child VALUES (7)"); }),
                         DatabaseError, "FOREIGN KEY constraint failed");
    EXPECT_FALSE(db.inTransaction());
    EXPECT_EQ(count(db, "SELECT count(*) FROM child"), 0);
}

TEST_F(SqliteDatabaseTest, BeginFailsWhileAnotherWriterHoldsTheLock) {
    SqliteDatabase first(path(), SqliteDatabase::Mode::readWriteCreate);
    SqliteDatabase second(path(), SqliteDatabase::Mode::readWriteCreate);
    first.execute("CREATE TABLE t (v INTEGER)");
    ImmediateTransaction held(first);
    EXPECT_THROW_MESSAGE(ImmediateTransaction::run(second, [] {}), DatabaseError, "locked");
    EXPECT_FALSE(second.inTransaction());
}

TEST_F(SqliteDatabaseTest, CancelledTokenInterruptsALongStatement) {
    SqliteDatabase db(path(), SqliteDatabase::Mode::readWriteCreate);
    // Would take many seconds to finish without the interruption.
    const char* endless = "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 1000000000) "
                          "SELECT count(*) FROM c";
    CancellationToken token;
    token.cancel();
    {
        const SqliteDatabase::CancellationScope scope(db, token);
        SqliteStatement statement(db, endless);
        EXPECT_THROW(statement.step(), Cancelled);
    }
    // Outside the scope the connection runs statements to the end again.
    EXPECT_EQ(count(db, "SELECT 40 + 2"), 42);
}

} // namespace
} // namespace veldmark
