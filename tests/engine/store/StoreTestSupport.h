// What the store tests share: small records and sources, direct access to the file beside the store, and
// a temporary folder holding the database.
#pragma once

#include "engine/core/Json.h"
#include "engine/store/InventoryStore.h"
#include "engine/store/SqliteDatabase.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace veldmark::test {

inline FileEntry entry(const QString& relativePath, std::optional<DocumentText> document = std::nullopt) {
    FileEntry result;
    result.url = QStringLiteral("/data/folder/") + relativePath;
    result.relativePath = relativePath;
    result.size = 10;
    result.document = std::move(document);
    return result;
}

inline DocumentText text(const QString& body) {
    return DocumentText::searchable({DocumentText::Section{body, std::nullopt, std::nullopt}});
}

inline InventorySource makeSource(std::optional<QList<FileEntry>> entries, const QString& folder = QStringLiteral("/data/folder")) {
    InventorySource source;
    source.id = QUuid::createUuid();
    source.directory = folder;
    source.bookmark = QByteArrayLiteral("bookmark");
    if (entries) {
        source.snapshot = FileInventory{*entries, {}, std::nullopt};
    }
    return source;
}

// Direct access to the file, beside the store, for setting up old layouts and looking at what was written.
class RawDatabase {
public:
    explicit RawDatabase(const QString& path) : m_db(path, SqliteDatabase::Mode::readWriteCreate) {}

    void execute(const char* sql) { m_db.execute(sql); }
    qint64 integer(const char* sql) {
        SqliteStatement statement(m_db, sql);
        EXPECT_TRUE(statement.step()) << sql;
        return statement.columnInt64(0);
    }
    bool tableExists(const char* name) {
        SqliteStatement statement(m_db, "SELECT 1 FROM sqlite_master WHERE name = ?1");
        statement.bindText(1, QString::fromUtf8(name));
        return statement.step();
    }
    void insertSource(const QString& id, const QByteArray& payload) {
        SqliteStatement statement(m_db, "INSERT INTO inventory_source(id, payload) VALUES (?1, ?2)");
        statement.bindText(1, id);
        statement.bindBlob(2, payload);
        statement.run();
    }
    void insertSource(const InventorySource& source) {
        insertSource(Json::uuidText(source.id), Json::compact(toJson(source)));
    }
    // path -> (rowid, body) of one source's full-text rows.
    QMap<QString, std::pair<qint64, QString>> rows(const QUuid& source) {
        SqliteStatement statement(m_db, "SELECT path, rowid, body FROM inventory_fts WHERE source = ?1");
        statement.bindText(1, Json::uuidText(source));
        QMap<QString, std::pair<qint64, QString>> result;
        while (statement.step()) {
            result.insert(statement.columnText(0), {statement.columnInt64(1), statement.columnText(2)});
        }
        return result;
    }
    // Pages in the write-ahead log since it was last emptied (PRAGMA wal_checkpoint(TRUNCATE)).
    qint64 walPages() {
        SqliteStatement statement(m_db, "PRAGMA wal_checkpoint(PASSIVE)");
        EXPECT_TRUE(statement.step());
        return statement.columnInt64(1);
    }
    // The rows a statement returns, each as the text of its first column.
    QStringList texts(const char* sql) {
        SqliteStatement statement(m_db, sql);
        QStringList result;
        while (statement.step()) {
            result.append(statement.columnText(0));
        }
        return result;
    }
    // A source as a store of layout 2 keeps it, read from its rows alone: the history inside the source row,
    // the records, sub-folders and times in the level rows.
    QList<InventorySource> layoutTwoSources() {
        QList<InventorySource> sources;
        SqliteStatement rows(m_db, "SELECT payload FROM inventory_source ORDER BY rowid");
        while (rows.step()) {
            InventorySource source = decodePayload(rows.columnBlob(0));
            if (source.snapshot) {
                QList<FileEntry> entries;
                QMap<QString, QStringList> loaded;
                QMap<QString, Date> times;
                SqliteStatement levels(m_db, "SELECT l.path, l.subfolders, l.loaded_at, f.entries FROM inventory_level l\n"
                                             "LEFT JOIN inventory_level_files f ON f.level = l.id WHERE l.source = ?1");
                levels.bindText(1, Json::uuidText(source.id));
                while (levels.step()) {
                    const QString path = levels.columnText(0);
                    if (!levels.columnIsNull(1)) {
                        loaded.insert(path, decodeStringArray(levels.columnBlob(1)));
                    }
                    if (!levels.columnIsNull(2)) {
                        times.insert(path, Date{levels.columnDouble(2)});
                    }
                    if (!levels.columnIsNull(3)) {
                        entries += decodeLevelEntries(levels.columnBlob(3, kPayloadRoom));
                    }
                }
                const bool levelMap = source.snapshot->loadedDirectories().has_value();
                source.snapshot = FileInventory(entries, source.snapshot->issues, levelMap ? std::optional(loaded) : std::nullopt);
                if (source.loadedAt) {
                    source.loadedAt = times;
                }
            }
            sources.append(source);
        }
        return sources;
    }
    QByteArray payload(const QString& id) {
        SqliteStatement statement(m_db, "SELECT payload FROM inventory_source WHERE id = ?1");
        statement.bindText(1, id);
        EXPECT_TRUE(statement.step());
        return statement.columnBlob(0);
    }
    // The stored records of one level of a source; null when it has none.
    QByteArray levelEntries(const QUuid& source, const QString& path) {
        SqliteStatement statement(m_db, "SELECT f.entries FROM inventory_level l JOIN inventory_level_files f\n"
                                        "ON f.level = l.id WHERE l.source = ?1 AND l.path = ?2");
        statement.bindText(1, Json::uuidText(source));
        statement.bindText(2, path);
        return statement.step() ? statement.columnBlob(0) : QByteArray();
    }
    // rowid -> body of every full-text row.
    QMap<qint64, QString> bodies() {
        SqliteStatement statement(m_db, "SELECT rowid, body FROM inventory_fts");
        QMap<qint64, QString> result;
        while (statement.step()) {
            result.insert(statement.columnInt64(0), statement.columnText(1));
        }
        return result;
    }

private:
    SqliteDatabase m_db;
};

class InventoryStoreTest : public ::testing::Test {
protected:
    QString databasePath() const { return m_dir.filePath(QStringLiteral("inventory.sqlite")); }
    QStringList migrationFolders() const {
        return QDir(m_dir.path()).entryList({QStringLiteral("Migration-*")}, QDir::Dirs);
    }
    QByteArray fileBytes() const {
        QFile file(databasePath());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }

    QTemporaryDir m_dir;
};

} // namespace veldmark::test
