#include "engine/core/DevelopmentMetadata.h"

#include "engine/core/Error.h"
#include "engine/core/FileSystem.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace veldmark {
namespace {

constexpr qint64 kLimit = DevelopmentMetadata::kSizeLimit;

// What a read ended with: the text or object's key count, a FileError code, or the parser's error.
struct Outcome {
    enum Kind { value, fileError, parseError } kind = value;
    int code = 0;
};

template <typename F>
Outcome outcome(F&& read) {
    try {
        read();
        return {};
    } catch (const FileError& error) {
        return {Outcome::fileError, error.code()};
    } catch (const DecodingError&) {
        return {Outcome::parseError, 0};
    }
}

class DevelopmentMetadataTest : public ::testing::Test {
protected:
    QString write(const QString& name, const QByteArray& bytes) {
        const QString path = m_dir.path() + QLatin1Char('/') + name;
        test::writeFile(path, bytes);
        return path;
    }
    QTemporaryDir m_dir;
};

TEST_F(DevelopmentMetadataTest, TextAndJsonOfEachShapeOfFile) {
    struct Case {
        const char* name;
        QByteArray bytes;
        Outcome text;
        Outcome json;
    };
    const QByteArray deep = "{\"a\":" + QByteArray(2000, '[') + QByteArray(2000, ']') + "}";
    const QByteArray nestedWithinBound = "{\"a\":" + QByteArray(1000, '[') + QByteArray(1000, ']') + "}";
    const QList<Case> cases{
        {"empty file", {}, {}, {Outcome::parseError}},
        {"exactly the limit, valid UTF-8", "{}" + QByteArray(kLimit - 2, ' '), {}, {}},
        {"one byte over the limit", "{}" + QByteArray(kLimit - 1, ' '), {Outcome::fileError, 263},
         {Outcome::fileError, 263}},
        {"Latin-1 accented letter", "{\"name\":\"caf\xe9\"}", {Outcome::fileError, 259}, {Outcome::fileError, 259}},
        {"truncated UTF-8 sequence", "{\"name\":\"\xe4\xb8\"}", {Outcome::fileError, 259}, {Outcome::fileError, 259}},
        {"top-level list", "[1, 2]", {}, {Outcome::fileError, 259}},
        {"bare number", "42", {}, {Outcome::parseError}},
        {"bare text", "\"x\"", {}, {Outcome::parseError}},
        {"syntax error", "{\"a\":}", {}, {Outcome::parseError}},
        {"JSON5 comment", "{// note\n\"a\":1}", {}, {Outcome::parseError}},
        {"byte-order mark before the object", "\xEF\xBB\xBF{\"a\":1}", {}, {}},
        {"2,000 nested arrays", deep, {}, {Outcome::fileError, 259}},
        {"1,000 nested arrays", nestedWithinBound, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = write(QStringLiteral("package.json"), c.bytes);
        const Outcome text = outcome([&] { DevelopmentMetadata::text(path); });
        EXPECT_EQ(text.kind, c.text.kind);
        EXPECT_EQ(text.code, c.text.code);
        const Outcome json = outcome([&] { DevelopmentMetadata::json(path); });
        EXPECT_EQ(json.kind, c.json.kind);
        EXPECT_EQ(json.code, c.json.code);
    }
}

TEST_F(DevelopmentMetadataTest, ReturnsTheWholeTextAndTheObjectIntact) {
    const QByteArray limit = "{\"a\":\"" + QByteArray(kLimit - 8, 'x') + "\"}";
    EXPECT_EQ(DevelopmentMetadata::text(write(QStringLiteral("big.json"), limit)).size(), kLimit);
    EXPECT_EQ(DevelopmentMetadata::text(write(QStringLiteral("empty"), {})), QString());
    // text() keeps the mark; only json() drops it.
    EXPECT_EQ(DevelopmentMetadata::text(write(QStringLiteral("bom"), "\xEF\xBB\xBFx")), QStringLiteral("\uFEFFx"));

    const QJsonObject object = DevelopmentMetadata::json(
        write(QStringLiteral("nested.json"), "{\"name\":\"工具\",\"bin\":{\"b\":\"x\",\"a\":\"y\"},\"list\":[1,[true,null]]}"));
    EXPECT_EQ(object.value(QStringLiteral("name")).toString(), QStringLiteral("工具"));
    EXPECT_EQ(object.value(QStringLiteral("bin")).toObject().keys(), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(object.value(QStringLiteral("list")).toArray().at(1).toArray().at(0).toBool(), true);
    EXPECT_TRUE(object.value(QStringLiteral("list")).toArray().at(1).toArray().at(1).isNull());

    // Links are followed.
    const QString target = write(QStringLiteral("real.json"), "{\"k\":1}");
    const QString link = m_dir.path() + QStringLiteral("/link.json");
    ASSERT_EQ(::symlink(FileSystem::encode(target).constData(), FileSystem::encode(link).constData()), 0);
    EXPECT_EQ(DevelopmentMetadata::json(link).value(QStringLiteral("k")).toInt(), 1);
}

TEST_F(DevelopmentMetadataTest, WhatIsNotARegularFileIsRefusedWithoutWaiting) {
    const QString missing = m_dir.path() + QStringLiteral("/missing.json");
    const QString fifo = m_dir.path() + QStringLiteral("/package.json");
    ASSERT_EQ(::mkfifo(FileSystem::encode(fifo).constData(), 0644), 0);
    const QString folder = m_dir.path() + QStringLiteral("/folder.json");
    test::makeFolder(folder);
    struct Case {
        const char* name;
        QString path;
        int code;
    };
    for (const Case& c : {Case{"missing file", missing, FileError::ReadNoSuchFile},
                          Case{"a pipe nobody writes to", fifo, FileError::ReadUnknown},
                          Case{"a folder", folder, FileError::ReadUnknown}}) {
        SCOPED_TRACE(c.name);
        const Outcome text = outcome([&] { DevelopmentMetadata::text(c.path); });
        EXPECT_EQ(text.kind, Outcome::fileError);
        EXPECT_EQ(text.code, c.code);
        const Outcome json = outcome([&] { DevelopmentMetadata::json(c.path); });
        EXPECT_EQ(json.code, c.code);
    }
    try {
        DevelopmentMetadata::json(write(QStringLiteral("huge.json"), QByteArray(kLimit + 1, ' ')));
        ADD_FAILURE() << "expected FileError 263";
    } catch (const FileError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("未能打开文件“huge.json”，因为它太大了。"));
    }
}

} // namespace
} // namespace veldmark
