/*
 * Checks how an environment snapshot is built, written to JSON, read back, compared with a
 * baseline and captured from a machine. Tools and startup files become items of kind, channel,
 * name and optional version; the helpers flatten items and differences into text lines, so an
 * expectation fixes content and order together. Reading tests write bytes into a temporary folder
 * first and then check either the items or the type and text of the error thrown. Capture tests
 * lay out a fixture machine before the call, and two of them replace the file lookup with a lambda
 * to force a refusal or a cancellation.
 */
#include "engine/development/EnvironmentSnapshot.h"

#include "engine/core/Error.h"
#include "engine/core/FileSystem.h"
#include "support/FixtureMachine.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <cerrno>

namespace veldmark {

// GoogleTest finds this by argument-dependent lookup when an assertion on items fails, so it has
// to stand in veldmark itself; inside the unnamed namespace below the lookup would miss it. An
// absent version prints as (none), which keeps it apart from an empty one.
void PrintTo(const EnvironmentSnapshot::Item& item, std::ostream* os) {
    *os << item.kind.toStdString() << '|' << item.channel.toStdString() << '|' << item.name.toStdString() << '|'
        << (item.version ? item.version->toStdString() : std::string("(none)"));
}

namespace {

using test::FixtureMachine;
using Item = EnvironmentSnapshot::Item;
using Difference = EnvironmentSnapshot::Difference;
using Status = Difference::Status;
using Shell = ShellDiagnostics::Shell;
using Kind = InstalledTool::Kind;

// The macro is joined to the path by literal concatenation, so the build has to define it as a
// quoted string.
const QString kGolden = QStringLiteral(VELDMARK_FIXTURES_DIR "/development/environment-snapshot.json");

// Arguments left out stay absent rather than becoming empty strings, a difference the item tests
// depend on. The location is derived from the name alone, so two tools of one name also share a
// location.
InstalledTool tool(const QString& name, Kind kind, std::optional<QString> version = std::nullopt,
                   std::optional<QString> origin = std::nullopt, std::optional<QString> language = std::nullopt,
                   std::optional<QString> packageName = std::nullopt) {
    InstalledTool t;
    t.name = name;
    t.kind = kind;
    t.location = QStringLiteral("/x/") + name;
    t.version = std::move(version);
    t.origin = std::move(origin);
    t.language = std::move(language);
    t.packageName = std::move(packageName);
    return t;
}

// The parameters follow the printed order kind, channel, name, while the aggregate below takes
// kind, name, version, channel. Mixing the two up still compiles where both values are QStrings.
Item item(const QString& kind, const QString& channel, const QString& name,
          std::optional<QString> version = std::nullopt) {
    return Item{kind, name, std::move(version), channel};
}

// "kind|channel|name|version", "-" for no version.
QStringList lines(const QList<Item>& items) {
    QStringList result;
    for (const Item& i : items) {
        // An absent version becomes "-" and an empty one leaves nothing after the last bar, so
        // "应用||a|-" and "应用||a|" are different items.
        result.append(QStringList{i.kind, i.channel, i.name, i.version.value_or(QStringLiteral("-"))}.join(u'|'));
    }
    return result;
}

// "status|name|previous|current", version lists joined by ",".
QStringList lines(const QList<Difference>& differences) {
    QStringList result;
    for (const Difference& d : differences) {
        // An empty version list joins to nothing: an item missing here with versions 10.0 and 9.0
        // reads "本机缺少|go|10.0,9.0|". Kind and channel are left out, so lines of two keys that
        // share a name can look alike.
        result.append(QStringList{Difference::rawValue(d.status), d.item.name, d.previous.join(u','), d.current.join(u',')}
                          .join(u'|'));
    }
    return result;
}

// Sets the items directly instead of going through the constructor that takes tools, so the order
// and duplicates a test gives are still there when the comparison starts.
EnvironmentSnapshot snapshot(QList<Item> items) {
    EnvironmentSnapshot s;
    s.items = std::move(items);
    return s;
}

// The snapshot of the golden file: Chinese names, a "/" in texts, items with and without a version.
EnvironmentSnapshot goldenSnapshot() {
    // The tools are deliberately not in item order. Sorted by kind in code-point order they become
    // Homebrew, npm 全局包, 工具链, 应用 and then 配置文件, which puts the editor without a version at index
    // 3.
    return EnvironmentSnapshot(
        {tool(QStringLiteral("文本编辑器"), Kind::application),
         tool(QStringLiteral("Vue CLI"), Kind::npm, QStringLiteral("5.0.8"), QStringLiteral("npm 全局目录"),
              QStringLiteral("JavaScript / TypeScript"), QStringLiteral("@vue/cli")),
         tool(QStringLiteral("python3"), Kind::runtime, QStringLiteral("3.12.1"), QStringLiteral("pyenv"),
              QStringLiteral("Python")),
         tool(QStringLiteral("node"), Kind::homebrew, QStringLiteral("20.1.0"), QStringLiteral("Homebrew"))},
        {{Shell::zsh, QStringLiteral(".zshrc")}});
}

QByteArray fileBytes(const QString& path) {
    QFile file(path);
    // EXPECT is used because the function returns a value, and ASSERT needs a void function. If
    // opening fails, the result is an empty array, which the caller has to check for.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

// ---- building

TEST(EnvironmentSnapshot, BuildsItemsFromToolsAndStartupFiles) {
    struct Case {
        const char* name;
        QList<InstalledTool> tools;
        QList<EnvironmentSnapshot::StartupFile> files;
        QStringList expected;
    };
    const QString js = QStringLiteral("JavaScript / TypeScript");
    // Items sort by kind, channel, name and version, compared as text. In the third case gedit,
    // python3 and go come out as go, python3, gedit: 工具链 precedes 应用, and channel "Go" precedes
    // "pyenv". In the fourth, "10.0" precedes "9.0" because '1' is below '9', and "Z" precedes
    // "a". The last case gives one name in composed and decomposed form; the composed one, given
    // first, is expected.
    const QList<Case> cases = {
        {"two equal tools give one item",
         {tool(QStringLiteral("node"), Kind::homebrew, QStringLiteral("20.1.0"), QStringLiteral("Homebrew")),
          tool(QStringLiteral("node"), Kind::homebrew, QStringLiteral("20.1.0"), QStringLiteral("Homebrew"))},
         {},
         {QStringLiteral("Homebrew|Homebrew|node|20.1.0")}},
        {"npm is named by its package name",
         {tool(QStringLiteral("Vue CLI"), Kind::npm, QStringLiteral("5.0.8"), std::nullopt, js, QStringLiteral("@vue/cli"))},
         {},
         {QStringLiteral("npm 全局包|JavaScript / TypeScript|@vue/cli|5.0.8")}},
        {"neither origin nor language gives an empty channel; origin before language",
         {tool(QStringLiteral("gedit"), Kind::application),
          tool(QStringLiteral("python3"), Kind::runtime, QStringLiteral("3.12"), QStringLiteral("pyenv"),
               QStringLiteral("Python")),
          tool(QStringLiteral("go"), Kind::runtime, QStringLiteral("1.22"), std::nullopt, QStringLiteral("Go"))},
         {},
         {QStringLiteral("工具链|Go|go|1.22"), QStringLiteral("工具链|pyenv|python3|3.12"), QStringLiteral("应用||gedit|-")}},
        {"kinds, then channel, name and version in code-point order; no version before an empty one",
         {tool(QStringLiteral("b"), Kind::application), tool(QStringLiteral("a"), Kind::application, QString()),
          tool(QStringLiteral("a"), Kind::application), tool(QStringLiteral("Z"), Kind::application),
          tool(QStringLiteral("app"), Kind::pipx, QStringLiteral("9.0")),
          tool(QStringLiteral("app"), Kind::pipx, QStringLiteral("10.0")), tool(QStringLiteral("x"), Kind::npm),
          tool(QStringLiteral("y"), Kind::homebrew)},
         {{Shell::fish, QStringLiteral("config.fish")}, {Shell::bash, QStringLiteral(".bashrc")}},
         {QStringLiteral("Homebrew||y|-"), QStringLiteral("npm 全局包||x|-"), QStringLiteral("pipx||app|10.0"),
          QStringLiteral("pipx||app|9.0"), QStringLiteral("应用||Z|-"), QStringLiteral("应用||a|-"),
          QStringLiteral("应用||a|"), QStringLiteral("应用||b|-"), QStringLiteral("配置文件|bash|.bashrc|-"),
          QStringLiteral("配置文件|fish|config.fish|-")}},
        {"canonically equal texts are one item",
         {tool(QStringLiteral("caf\u00e9"), Kind::application), tool(QStringLiteral("cafe\u0301"), Kind::application)},
         {},
         {QStringLiteral("应用||caf\u00e9|-")}},
    };
    for (const Case& c : cases) {
        // Names the case in a failure message, since the assertions below are shared by the whole
        // table.
        SCOPED_TRACE(c.name);
        const EnvironmentSnapshot built(c.tools, c.files);
        EXPECT_EQ(built.format, 1);
        // Comparing whole lists checks the sorting and the removal of duplicates as well as the
        // texts.
        EXPECT_EQ(lines(built.items), c.expected);
    }
}

TEST(EnvironmentSnapshot, ItemsWithAbsentAndEmptyVersionsDiffer) {
    const Item none = item(QStringLiteral("应用"), QString(), QStringLiteral("a"));
    const Item empty = item(QStringLiteral("应用"), QString(), QStringLiteral("a"), QString());
    // Equality tells no version from an empty version, so both can stay in a snapshot side by
    // side.
    EXPECT_FALSE(none == empty);
    EXPECT_EQ(none, item(QStringLiteral("应用"), QString(), QStringLiteral("a")));
    // The identity key leaves the version out. A comparison can therefore match two items that are
    // not equal and report a changed version instead of one item gone and another added.
    EXPECT_EQ(none.identityKey(), empty.identityKey());
}

// ---- encoding and reading

class EnvironmentSnapshotFile : public ::testing::Test {
protected:
    // Returns the full path for handing straight to read. Loops use the default name again, so a
    // case has to be read before the next one is written.
    QString write(const QByteArray& bytes, const QString& name = QStringLiteral("清单.json")) {
        const QString path = m_dir.path() + u'/' + name;
        test::writeFile(path, bytes);
        return path;
    }
    // GoogleTest makes a new fixture object per test, so the folder starts out empty and is
    // deleted with its contents when the test ends.
    QTemporaryDir m_dir;
};

TEST_F(EnvironmentSnapshotFile, EncodesTheGoldenBytesAndReadsThemBack) {
    const EnvironmentSnapshot golden = goldenSnapshot();
    const QByteArray expected = fileBytes(kGolden);
    // Stops here when the golden file could not be read, instead of going on to compare the
    // encoding with nothing.
    ASSERT_FALSE(expected.isEmpty());
    // A comparison of bytes, so member order, indentation and escaping are part of the contract.
    // Changing any of them in the encoder means changing the golden file too.
    EXPECT_EQ(golden.encoded(), expected);
    const EnvironmentSnapshot read = EnvironmentSnapshot::read(write(golden.encoded()));
    EXPECT_EQ(read.format, 1);
    EXPECT_EQ(read.items, golden.items);
    // Index 3 is the editor, which sorts after the Homebrew, npm and runtime items. Its missing
    // version has to come back as absent, not as an empty text.
    EXPECT_FALSE(read.items[3].version.has_value());
}

TEST_F(EnvironmentSnapshotFile, EncodesAnEmptySnapshot) {
    // Pins the layout for no items: a space on both sides of the colon, "[]" on the member's own
    // line and no newline at the end.
    EXPECT_EQ(EnvironmentSnapshot().encoded(), QByteArray("{\n  \"format\" : 1,\n  \"items\" : []\n}"));
    EXPECT_TRUE(EnvironmentSnapshot::read(write(EnvironmentSnapshot().encoded())).items.isEmpty());
}

TEST_F(EnvironmentSnapshotFile, ReadsAnyWhitespaceOrderAndUnknownMembers) {
    // Items come before format here, format is written 1.0 and still counts as the integer 1, and
    // the unknown members "extra" and "comment" are skipped even where they hold nested values.
    // The escaped slash in the name reads as a plain one.
    const QByteArray text = R"({"items":[{"version":null,"name":"a\/b","extra":[1,{"x":2}],"kind":"应用","channel":""},
        {"channel":"Homebrew","kind":"Homebrew","name":"node","version":"20.1.0"},
        {"channel":"Homebrew","kind":"Homebrew","name":"node","version":"20.1.0"}],
        "comment":"from another machine","format":1.0})";
    const EnvironmentSnapshot read = EnvironmentSnapshot::read(write(text));
    // File order, duplicates kept.
    EXPECT_EQ(lines(read.items), (QStringList{QStringLiteral("应用||a/b|-"), QStringLiteral("Homebrew|Homebrew|node|20.1.0"),
                                              QStringLiteral("Homebrew|Homebrew|node|20.1.0")}));
    // A version of null means the same as no version member at all.
    EXPECT_FALSE(read.items[0].version.has_value());
}

TEST_F(EnvironmentSnapshotFile, ReadsWhatTheDocumentReaderReads) {
    // The fast reader hands anything unusual to the document reader: the items are the document's either way.
    struct Case {
        const char* name;
        QByteArray item;
    };
    const QList<Case> cases = {
        {"plain", R"({"kind":"应用","name":"a","channel":""})"},
        {"a member twice", R"({"kind":"应用","name":"first","name":"second","channel":""})"},
        {"a lone surrogate escaped", R"({"kind":"应用","name":"bad\ud800name","channel":""})"},
        {"an escaped key and text", R"({"kind":"\u5e94\u7528","n\u0061me":"\/x\n","channel":"\t"})"},
        {"a version of null", R"({"kind":"应用","name":"a","channel":"","version":null})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case runs twice, without and with a UTF-8 byte order mark in front, and has to
        // give the same item.
        for (const QByteArray& prefix : {QByteArray(), QByteArray("\xEF\xBB\xBF")}) {
            const QByteArray text = prefix + R"({"format":1,"items":[)" + c.item + "]}";
            // The expected values come from Qt's own parser, not from literals, so for a repeated
            // member or a lone surrogate the reader has to settle on whatever QJsonDocument
            // settles on. The item is parsed bare, without the mark.
            const QJsonObject document =
                QJsonDocument::fromJson(c.item).object();
            const EnvironmentSnapshot read = EnvironmentSnapshot::read(write(text));
            // Fatal on purpose: the lines below index the first item, which would be out of range
            // if nothing had been read.
            ASSERT_EQ(read.items.size(), 1);
            EXPECT_EQ(read.items[0].kind, document.value(QStringLiteral("kind")).toString());
            EXPECT_EQ(read.items[0].name, document.value(QStringLiteral("name")).toString());
            EXPECT_EQ(read.items[0].channel, document.value(QStringLiteral("channel")).toString());
            // Holds for the whole table because no case gives a version as text; it is either left
            // out or null.
            EXPECT_FALSE(read.items[0].version.has_value());
        }
    }
}

TEST_F(EnvironmentSnapshotFile, RefusesFilesOfTheWrongShape) {
    struct Case {
        const char* name;
        QByteArray text;
        QString message; // a DecodingError's detail, or empty for a parse error
    };
    // Messages give the path to the faulty value, with items counted from 0: three good items
    // followed by a bad one are reported as items[3]. The last case has both an unsupported format
    // and an item without channel, and the item's error is expected, so items are decoded before
    // the format number is judged.
    const QList<Case> cases = {
        {"empty file", "", {}},
        {"not JSON", "{\"format\": 1, \"items\": [", {}},
        {"format missing", R"({"items":[]})", QStringLiteral("环境清单中缺少 format。")},
        {"format a text", R"({"format":"1","items":[]})", QStringLiteral("环境清单中的 format 不是整数。")},
        {"format a fraction", R"({"format":1.5,"items":[]})", QStringLiteral("环境清单中的 format 不是整数。")},
        {"items missing", R"({"format":1})", QStringLiteral("环境清单中缺少 items。")},
        {"items an object", R"({"format":1,"items":{}})", QStringLiteral("环境清单中的 items 不是数组。")},
        {"item a text", R"({"format":1,"items":["a"]})", QStringLiteral("环境清单中的 items[0] 不是对象。")},
        {"item without channel", R"({"format":1,"items":[{"kind":"应用","name":"a"}]})",
         QStringLiteral("环境清单中缺少 items[0].channel。")},
        {"channel a number",
         R"({"format":1,"items":[{"kind":"a","name":"a","channel":""},{"kind":"a","name":"b","channel":""},
            {"kind":"a","name":"c","channel":""},{"kind":"a","name":"d","channel":3}]})",
         QStringLiteral("环境清单中的 items[3].channel 不是文本。")},
        {"version a number", R"({"format":1,"items":[{"kind":"应用","name":"a","channel":"","version":2}]})",
         QStringLiteral("环境清单中的 items[0].version 不是文本。")},
        {"a malformed item fails as such whatever the format", R"({"format":2,"items":[{"kind":"应用","name":"a"}]})",
         QStringLiteral("环境清单中缺少 items[0].channel。")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            EnvironmentSnapshot::read(write(c.text));
            // Reached when read returns normally. Without it a malformed file that was accepted
            // would pass unnoticed, as no handler would run.
            ADD_FAILURE() << "read a malformed file";
        } catch (const DecodingError& error) {
            if (c.message.isEmpty()) {
                // For a parse error just the opening words are fixed, leaving the position and the
                // parser's own wording free to vary.
                EXPECT_TRUE(error.detail().startsWith(QStringLiteral("JSON 第 "))) << error.message().toStdString();
            } else {
                EXPECT_EQ(error.detail(), c.message);
                // The detail also has to appear in the full message, which may put other text
                // around it.
                EXPECT_TRUE(error.message().contains(c.message));
            }
        }
    }
}

TEST_F(EnvironmentSnapshotFile, RefusesAnotherFormatVersion) {
    // Values on both sides of the supported 1, including zero and a negative number. All three are
    // integers and the item is well formed, so the version is the one thing left to refuse.
    for (const char* format : {"2", "0", "-1"}) {
        SCOPED_TRACE(format);
        const QByteArray text = QByteArray(R"({"format":)") + format + R"(,"items":[{"kind":"应用","name":"a","channel":""}]})";
        try {
            EnvironmentSnapshot::read(write(text));
            ADD_FAILURE() << "read another format";
        } catch (const DecodingError& error) {
            // A DecodingError would mean the file was taken for malformed, which is the wrong
            // answer here. This handler stands ahead of the one for Error so that the two kinds of
            // refusal are told apart.
            ADD_FAILURE() << error.message().toStdString();
        } catch (const Error& error) {
            EXPECT_EQ(error.message(), QStringLiteral("此环境清单的格式版本不受支持。"));
        }
    }
}

TEST_F(EnvironmentSnapshotFile, ReadsUpToSixteenMebibytes) {
    // A valid document padded with spaces to the limit, then one byte more.
    const QByteArray document = goldenSnapshot().encoded();
    // Whitespace after the closing brace is valid JSON, so the padding changes the size and not
    // the content. The number of spaces is the limit less the size of the document.
    const QByteArray exact = document + QByteArray(EnvironmentSnapshot::kSizeLimit - document.size(), ' ');
    // Pins the limit itself: 16 × 1024 × 1024 = 16,777,216. Changing the constant fails here
    // first, before the reads that rely on it.
    ASSERT_EQ(exact.size(), 16'777'216);
    EXPECT_EQ(EnvironmentSnapshot::read(write(exact, QStringLiteral("exact.json"))).items, goldenSnapshot().items);
    try {
        // With one space more the file has 16,777,217 bytes. Together with the read above this
        // shows that the limit is inclusive, and that the excess is a FileError and not a parse
        // error.
        EnvironmentSnapshot::read(write(exact + ' ', QStringLiteral("over.json")));
        ADD_FAILURE() << "read a file over the limit";
    } catch (const FileError& error) {
        EXPECT_EQ(error.code(), FileError::ReadTooLarge);
    }
}

TEST_F(EnvironmentSnapshotFile, RefusesHostileFilesWithoutWaiting) {
    struct Case {
        const char* name;
        QString path;
        int code;
    };
    FixtureMachine machine;
    QByteArray nested = R"({"format":1,"items":)";
    // The 2,000 opening brackets are matched by 2,000 closing ones, so the text is balanced and
    // the depth is what gets it refused.
    nested += QByteArray(2000, '[') + QByteArray(2000, ']') + '}';
    // Opening a pipe for reading normally blocks until a writer appears, so a reader that did this
    // would hang the test instead of failing it. Pipe and folder give the same general code, while
    // the missing path has its own.
    const QList<Case> cases = {
        {"a named pipe nobody writes to", machine.fifo(m_dir.path() + QStringLiteral("/pipe.json")), FileError::ReadUnknown},
        {"a folder", machine.folder(m_dir.path() + QStringLiteral("/folder.json")), FileError::ReadUnknown},
        {"missing", m_dir.path() + QStringLiteral("/missing.json"), FileError::ReadNoSuchFile},
        {"2,000 nested arrays", write(nested, QStringLiteral("nested.json")), FileError::ReadCorruptFile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            EnvironmentSnapshot::read(c.path);
            ADD_FAILURE() << "read a hostile file";
        } catch (const FileError& error) {
            EXPECT_EQ(error.code(), c.code);
        }
    }
}

// ---- comparing

TEST(EnvironmentSnapshot, ComparesWithABaseline) {
    const QString runtime = QStringLiteral("工具链");
    const QString app = QStringLiteral("应用");
    // Both node items share kind, channel and name and so form one key; their versions are
    // gathered into a list instead of giving two differences.
    const Item node20 = item(runtime, QStringLiteral("nvm"), QStringLiteral("node"), QStringLiteral("20.1.0"));
    const Item node18 = item(runtime, QStringLiteral("nvm"), QStringLiteral("node"), QStringLiteral("18.0.0"));
    const Item editor = item(app, QString(), QStringLiteral("编辑器"));
    const Item cargo = item(runtime, QStringLiteral("Rust"), QStringLiteral("cargo"), QStringLiteral("1.80"));
    // "current" is this machine's side, on which differences is called, and "baseline" is the
    // argument. Swapping them would turn additions into missing items.
    struct Case {
        const char* name;
        QList<Item> current;
        QList<Item> baseline;
        QStringList expected;
    };
    // Versions are compared per key as sorted lists without repeats: node 20.1.0 against 18.0.0
    // and 20.1.0 is one difference, while node 20.1.0 listed twice against once is none. Results
    // follow key order, so cargo under "Rust" precedes node under "nvm", and 工具链 precedes 应用. An
    // absent version is shown as 未知 and compared as that text, which is why it agrees with a
    // baseline that literally says 未知.
    const QList<Case> cases = {
        {"a snapshot against itself", {cargo, node20, editor}, {cargo, node20, editor}, {}},
        {"an empty baseline: one addition per key, in key order",
         {editor, node20, node18, cargo},
         {},
         {QStringLiteral("本机新增|cargo||1.80"), QStringLiteral("本机新增|node||18.0.0,20.1.0"),
          QStringLiteral("本机新增|编辑器||未知")}},
        {"versions 18.0.0 and 20.1.0 against 20.1.0", {node20}, {node18, node20},
         {QStringLiteral("版本不同|node|18.0.0,20.1.0|20.1.0")}},
        {"no version against the text 未知", {editor}, {item(app, QString(), QStringLiteral("编辑器"), QStringLiteral("未知"))}, {}},
        {"versions in text order: 10.0 before 9.0",
         {},
         {item(runtime, QString(), QStringLiteral("go"), QStringLiteral("9.0")),
          item(runtime, QString(), QStringLiteral("go"), QStringLiteral("10.0"))},
         {QStringLiteral("本机缺少|go|10.0,9.0|")}},
        {"an unsorted baseline with duplicates",
         {cargo, node20},
         {node20, editor, node20, cargo, editor, cargo},
         {QStringLiteral("本机缺少|编辑器|未知|")}},
        {"equal versions in different numbers agree", {node20, node20}, {node20}, {}},
        {"canonically equal names are one key",
         {item(app, QString(), QStringLiteral("caf\u00e9"))},
         {item(app, QString(), QStringLiteral("cafe\u0301"))},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lines(snapshot(c.current).differences(snapshot(c.baseline))), c.expected);
    }
}

TEST(EnvironmentSnapshot, DifferencesTakeThisMachinesFirstItemAndAreIdentifiedByKey) {
    const QString runtime = QStringLiteral("工具链");
    const Item mine = item(runtime, QStringLiteral("pyenv"), QStringLiteral("python3"), QStringLiteral("3.12"));
    const Item mineToo = item(runtime, QStringLiteral("pyenv"), QStringLiteral("python3"), QStringLiteral("3.11"));
    const Item theirs = item(runtime, QStringLiteral("pyenv"), QStringLiteral("python3"), QStringLiteral("3.10"));
    const Item gone = item(QStringLiteral("pipx"), QStringLiteral("Python"), QStringLiteral("black"), QStringLiteral("24.1"));
    // The result starts with the pipx item although it is on the baseline's side, because "pipx"
    // sorts before 工具链. Both lists feed one ordering by key.
    const QList<Difference> differences = snapshot({mine, mineToo}).differences(snapshot({gone, theirs}));
    ASSERT_EQ(differences.size(), 2);
    // With nothing on this machine to show, the difference carries the baseline's item.
    EXPECT_EQ(differences[0].item, gone);
    EXPECT_EQ(differences[0].status, Status::missing);
    EXPECT_EQ(differences[0].current, QStringList());
    // The item is the first one given for this machine, 3.12, even though 3.11 comes first in the
    // sorted version list checked below.
    EXPECT_EQ(differences[1].item, mine);
    EXPECT_EQ(differences[1].status, Status::different);
    // The id is made of kind, channel and name, so it stays the same when versions change.
    EXPECT_EQ(differences[1].id(), (QStringList{runtime, QStringLiteral("pyenv"), QStringLiteral("python3")}));
    EXPECT_EQ(differences[1].current, (QStringList{QStringLiteral("3.11"), QStringLiteral("3.12")}));
}

// ---- capturing

class EnvironmentSnapshotCapture : public ::testing::Test {
protected:
    QStringList capturedLines(const EnvironmentSnapshot::Captured& captured) {
        return lines(captured.snapshot.items);
    }
    FixtureMachine m;
};

TEST_F(EnvironmentSnapshotCapture, RecordsRegularStartupFilesOnly) {
    m.formula(m.system(QStringLiteral("/opt/homebrew")), QStringLiteral("node"), QStringLiteral("20.1.0"));
    // Both variables move a shell's files away from their usual place: .zshrc is then looked for
    // in zsh and config.fish in settings/fish.
    m.environment.insert(QStringLiteral("ZDOTDIR"), m.home(QStringLiteral("zsh")));
    m.environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m.home(QStringLiteral("settings")));
    m.file(m.home(QStringLiteral("zsh/.zshrc")), "export A=1\n");
    m.file(m.home(QStringLiteral(".zprofile")), "not read: ZDOTDIR points elsewhere\n");
    m.file(m.home(QStringLiteral("elsewhere/profile")), "x\n");
    // The link leads to a regular file, yet no item is expected for it: the entry itself is
    // judged, not what it points to. The folder and the pipe below are passed over in the same
    // way.
    m.link(m.home(QStringLiteral("elsewhere/profile")), m.home(QStringLiteral(".bash_profile")));
    m.folder(m.home(QStringLiteral(".profile")));
    m.fifo(m.home(QStringLiteral(".bashrc")));
    m.file(m.home(QStringLiteral("settings/fish/config.fish")));

    const EnvironmentSnapshot::Captured captured = EnvironmentSnapshot::capture(m.home(), {}, m.machine());
    EXPECT_EQ(capturedLines(captured), (QStringList{QStringLiteral("Homebrew|Homebrew|node|20.1.0"),
                                                    QStringLiteral("配置文件|fish|config.fish|-"),
                                                    QStringLiteral("配置文件|zsh|.zshrc|-")}));
    // Startup names held by a link, a folder or a pipe are skipped silently; they do not count as
    // problems to report.
    EXPECT_TRUE(captured.issues.isEmpty());
    // The Homebrew version therefore comes from the files laid out above, without running a
    // program.
    EXPECT_TRUE(m.commandsRun().isEmpty());
}

TEST_F(EnvironmentSnapshotCapture, GivesToolItemsOnlyWithoutStartupFiles) {
    m.desktopEntry(m.home(QStringLiteral(".local/share/applications/editor.desktop")),
                   FixtureMachine::desktopEntryText(QStringLiteral("文本编辑器")));
    // A relative ZDOTDIR counts as unset; a file where the fish folder's parent should be names nothing.
    m.environment.insert(QStringLiteral("ZDOTDIR"), QStringLiteral("zsh"));
    // Looking up .config/fish/config.fish below a plain file fails with ENOTDIR. That has to be
    // treated like a missing file, giving neither an item nor an issue.
    m.file(m.home(QStringLiteral(".config")), "a file, not a folder");
    const EnvironmentSnapshot::Captured captured = EnvironmentSnapshot::capture(m.home(), {}, m.machine());
    EXPECT_EQ(capturedLines(captured), QStringList{QStringLiteral("应用||文本编辑器|-")});
    EXPECT_TRUE(captured.issues.isEmpty());
}

TEST_F(EnvironmentSnapshotCapture, ReportsAStartupFileThatCannotBeExamined) {
    m.file(m.home(QStringLiteral(".zshrc")));
    const QString fish = m.home(QStringLiteral(".config/fish"));
    // The fish folder cannot be searched (as root nothing refuses, so the look is refused here).
    const auto examine = [&](const QString& path, struct stat& status) {
        // The slash keeps the refusal to entries inside the folder; a sibling whose name merely
        // starts with "fish" would still be looked up normally.
        if (path.startsWith(fish + u'/')) {
            return EACCES;
        }
        // An examiner returns 0 after filling in the status, or the error number itself. The
        // lookup uses lstat, so a link is described as a link and not followed.
        return ::lstat(FileSystem::encode(path).constData(), &status) == 0 ? 0 : errno;
    };
    const EnvironmentSnapshot::Captured captured = EnvironmentSnapshot::capture(m.home(), {}, m.machine(), examine);
    EXPECT_EQ(capturedLines(captured), QStringList{QStringLiteral("配置文件|zsh|.zshrc|-")});
    // One refused file does not end the capture: the zsh item is still there, and the refusal
    // becomes an issue with the file's path and the system's text for the error.
    ASSERT_EQ(captured.issues.size(), 1);
    EXPECT_EQ(captured.issues[0].path, fish + QStringLiteral("/config.fish"));
    EXPECT_EQ(captured.issues[0].message, SystemError::describe(EACCES));
}

TEST_F(EnvironmentSnapshotCapture, StopsBeforeTheNextShellWhenCancelled) {
    CancellationToken token;
    QStringList examined;
    const auto examine = [&](const QString& path, struct stat&) {
        // Strips the home folder and the slash after it, so "<home>/.zshrc" is recorded as
        // ".zshrc", the form in which the expected list is given.
        examined.append(path.mid(m.home().size() + 1));
        // Cancels during the very first lookup. ENOENT then lets the capture carry on as if the
        // file were simply absent.
        token.cancel();
        return ENOENT;
    };
    EXPECT_THROW(EnvironmentSnapshot::capture(m.home(), token, m.machine(), examine), Cancelled);
    // All of zsh's files were examined although the token was cancelled at the first, and no file
    // of another shell was. Cancellation is thus noticed between shells, with zsh being the first.
    EXPECT_EQ(examined, ShellDiagnostics::userConfigurationFiles(Shell::zsh));

    CancellationToken before;
    // A token cancelled before the call has to throw too, instead of giving a partial snapshot.
    before.cancel();
    EXPECT_THROW(EnvironmentSnapshot::capture(m.home(), before, m.machine()), Cancelled);
}

} // namespace
} // namespace veldmark
