/*
 * Tests what is read from a project's .vscode folder: the Python interpreter from settings.json
 * and the recommended extensions from extensions.json. One test runs stripComments on plain text,
 * and the others write files into a temporary tree and call inspect. Absent files and values of
 * the wrong kind give empty evidence. Links, pipes, files over the size limit, and text that is
 * not UTF-8 or not an object make inspect throw, and a syntax error carries its place in the file.
 */
#include "engine/development/EditorEvidence.h"

#include "engine/core/Error.h"
#include "engine/core/Json5.h"
#include "support/ProjectFixtures.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace veldmark {
namespace {

using test::ProjectTree;

// The result must stay usable as JSON with its line breaks kept after line comments, while comment
// signs inside double quotes are left untouched.
TEST(EditorEvidence, StripCommentsKeepsStringsAndLineBreaks) {
    struct Case {
        const char* name;
        QString text;
        QString expected;
    };
    // A block comment becomes one space, so the texts on its two sides don't run together. Without
    // an end it is no comment: its opening stays and the scan goes on behind it, which is why the
    // // in the next case is still removed. After an escaped backslash the quote does close the
    // string. A quote carrying U+0301 is a different character and opens none, so the comment
    // after it goes, together with the last quote.
    const QList<Case> cases{
        {"empty", QString(), QString()},
        {"line comment up to its break", QStringLiteral("a // c\nb"), QStringLiteral("a \nb")},
        {"line comment before CR LF", QStringLiteral("a // c\r\nb"), QStringLiteral("a \r\nb")},
        {"line comment ending at U+2028", QStringLiteral("a//c\u2028b"), QStringLiteral("a\u2028b")},
        {"line comment at the end", QStringLiteral("a // c"), QStringLiteral("a ")},
        {"block comment over lines becomes one space", QStringLiteral("a/* x\ny\n*/b"), QStringLiteral("a b")},
        {"block comment ends at the first end", QStringLiteral("a/* x */b */c"), QStringLiteral("a b */c")},
        {"unterminated block comment stays", QStringLiteral("{\"a\": 1 /* x"), QStringLiteral("{\"a\": 1 /* x")},
        {"unterminated block comment, then a line comment", QStringLiteral("/* a // b\nc"), QStringLiteral("/* a \nc")},
        {"a slash at the end", QStringLiteral("a /"), QStringLiteral("a /")},
        {"// in a URL", QStringLiteral("{\"u\": \"https://example.com/*x*/\"} // c"),
         QStringLiteral("{\"u\": \"https://example.com/*x*/\"} ")},
        {"an escaped quote does not end the string", QStringLiteral("\"say \\\"//no\\\" ok\" // c"),
         QStringLiteral("\"say \\\"//no\\\" ok\" ")},
        {"a quote after an escaped backslash does", QStringLiteral("\"a\\\\\" // c"), QStringLiteral("\"a\\\\\" ")},
        {"a quote with a combining mark is no quote", QStringLiteral("\"\u0301 // c\""), QStringLiteral("\"\u0301 ")},
        {"single quotes are not strings here", QStringLiteral("'a//b'\nc"), QStringLiteral("'a\nc")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EditorEvidence::stripComments(c.text), c.expected);
    }
}

// A setting of the wrong type is skipped without an error, so a search can go on to the older key.
TEST(EditorEvidence, ReadsTheInterpreterAndRecommendedExtensions) {
    struct Case {
        const char* name;
        QByteArray settings;   // not written when empty
        QByteArray extensions; // not written when empty
        // No value means that neither key held a string, while an empty string means that a key
        // was present and empty. The case with both keys relies on this: the empty default path
        // still wins over /old.
        std::optional<QString> python;
        QStringList recommended;
    };
    // An extension name needs text on both sides of its first dot, and more dots may follow. The
    // entry x.y with a line feed at its end is refused, so the form must cover the whole string.
    // Order and duplicates are kept. A number among the names discards the list, whereas a badly
    // formed name loses just itself.
    const QList<Case> cases{
        {"no settings at all", {}, {}, std::nullopt, {}},
        {"comments, trailing commas and a URL",
         "{\n  // the project's interpreter\n  \"python.defaultInterpreterPath\": \"${workspaceFolder}/.venv/bin/python\",\n"
         "  /* block\n     comment */ \"http.proxy\": \"http://proxy.local:3128\",\n}\n",
         {}, QStringLiteral("${workspaceFolder}/.venv/bin/python"), {}},
        {"the default path wins over the old key", R"({"python.pythonPath": "/old", "python.defaultInterpreterPath": ""})",
         {}, QString(), {}},
        {"a number is no path", R"({"python.defaultInterpreterPath": 3, "python.pythonPath": "/usr/bin/python3"})",
         {}, QStringLiteral("/usr/bin/python3"), {}},
        {"recommendations in the publisher.name form",
         {},
         R"({"recommendations": ["ms-python.python", "nodot", "has space.x", "a_b-c.d.e-f", "ms-python.python", "x.y\n", ".x", "x."],})",
         std::nullopt,
         {QStringLiteral("ms-python.python"), QStringLiteral("a_b-c.d.e-f"), QStringLiteral("ms-python.python")}},
        {"one number spoils the list", {}, R"({"recommendations": [1, "ms-python.python"]})", std::nullopt, {}},
        {"recommendations that are no list", {}, R"({"recommendations": "ms-python.python"})", std::nullopt, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProjectTree tree;
        QStringList files;
        // An empty text leaves the file out altogether, because an empty settings.json would be a
        // different case from a missing one.
        if (!c.settings.isEmpty()) {
            files.append(tree.vscode(QString(), QStringLiteral("settings.json"), c.settings));
        }
        if (!c.extensions.isEmpty()) {
            files.append(tree.vscode(QString(), QStringLiteral("extensions.json"), c.extensions));
        }
        try {
            const EditorEvidence evidence = EditorEvidence::inspect(tree.root());
            // The files read are listed with the settings first and the extensions second, as they
            // were appended here.
            EXPECT_EQ(evidence.files, files);
            EXPECT_EQ(evidence.python, c.python);
            EXPECT_EQ(evidence.recommendedExtensions, c.recommended);
        } catch (const Error& error) {
            ADD_FAILURE() << error.message().toStdString();
        }
    }
}

// Places the boundary exactly: a file of kSizeLimit bytes is accepted, and the next larger size is
// refused before its content counts.
TEST(EditorEvidence, SettingsOfExactlyTheLimitAreReadAndOneByteMoreIsRefused) {
    for (const qint64 size : {EditorEvidence::kSizeLimit, EditorEvidence::kSizeLimit + 1}) {
        SCOPED_TRACE(size);
        ProjectTree tree;
        QByteArray text = "{\"python.pythonPath\": \"/p\", \"pad\": \"";
        // The padding is what remains after the opening text and the two closing characters. With
        // 34 bytes of opening text and a size of 100, it would be 64, and 34 + 64 + 2 gives 100
        // again. The JSON stays valid at both sizes, so a refusal can come from the size alone.
        text += QByteArray(size - text.size() - 2, 'x') + "\"}";
        ASSERT_EQ(text.size(), size);
        const QString path = tree.vscode(QString(), QStringLiteral("settings.json"), text);
        try {
            const EditorEvidence evidence = EditorEvidence::inspect(tree.root());
            // Both outcomes are legal in the loop, so each branch checks which size led to it.
            // Reading the larger file fails here, and refusing the smaller one fails in the
            // handler.
            EXPECT_EQ(size, EditorEvidence::kSizeLimit);
            EXPECT_EQ(evidence.python, QStringLiteral("/p"));
        } catch (const FileError& error) {
            EXPECT_EQ(size, EditorEvidence::kSizeLimit + 1);
            EXPECT_EQ(error.code(), FileError::ReadCorruptFile);
            EXPECT_EQ(error.path(), path);
        }
    }
}

// Two families of error are told apart. Content that is read but unusable, or a file of the wrong
// kind, gives a FileError; a refusal by the system when opening gives a SystemError with its
// errno.
TEST(EditorEvidence, FilesThatAreNotWhatTheySeemThrow) {
    struct Case {
        const char* name;
        std::function<void(const ProjectTree&)> make;
        int fileError; // the FileError code expected, or 0
        int errnum;    // else the errno of the SystemError expected
    };
    const QList<Case> cases{
        {"extensions.json holding an array",
         [](const ProjectTree& t) { t.vscode(QString(), QStringLiteral("extensions.json"), "[\"ms-python.python\"]"); },
         FileError::ReadCorruptFile, 0},
        {"settings.json not UTF-8",
         [](const ProjectTree& t) { t.vscode(QString(), QStringLiteral("settings.json"), "{\"a\": \"\xe9\"}"); },
         FileError::ReadCorruptFile, 0},
        // A link opened as a folder without following it is reported as no folder.
        {".vscode as a link",
         [](const ProjectTree& t) {
             // The target is a proper .vscode folder with valid settings, so the link itself is
             // the sole reason for the failure.
             t.vscode(QStringLiteral("real"), QStringLiteral("settings.json"), "{}");
             t.link(t.path(QStringLiteral("real/.vscode")), QStringLiteral(".vscode"));
         },
         0, ENOTDIR},
        {"settings.json as a link",
         [](const ProjectTree& t) {
             t.file(QStringLiteral("real.json"), "{}");
             t.link(t.path(QStringLiteral("real.json")), QStringLiteral(".vscode/settings.json"));
         },
         0, ELOOP},
        {".vscode as a file", [](const ProjectTree& t) { t.file(QStringLiteral(".vscode"), "{}"); }, 0, ENOTDIR},
        {"settings.json as a pipe", [](const ProjectTree& t) { t.fifo(QStringLiteral(".vscode/settings.json")); },
         FileError::ReadUnsupportedScheme, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProjectTree tree;
        c.make(tree);
        try {
            EditorEvidence::inspect(tree.root());
            ADD_FAILURE() << "read";
        } catch (const FileError& error) {
            EXPECT_EQ(error.code(), c.fileError);
            // The path is compared for corrupt content alone, where it must lead to a file inside
            // .vscode and not to the folder.
            if (c.fileError == FileError::ReadCorruptFile) {
                EXPECT_TRUE(error.path().startsWith(tree.path(QStringLiteral(".vscode/")))) << error.path().toStdString();
            }
        } catch (const SystemError& error) {
            EXPECT_EQ(error.errnum(), c.errnum);
        }
    }
}

// The message gives line and column, both counted from 1, and points to where the faulty element
// begins.
TEST(EditorEvidence, HostileSettingsGiveTheirSentenceWithLineAndColumn) {
    struct Case {
        const char* name;
        QByteArray text;
        const char* message;
    };
    const QList<Case> cases{
        {"300 nested arrays inside an object", "{\"a\":\n" + QByteArray(300, '[') + QByteArray(300, ']') + "}",
         "settings.json 第 2 行第 256 列：嵌套超过 256 层。"},
        {"unterminated string", "{\n  \"python.pythonPath\": \"/usr/bin/python3\n}",
         "settings.json 第 2 行第 24 列：字符串没有结束。"},
        {"unterminated block comment", "{\"a\": 1 /* never closed", "settings.json 第 1 行第 9 列：注释没有结束。"},
        {"the place is counted in the file as written",
         "{\n  /* one\n     two\n     three */ \"a\": 1 // note\n  \"b\": 2\n}",
         "settings.json 第 5 行第 3 列：缺少逗号。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProjectTree tree;
        tree.vscode(QString(), QStringLiteral("settings.json"), c.text);
        try {
            EditorEvidence::inspect(tree.root());
            ADD_FAILURE() << "read";
        } catch (const Json5::SyntaxError& error) {
            // The expected sentence holds Chinese text in a plain char literal, so it is decoded
            // as UTF-8 before comparing.
            EXPECT_EQ(error.message(), QString::fromUtf8(c.message));
        }
    }
}

// An absent .vscode folder is fine, but the project folder itself must exist and be a folder. As
// with project inspection, a missing path and a plain file give different error types.
TEST(EditorEvidence, AProjectThatIsNoFolderThrows) {
    ProjectTree tree;
    EXPECT_THROW(EditorEvidence::inspect(tree.path(QStringLiteral("missing"))), SystemError);
    EXPECT_THROW(EditorEvidence::inspect(tree.file(QStringLiteral("file"))), FileError);
}

} // namespace
} // namespace veldmark
