/*
 * Holds the payload functions to the plain JSON way: encodePayload and encodeLevelEntries must
 * write the same bytes as the compact text of toJson, and decodePayload must give the same record,
 * or the same error message, as parsing the text and calling inventorySourceFromJson. hostile()
 * supplies awkward texts, record() builds entries from them and hostileSource() a whole source.
 * Apart from the empty level, the expected side is computed by that other way, so the tests show
 * that the two agree and not which result is right.
 */
#include "engine/core/Error.h"
#include "engine/core/FileSystem.h"
#include "engine/core/Json.h"
#include "engine/inventory/FileScanner.h"
#include "engine/inventory/InventorySource.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <functional>
#include <cmath>
#include <limits>

using namespace veldmark;

namespace {

// Puts together what a JSON writer has to treat apart: quotes, both slashes, control characters
// with a short escape and one without (0x1F), a combining accent, a character of two UTF-16 units
// and two surrogates without a partner. The tag tells the texts apart.
QString hostile(const char* tag) {
    QString text = QString::fromUtf8(tag) + QStringLiteral(" \"q\" \\ / \n\t\b\f\r") + QChar(0x1F) + QChar(0x7F) +
                   QStringLiteral("季度 é") + QChar(0x301) + QString::fromUcs4(U"\U0001F600");
    text += QChar(0xDC80); // a byte kept from a name that is not UTF-8
    // It must follow the 0xDC80: in the other order the two units would make one valid pair.
    text += QChar(0xD800);
    return text;
}

// The remainders of i decide which optional parts a record has and how extreme they are. The
// periods differ, so a few dozen records mix present and absent parts in many ways.
FileEntry record(const QString& relativePath, int i) {
    FileEntry entry;
    entry.relativePath = relativePath;
    entry.url = QStringLiteral("/data/源 100%#?") + QLatin1Char('/') + relativePath;
    if (i % 7 != 0) {
        // For i = 1 both sizes are 4096; for i = 3 the first is 2^62, for i = 5 the second is the
        // smallest qint64. Those two lie beyond 2^53 in magnitude, where a double no longer holds
        // every whole number.
        entry.size = i % 3 == 0 ? qint64(1) << 62 : qint64(i) * 4099 - 3;
        entry.allocatedSize = i % 5 == 0 ? std::numeric_limits<qint64>::min() : qint64(i) * 4096;
    }
    // NaN and infinity have no number in JSON, so both writers must put the same thing in their
    // place.
    const double dates[] = {788918400.123456789, -0.0, 1e16, 9007199254740992.0, 0.1, 1e-7,
                            std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()};
    // i = 2 gets 1e16 as its modification date and 1e-7 + 2 as its change date; i = 6 gets NaN and
    // 6, since -0.0 + 6 is 6. With i = 1, 5, 9 and so on both dates stay unset.
    if (i % 4 != 1) {
        entry.modifiedAt = Date{dates[i % 8]};
        entry.changedAt = Date{dates[(i + 3) % 8] + i};
    }
    if (i % 3 != 2) {
        entry.typeDescription = i % 2 ? QStringLiteral("PDF 文档") : hostile("type");
        entry.filesystemID = QStringLiteral("8A1F-UUID:%1").arg(quint64(i) * 977);
        entry.observedAvailability = FileAvailability(i % 3);
    }
    // Three of five records carry a document: sections with a number alone, a label alone and
    // both, then an unavailable one, then a searchable one without sections.
    if (i % 5 == 1) {
        entry.document = DocumentText::searchable({{hostile("page"), qint64(i), std::nullopt},
                                                   {QString(), std::nullopt, QStringLiteral("幻灯片 3")},
                                                   {QStringLiteral("x"), -1, hostile("sheet")}});
    } else if (i % 5 == 2) {
        entry.document = DocumentText::unavailable(hostile("reason"));
    } else if (i % 5 == 3) {
        entry.document = DocumentText::searchable({});
    }
    return entry;
}

InventorySource hostileSource() {
    // The bookmark's length is given because its first byte is zero; 12 takes in the eleven bytes
    // written and the closing zero.
    QJsonObject object{{QStringLiteral("id"), QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E")},
                       {QStringLiteral("directory"), Json::fileUrlText(QStringLiteral("/data/源 100%#?"))},
                       {QStringLiteral("bookmark"), Json::base64(QByteArray("\0\xff bookmark", 12))},
                       {QStringLiteral("volumeRoot"), Json::fileUrlText(QStringLiteral("/media/盘 1"))},
                       {QStringLiteral("volumeUUID"), hostile("volume")},
                       {QStringLiteral("documentSearchEnabled"), true}};
    InventorySource source = inventorySourceFromJson(object);
    QList<FileEntry> entries;
    const QStringList paths{hostile("a"), QStringLiteral("z.txt"), QStringLiteral("Docs/报告 1.pdf"),
                            QStringLiteral("Docs/") + hostile("b"), QStringLiteral("Docs/Sub/c.txt"),
                            QStringLiteral("a.txt"), QStringLiteral("a.txt"), QStringLiteral("É/é.md")};
    // The first eight records use the paths as listed, unsorted and with a.txt twice; later ones
    // get their number appended, so i = 9 becomes "z.txt9".
    for (int i = 0; i < 40; ++i) {
        entries.append(record(paths[i % paths.size()] + (i < paths.size() ? QString() : QString::number(i)), i));
    }
    QMap<QString, QStringList> levels{{QString(), {QStringLiteral("Docs"), hostile("dir")}},
                                      {QStringLiteral("Docs"), {QStringLiteral("Docs/Sub")}},
                                      {hostile("level"), {}}};
    source.snapshot = FileInventory(entries, {{hostile("/issue"), hostile("message")}, {QString(), QString()}}, levels);
    source.scannedAt = Date{788918400.5};
    source.loadedAt = QMap<QString, Date>{{QString(), Date{1.5}}, {hostile("level"), Date{-0.0}}};
    source.changes = QList<InventoryChange>{{Date{1}, Date{2.25}, hostile("新增 ")}, {Date{1e16}, Date{0.1}, QString()}};
    source.checkpoint = ScanProgress{QStringLiteral("/data/源"), true, {hostile("p"), QString()}, entries.mid(0, 3),
                                     {{QStringLiteral("/x"), hostile("m")}}};
    // A QSet has no order of its own, so the two writers agree only if both settle on the same
    // order for the paths.
    source.collections = QMap<QString, QSet<QString>>{{hostile("合集"), {QStringLiteral("z"), QStringLiteral("a"), hostile("m")}},
                                                      {QString(), {}}};
    source.scanPaused = false;
    return source;
}

} // namespace

TEST(Payload, EncodedBytesAreTheDocumentsCompactText) {
    const InventorySource full = hostileSource();
    EXPECT_EQ(encodePayload(full), Json::compact(toJson(full)));

    // Every optional part absent, and a snapshot with nothing in it.
    InventorySource bare = inventorySourceFromJson({{QStringLiteral("id"), QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E")},
                                                    {QStringLiteral("directory"), QStringLiteral("file:///")},
                                                    {QStringLiteral("bookmark"), QString()}});
    EXPECT_EQ(encodePayload(bare), Json::compact(toJson(bare)));
    // Present but empty differs from absent: an optional that holds an empty list still holds a
    // value.
    bare.snapshot = FileInventory();
    bare.changes = QList<InventoryChange>{};
    bare.loadedAt = QMap<QString, Date>{};
    bare.collections = QMap<QString, QSet<QString>>{};
    EXPECT_EQ(encodePayload(bare), Json::compact(toJson(bare)));
}

TEST(Payload, LevelTextIsTheDocumentsCompactArray) {
    // Records with and without documents, every optional part present and absent, hostile texts.
    QList<FileEntry> level;
    for (int i = 0; i < 40; ++i) {
        level.append(record(QStringLiteral("Docs/") + hostile("n") + QString::number(i), i));
    }
    QList<FileEntry> bare = level;
    for (FileEntry& entry : bare) {
        entry.document = std::nullopt;
    }
    // Records of one type sharing its text, then another type and the first again; folders changing
    // between records (hostile ones, a name that is its whole path) and coming back.
    QList<FileEntry> mixed;
    const QStringList folders{hostile("d") + QStringLiteral("/"), QString(), QStringLiteral("Docs/"),
                              QStringLiteral("Docs/Sub/"), hostile("d") + QStringLiteral("/")};
    for (int i = 0; i < 30; ++i) {
        // Runs of six records share a folder: i = 0 to 5 the first, 6 to 11 none at all, and 24 to
        // 29 the first again.
        FileEntry entry = record(folders.at(i / 6) + hostile("m") + QString::number(i), i);
        entry.document = std::nullopt;
        // record() gives no type when i % 3 is 2, so bare.at(2) has none and bare.at(0) has one.
        // Thus i = 0, 1 and 3 share a text, 4 has none and 6 has the text again.
        if (i % 3 != 2) {
            entry.typeDescription = bare.at(i % 5 == 4 ? 2 : 0).typeDescription;
        }
        mixed.append(entry);
    }
    for (const auto& [name, entries] : {std::pair{"with documents", level}, std::pair{"without documents", bare},
                                        std::pair{"folders and shared types", mixed}}) {
        SCOPED_TRACE(name);
        QJsonArray document;
        for (const FileEntry& entry : entries) {
            document.append(toJson(entry));
        }
        EXPECT_EQ(encodeLevelEntries(entries), QJsonDocument(document).toJson(QJsonDocument::Compact));
    }
    EXPECT_EQ(encodeLevelEntries({}), QByteArrayLiteral("[]"));
}

TEST(Payload, ScannedSourceEncodesAsTheDocumentAfterEveryRescan) {
    QTemporaryDir dir;
    const QString root = FileSystem::realPath(dir.path());
    // The names bring non-ASCII characters, a space and a '#' into the file URLs; a '#' left as it
    // is would begin a fragment there.
    for (const char* name : {"a.txt", "B/报告.pdf", "B/c d.txt", "B/E/f.md", "g#1.txt"}) {
        test::writeFile(root + QLatin1Char('/') + QString::fromUtf8(name));
    }
    InventorySource source = inventorySourceFromJson({{QStringLiteral("id"), QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E")},
                                                      {QStringLiteral("directory"), Json::fileUrlText(root)},
                                                      {QStringLiteral("bookmark"), QString()}});
    std::optional<FileInventory> snapshot;
    // Each pass gets the snapshot of the pass before, none at first, so the source is written
    // after one, two and three levels.
    for (const char* level : {"", "B", "B/E"}) {
        snapshot = FileScanner::scanLevel(root, QString::fromUtf8(level), snapshot);
        source.snapshot = snapshot;
        ASSERT_EQ(encodePayload(source), Json::compact(toJson(source))) << level;
    }
    test::writeFile(root + QStringLiteral("/B/new.txt"));
    ASSERT_TRUE(QFile::remove(root + QStringLiteral("/a.txt")));
    snapshot = FileScanner::scanLevel(root, QStringLiteral("B"), snapshot);
    snapshot = FileScanner::scanLevel(root, QString(), snapshot);
    source.snapshot = snapshot->indexingDocuments(root);
    EXPECT_EQ(encodePayload(source), Json::compact(toJson(source)));
}

namespace {

// What reading a payload gives: the record (as its stored text) or the error's message.
QByteArray outcome(const std::function<InventorySource()>& read) {
    // Records are compared by their encoded text, so two readings count as equal when they would
    // be stored alike. The prefix keeps a message from passing for a payload, which begins with a
    // brace.
    try {
        return encodePayload(read());
    } catch (const Error& error) {
        return "error: " + error.message().toUtf8();
    }
}

QByteArray documentReading(const QByteArray& payload) {
    return outcome([&] { return inventorySourceFromJson(Json::parseObject(payload)); });
}

} // namespace

TEST(Payload, ReadingGivesTheDocumentReadersRecordOrError) {
    const QByteArray full = encodePayload(hostileSource());
    EXPECT_EQ(outcome([&] { return decodePayload(full); }), documentReading(full));

    // Left without its closing brace for the cases to go on from. Its last 43 characters are the
    // id pair, 5 for "id": and 38 for the quoted identifier, which one case cuts off to write
    // null.
    const QByteArray head = R"({"bookmark":"","directory":"file:///d","id":"0F8FAD5B-D9CB-469F-A165-70867728950E")";
    const auto withSnapshot = [&](const QByteArray& entry) {
        return head + R"(,"snapshot":{"entries":[)" + entry + R"(],"issues":[]}})";
    };
    struct Case {
        const char* name;
        QByteArray payload;
    };
    // Raw literals leave the escapes for the JSON reader to resolve; the line feed case is an
    // ordinary literal, so a real line feed stands in the string. 9223372036854775807 is the
    // largest qint64, and the case before it is one more. 1e400 is too large for a double and
    // 1e-400 too small.
    const QList<Case> cases{
        {"unsorted records and keys in any order",
         withSnapshot(R"({"url":"file:///d/z","relativePath":"z","size":1},{"relativePath":"a/b","url":"file:///d/a/b"})")},
        {"syntax error", head + ","},
        {"text after the object", head + "} x"},
        {"top level is an array", "[]"},
        {"required key missing", R"({"bookmark":"","directory":"file:///d"})"},
        {"required key null", head.left(head.size() - 43) + R"("id":null})"},
        {"mistyped optional", head + R"(,"scannedAt":"soon"})"},
        {"null optional", head + R"(,"scannedAt":null,"snapshot":null,"loadedAt":null})"},
        {"repeated key keeps the last", head + R"(,"scannedAt":"x","scannedAt":5})"},
        {"unknown key with a bad value", head + R"(,"other":[1,{"x":tru}]})"},
        {"unknown key with a lenient escape", head + R"(,"other":"\x"})"},
        {"lenient escape in a path", withSnapshot(R"({"url":"file:///d/a","relativePath":"\q"})")},
        {"raw line feed in a string", withSnapshot("{\"url\":\"file:///d/a\",\"relativePath\":\"a\nb\"}")},
        {"escaped surrogates", withSnapshot(R"({"url":"file:///d/a","relativePath":"\udc80\ud800\u0041\ud83d\ude00"})")},
        {"escaped key", head + R"(,"scanne\u0064At":7})"},
        {"size with a fraction", withSnapshot(R"({"url":"file:///d/a","relativePath":"a","size":1.5})")},
        {"size written with an exponent", withSnapshot(R"({"url":"file:///d/a","relativePath":"a","size":1e3})")},
        {"size beyond 64 bits", withSnapshot(R"({"url":"file:///d/a","relativePath":"a","size":9223372036854775808})")},
        {"largest size", withSnapshot(R"({"url":"file:///d/a","relativePath":"a","size":9223372036854775807})")},
        {"negative zero and huge numbers", head + R"(,"scannedAt":-0,"loadedAt":{"":1e400}})"},
        {"tiny number", head + R"(,"scannedAt":1e-400})"},
        {"unknown availability", withSnapshot(R"({"url":"file:///d/a","relativePath":"a","observedAvailability":"local"})")},
        {"document with both cases", withSnapshot(R"({"url":"file:///d/a","relativePath":"a","document":{"searchable":{"_0":[]},"unavailable":{"_0":"x"}}})")},
        {"section without text", withSnapshot(R"({"url":"file:///d/a","relativePath":"a","document":{"searchable":{"_0":[{"page":1}]}}})")},
        {"url that is no file URL", withSnapshot(R"({"url":"http://x/a","relativePath":"a"})")},
        {"url of bytes that are not UTF-8", withSnapshot(R"({"url":"file:///d/%FF%C4","relativePath":"\udcff\udcc4"})")},
        {"url with a host", withSnapshot(R"({"url":"file://host/a","relativePath":"a"})")},
        {"url with escapes and brackets", withSnapshot(R"({"url":"file:///d/%5Ba%5D%20%E5%AD%A3[x]/","relativePath":"a"})")},
        {"bad base64", R"({"bookmark":"***","directory":"file:///d","id":"0F8FAD5B-D9CB-469F-A165-70867728950E"})"},
        {"checkpoint", head + R"(,"checkpoint":{"root":"file:///d","indexDocumentText":false,"pending":[],"entries":[],"issues":[]}})"},
        {"bad checkpoint", head + R"(,"checkpoint":{"root":"file:///d"}})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcome([&] { return decodePayload(c.payload); }), documentReading(c.payload));
    }
}
