// Verified copies on real files: what the copy carries, what is refused before anything is written, and that
// nothing is left in the destination whatever goes wrong while it is proven.
#include "engine/copies/VerifiedSampleCopy.h"

#include "CopyTestSupport.h"
#include "engine/core/Json.h"

#include <QCryptographicHash>
#include <QDateTime>

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace veldmark;
using test::ScriptedCopySystem;
using Call = ScriptedCopySystem::Call;
using MetadataFailure = VerifiedSampleCopy::MetadataFailure;

namespace {

class VerifiedSampleCopyTest : public test::TemporaryHome {
protected:
    void SetUp() override {
        TemporaryHome::SetUp();
        m_sources = test::canonical(path(QStringLiteral("sources")));
        m_destination = test::canonical(path(QStringLiteral("destination")));
        m_file = m_sources + QStringLiteral("/报告.txt");
        writeSource("quarterly figures");
    }

    void writeSource(const QByteArray& data, bool attributes = true) {
        test::writeFile(m_file, data);
        ASSERT_EQ(::chmod(FileSystem::encode(m_file).constData(), 0640), 0);
        if (attributes && test::takesUserAttributes(m_sources)) {
            test::setAttribute(m_file, "user.tag", "blue");
            test::setAttribute(m_file, "user.origin", "scanner");
        }
        test::setTimes(m_file, 1700000000, 123456789);
    }

    VerifiedSampleCopy restore(bool metadata) {
        return VerifiedSampleCopy::restore(m_file, m_destination, metadata, m_token, m_system);
    }

    // The destination holds nothing, not even a hidden temporary.
    void expectDestinationEmpty() const { EXPECT_TRUE(test::treeOf(m_destination).isEmpty()); }

    static struct stat statusOf(const QString& path) {
        struct stat status {};
        EXPECT_EQ(::lstat(FileSystem::encode(path).constData(), &status), 0) << path.toStdString();
        return status;
    }

    QString m_sources;
    QString m_destination;
    QString m_file;
    CancellationToken m_token;
    ScriptedCopySystem m_system;
};

} // namespace

TEST_F(VerifiedSampleCopyTest, CopyCarriesDataAndAttributesAndTheMetadataOnlyWhenProven) {
    const bool attributes = test::takesUserAttributes(m_sources);
    struct Case {
        const char* name;
        bool metadata;
        QByteArray data;
    } cases[] = {
        {"plain", false, "quarterly figures"},
        {"with metadata", true, "quarterly figures"},
        {"empty file", true, ""},
        {"several chunks", true, QByteArray(700'000, 'x') + "end"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(m_destination).removeRecursively();
        test::makeFolder(m_destination);
        writeSource(c.data);
        const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
        const VerifiedSampleCopy copy = restore(c.metadata);
        EXPECT_EQ(copy.destination, m_destination + QStringLiteral("/报告.txt"));
        EXPECT_GE(copy.verifiedAt.toDateTime(), before);
        EXPECT_EQ(test::treeOf(m_destination).keys(), QStringList{QStringLiteral("报告.txt")});
        EXPECT_EQ(test::contentsOf(copy.destination), c.data);
        if (attributes) {
            EXPECT_EQ(test::attributeOf(copy.destination, "user.tag"), "blue");
            EXPECT_EQ(test::attributeOf(copy.destination, "user.origin"), "scanner");
        }
        const struct stat status = statusOf(copy.destination);
        EXPECT_EQ(status.st_mode & 07777, c.metadata ? 0640u : 0600u);
        EXPECT_EQ(status.st_mtim.tv_sec == 1700000000 && status.st_mtim.tv_nsec == 123456789, c.metadata);
        EXPECT_EQ(statusOf(m_file).st_mode & 07777, 0640u) << "the source is never changed";
    }
}

TEST_F(VerifiedSampleCopyTest, WhatIsNotALocalRegularFileIsRefusedBeforeAnythingIsCreated) {
    test::makeFolder(m_sources + QStringLiteral("/文件夹"));
    ASSERT_EQ(::symlink(FileSystem::encode(m_file).constData(),
                        FileSystem::encode(m_sources + QStringLiteral("/链接.txt")).constData()),
              0);
    ASSERT_EQ(::mkfifo(FileSystem::encode(m_sources + QStringLiteral("/管道")).constData(), 0600), 0);
    for (const char* name : {"文件夹", "链接.txt", "管道", "不存在.txt"}) {
        SCOPED_TRACE(name);
        const QString source = m_sources + QLatin1Char('/') + QString::fromUtf8(name);
        EXPECT_EQ(test::fileErrorCode([&] { VerifiedSampleCopy::restore(source, m_destination, true, m_token, m_system); }),
                  FileError::ReadNoSuchFile);
        EXPECT_EQ(m_system.count(Call::create), 0);
        expectDestinationEmpty();
    }
}

TEST_F(VerifiedSampleCopyTest, AnExistingNameIsNeverReplaced) {
    struct Case {
        const char* name;
        bool ownFolder;
    } cases[] = {{"a file of that name in the destination", false}, {"the source's own folder", true}};
    test::writeFile(m_destination + QStringLiteral("/报告.txt"), "someone else's report");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString into = c.ownFolder ? m_sources : m_destination;
        const QMap<QString, QByteArray> before = test::treeOf(into);
        try {
            VerifiedSampleCopy::restore(m_file, into, true, m_token, m_system);
            ADD_FAILURE() << "copied over an existing name";
        } catch (const SystemError& error) {
            EXPECT_EQ(error.errnum(), EEXIST);
        }
        EXPECT_EQ(test::treeOf(into), before);
    }
}

TEST_F(VerifiedSampleCopyTest, ASourceChangedWhileItIsCopiedIsRefused) {
    struct Case {
        const char* name;
        std::function<void(const QString& file)> change;
    } cases[] = {
        {"appended to", [](const QString& file) {
             QFile f(file);
             ASSERT_TRUE(f.open(QIODevice::Append));
             f.write(" and more");
         }},
        {"moved away and replaced", [](const QString& file) {
             test::renamePath(file, file + QStringLiteral(".moved"));
             test::writeFile(file, "quarterly figures");
         }},
        {"its permissions changed", [](const QString& file) {
             ASSERT_EQ(::chmod(FileSystem::encode(file).constData(), 0644), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(m_file + QStringLiteral(".moved"));
        writeSource("quarterly figures");
        m_system.before = [&](Call call, int n) {
            if (call == Call::copyRange && n == 1) {
                c.change(m_file);
            }
            return 0;
        };
        m_system.calls.clear();
        EXPECT_EQ(test::fileErrorCode([&] { restore(false); }), FileError::ReadCorruptFile);
        expectDestinationEmpty();
    }
}

TEST_F(VerifiedSampleCopyTest, ASourceThatKeepsGrowingIsCopiedOnlyAsFarAsItWasAtOpenThenRefused) {
    // A log another program writes to while it is copied: each kernel copy finds more.
    const QByteArray start(70000, 'x');
    writeSource(start);
    qint64 copiedCalls = 0;
    m_system.before = [&](Call call, int n) {
        if ((call == Call::copyRange || call == Call::sendFile) && n <= 200) {
            ++copiedCalls;
            QFile file(m_file);
            EXPECT_TRUE(file.open(QIODevice::Append));
            file.write(QByteArray(65536, 'y'));
        }
        return 0;
    };
    EXPECT_EQ(test::fileErrorCode([&] { restore(false); }), FileError::ReadCorruptFile);
    EXPECT_LE(copiedCalls, 2) << "the copy followed the growing file";
    expectDestinationEmpty();
}

TEST_F(VerifiedSampleCopyTest, TheKernelCopyFallsBackToSendfileOnlyWhereItCannotCopy) {
    struct Case {
        const char* name;
        int error;
        bool fallsBack;
    } cases[] = {
        {"across file systems", EXDEV, true},
        {"no copy_file_range", ENOSYS, true},
        {"not supported", EOPNOTSUPP, true},
        {"invalid for these files", EINVAL, true},
        {"an input/output error", EIO, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(m_destination).removeRecursively();
        test::makeFolder(m_destination);
        m_system.calls.clear();
        m_system.before = [&](Call call, int n) { return call == Call::copyRange && n == 1 ? c.error : 0; };
        if (c.fallsBack) {
            const VerifiedSampleCopy copy = restore(true);
            EXPECT_EQ(test::contentsOf(copy.destination), "quarterly figures");
            EXPECT_GE(m_system.count(Call::sendFile), 1);
            EXPECT_EQ(m_system.count(Call::copyRange), 1);
        } else {
            EXPECT_EQ(test::failureText([&] { restore(true); }), SystemError(EIO).message());
            EXPECT_EQ(m_system.count(Call::sendFile), 0);
            expectDestinationEmpty();
        }
    }
}

TEST_F(VerifiedSampleCopyTest, ADestinationWithoutExtendedAttributesCarriesTheDataAlone) {
    m_system.before = [](Call call, int) { return call == Call::setAttribute ? ENOTSUP : 0; };
    struct Case {
        const char* name;
        bool sourceAttributes;
        bool metadata;
        std::optional<QString> failure;
    } cases[] = {
        {"without the metadata proof", true, false, std::nullopt},
        {"with it, the source having attributes", true, true,
         QStringLiteral("源文件与副本的扩展属性列表不一致")},
        {"with it, the source having none", false, true, std::nullopt},
    };
    if (!test::takesUserAttributes(m_sources)) {
        GTEST_SKIP() << "the temporary folder takes no user attributes";
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(m_destination).removeRecursively();
        test::makeFolder(m_destination);
        QFile::remove(m_file);
        writeSource("quarterly figures", c.sourceAttributes);
        if (c.failure) {
            EXPECT_EQ(test::failureText([&] { restore(c.metadata); }), *c.failure);
            expectDestinationEmpty();
        } else {
            const VerifiedSampleCopy copy = restore(c.metadata);
            EXPECT_EQ(test::contentsOf(copy.destination), "quarterly figures");
            EXPECT_TRUE(test::attributeOf(copy.destination, "user.tag").isEmpty());
        }
    }
}

TEST_F(VerifiedSampleCopyTest, AVolumeThatRefusesPermissionsOrTimesFailsTheProof) {
    for (const Call refused : {Call::changeMode, Call::changeTimes}) {
        SCOPED_TRACE(refused == Call::changeMode ? "permissions" : "times");
        m_system.before = [refused](Call call, int) { return call == refused ? EPERM : 0; };
        try {
            restore(true);
            ADD_FAILURE() << "proved without the metadata";
        } catch (const MetadataFailure& failure) {
            EXPECT_EQ(failure.kind(), MetadataFailure::Kind::apply);
            EXPECT_EQ(failure.message(), QStringLiteral("目标卷无法保存文件权限或修改时间：没有访问权限。"));
        }
        expectDestinationEmpty();
    }
}

TEST_F(VerifiedSampleCopyTest, ACancelAtAnyCheckLeavesNoTemporary) {
    writeSource(QByteArray(600'000, 'c'));
    struct Case {
        const char* name;
        Call at;
        int n;
        bool needsAttributes = false;
    } cases[] = {
        {"after the copy", Call::copyRange, 1},
        {"while copying attributes", Call::setAttribute, 1, true},
        {"in the source's digest", Call::read, 2},
        {"in the copy's digest", Call::read, 5},
        {"before an attribute is compared", Call::getAttribute, 5, true},
    };
    const bool attributes = test::takesUserAttributes(m_sources);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsAttributes && !attributes) {
            continue;
        }
        const CancellationToken token;
        m_system.before = [&](Call call, int n) {
            if (call == c.at && n == c.n) {
                token.cancel();
            }
            return 0;
        };
        m_system.calls.clear();
        EXPECT_THROW(VerifiedSampleCopy::restore(m_file, m_destination, true, token, m_system), Cancelled);
        expectDestinationEmpty();
    }
}

TEST_F(VerifiedSampleCopyTest, MatchesComparesContentsFirstAndMetadataOnlyWhenAsked) {
    const bool attributes = test::takesUserAttributes(m_sources);
    const QString other = m_sources + QStringLiteral("/副本.txt");
    struct Case {
        const char* name;
        QByteArray data;
        std::function<void()> change; // applied to the other file after it was made equal
        bool contentsEqual;
        std::optional<QString> metadataDifference;
        bool needsAttributes = false;
    } cases[] = {
        {"equal in everything", "quarterly figures", [] {}, true, std::nullopt},
        {"different contents and times", "other figures", [&] { test::setTimes(other, 1600000000, 0); }, false,
         std::nullopt},
        {"another modification time", "quarterly figures", [&] { test::setTimes(other, 1700000000, 5); }, true,
         QStringLiteral("修改时间")},
        {"other permissions", "quarterly figures",
         [&] { ASSERT_EQ(::chmod(FileSystem::encode(other).constData(), 0600), 0); }, true,
         QStringLiteral("文件权限")},
        {"another attribute value", "quarterly figures", [&] { test::setAttribute(other, "user.tag", "red"); }, true,
         QStringLiteral("扩展属性 user.tag"), true},
        {"one attribute more", "quarterly figures", [&] { test::setAttribute(other, "user.extra", "1"); }, true,
         QStringLiteral("扩展属性列表"), true},
        {"an attribute name that is not UTF-8", "quarterly figures",
         [&] {
             test::setAttribute(m_file, "user.\xff", "x");
             test::setAttribute(other, "user.\xff", "x");
         },
         true, QStringLiteral("扩展属性名称"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsAttributes && !attributes) {
            continue;
        }
        QFile::remove(m_file);
        QFile::remove(other);
        writeSource("quarterly figures");
        test::writeFile(other, c.data);
        ASSERT_EQ(::chmod(FileSystem::encode(other).constData(), 0640), 0);
        if (attributes) {
            test::setAttribute(other, "user.tag", "blue");
            test::setAttribute(other, "user.origin", "scanner");
        }
        test::setTimes(other, 1700000000, 123456789);
        c.change();
        EXPECT_EQ(VerifiedSampleCopy::contentsMatch(m_file, other), c.contentsEqual);
        if (c.metadataDifference) {
            EXPECT_EQ(test::failureText([&] { VerifiedSampleCopy::matches(m_file, other, true); }),
                      QStringLiteral("源文件与副本的") + *c.metadataDifference + QStringLiteral("不一致"));
        } else {
            EXPECT_EQ(VerifiedSampleCopy::matches(m_file, other, true), c.contentsEqual);
        }
    }
}
