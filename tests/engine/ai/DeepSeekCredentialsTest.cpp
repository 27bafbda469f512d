// The DeepSeek key: the keyring item first, a leftover key file only after strict checks of the folder and
// the file, in the order of effects that keeps a failed step from deleting anything; all through a store that
// answers later, or never.
#include "engine/ai/DeepSeekCredentials.h"
#include "engine/core/FileSystem.h"
#include "support/FakeSecretStore.h"
#include "support/TestSupport.h"

#include <QTest>
#include <QTimer>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace veldmark {
namespace {

using test::FakeSecretStore;
using Result = DeepSeekCredentials::Result;

const QString kKeyringKey = QStringLiteral("sk-keyring-4f1c");
const QString kFileKey = QStringLiteral("sk-file-9b2e");
const QString kSavedKey = QStringLiteral("sk-saved-77aa");
const QString kItem = QStringLiteral("deepseek-api-key");

// How a job ended, in one comparable line.
QString outcome(const Result& result) {
    if (result.succeeded()) {
        return result.key ? QStringLiteral("key ") + *result.key : QStringLiteral("none");
    }
    try {
        std::rethrow_exception(result.error);
    } catch (const DeepSeekCredentials::Failure& failure) {
        return failure.kind() == DeepSeekCredentials::Failure::Kind::invalidKey
                   ? QStringLiteral("invalidKey")
                   : QStringLiteral("permissions");
    } catch (const SystemError& error) {
        return QStringLiteral("system ") + QString::number(error.errnum());
    } catch (const SecretStoreError& error) {
        return QStringLiteral("store ") + error.message();
    } catch (...) {
        return QStringLiteral("other");
    }
}

QStringList g_logLines;

void recordLog(QtMsgType, const QMessageLogContext&, const QString& message) {
    g_logLines.append(message);
}

class Credentials : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        g_logLines.clear();
        m_previousHandler = qInstallMessageHandler(recordLog);
    }

    // No failure text and no log line may hold a key.
    void TearDown() override {
        qInstallMessageHandler(m_previousHandler);
        const QStringList seen = m_messages + g_logLines;
        for (const QString& key : {kKeyringKey, kFileKey, kSavedKey}) {
            for (const QString& line : seen) {
                EXPECT_FALSE(line.contains(key)) << line.toStdString();
            }
        }
    }

    QString folder() const { return m_dir.path() + QStringLiteral("/.credentials"); }
    QString keyFile() const { return folder() + QStringLiteral("/deepseek-api-key"); }
    DeepSeekCredentials credentials() const { return DeepSeekCredentials(folder()); }

    void makeKeyFolder(mode_t mode = 0700) {
        test::makeFolder(folder());
        ASSERT_EQ(::chmod(QFile::encodeName(folder()).constData(), mode), 0);
    }
    void writeKeyFile(const QByteArray& content, mode_t mode = 0600) {
        test::writeFile(keyFile(), content);
        ASSERT_EQ(::chmod(QFile::encodeName(keyFile()).constData(), mode), 0);
    }

    // Runs a job to its end, keeping its failure text for the check in TearDown.
    Result await(const std::function<void(QObject*, DeepSeekCredentials::Done)>& start) {
        std::optional<Result> result;
        int answers = 0;
        start(&m_receiver, [&](const Result& r) {
            result = r;
            ++answers;
        });
        EXPECT_FALSE(result) << "answered before the event loop ran";
        EXPECT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 20000));
        // A second answer would arrive from the event loop too.
        QCoreApplication::processEvents();
        EXPECT_EQ(answers, 1);
        if (!result) {
            return {std::nullopt, std::make_exception_ptr(Error(QStringLiteral("no answer")))};
        }
        m_messages.append(result->message());
        return *result;
    }
    Result read(FakeSecretStore& store, const DeepSeekCredentials& c) {
        return await([&](QObject* r, DeepSeekCredentials::Done d) { c.read(store, r, std::move(d)); });
    }
    Result read(FakeSecretStore& store) { return read(store, credentials()); }
    Result save(FakeSecretStore& store, const QString& key) {
        return await([&](QObject* r, DeepSeekCredentials::Done d) {
            credentials().save(store, key, r, std::move(d));
        });
    }
    Result remove(FakeSecretStore& store, const DeepSeekCredentials& c) {
        return await([&](QObject* r, DeepSeekCredentials::Done d) { c.remove(store, r, std::move(d)); });
    }
    Result remove(FakeSecretStore& store) { return remove(store, credentials()); }

    QTemporaryDir m_dir;
    QObject m_receiver;
    QStringList m_messages;
    QtMessageHandler m_previousHandler = nullptr;
};

TEST_F(Credentials, KeyRuleIsPrintableAsciiWithoutSpace) {
    struct Case {
        const char* name;
        QString key;
        bool valid;
    } cases[] = {
        {"typical", QStringLiteral("sk-0123456789abcdef"), true},
        {"one byte", QStringLiteral("x"), true},
        {"punctuation at both ends", QStringLiteral("!~"), true},
        {"long", QString(100000, QLatin1Char('k')), true},
        {"empty", QString(), false},
        {"space", QStringLiteral("sk abc"), false},
        {"tab", QStringLiteral("sk\tabc"), false},
        {"line feed", QStringLiteral("sk-abc\n"), false},
        {"delete character", QStringLiteral("sk-\x7f"), false},
        {"non-ASCII", QStringLiteral("密钥"), false},
        {"accented letter", QStringLiteral("sk-é"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DeepSeekCredentials::isValid(c.key), c.valid);
    }
    EXPECT_FALSE(DeepSeekCredentials::isValidEncoded("sk-\xff\xfe"));
}

TEST_F(Credentials, WithoutAKeyringItemTheKeyFileIsReadOnlyWhenFolderAndFileArePrivate) {
    const QString elsewhere = m_dir.path() + QStringLiteral("/elsewhere");
    struct Case {
        const char* name;
        std::function<void()> arrange;
        QString expected;
    } cases[] = {
        {"no folder", [] {}, QStringLiteral("none")},
        {"private folder without a file", [&] { makeKeyFolder(); }, QStringLiteral("none")},
        {"private file", [&] { makeKeyFolder(), writeKeyFile(kFileKey.toUtf8()); },
         QStringLiteral("key ") + kFileKey},
        {"folder 0755 without a file", [&] { makeKeyFolder(0755); }, QStringLiteral("permissions")},
        {"folder 0755 with a private file", [&] { makeKeyFolder(0755), writeKeyFile(kFileKey.toUtf8()); },
         QStringLiteral("permissions")},
        {"a link to a private folder in the folder's place",
         [&] {
             test::makeFolder(elsewhere);
             ::chmod(QFile::encodeName(elsewhere).constData(), 0700);
             test::writeFile(elsewhere + QStringLiteral("/deepseek-api-key"), kFileKey.toUtf8());
             ::chmod(QFile::encodeName(elsewhere + QStringLiteral("/deepseek-api-key")).constData(), 0600);
             ASSERT_TRUE(QFile::link(elsewhere, folder()));
         },
         QStringLiteral("permissions")},
        {"a file in the folder's place", [&] { test::writeFile(folder(), kFileKey.toUtf8()); },
         QStringLiteral("permissions")},
        {"file 0644", [&] { makeKeyFolder(), writeKeyFile(kFileKey.toUtf8(), 0644); },
         QStringLiteral("permissions")},
        {"file 0640", [&] { makeKeyFolder(), writeKeyFile(kFileKey.toUtf8(), 0640); },
         QStringLiteral("permissions")},
        {"a pipe named like the key file",
         [&] {
             makeKeyFolder();
             ASSERT_EQ(::mkfifo(QFile::encodeName(keyFile()).constData(), 0600), 0);
         },
         QStringLiteral("permissions")},
        {"a folder named like the key file",
         [&] {
             makeKeyFolder();
             test::makeFolder(keyFile());
             ::chmod(QFile::encodeName(keyFile()).constData(), 0700);
         },
         QStringLiteral("permissions")},
        {"a link named like the key file is not followed",
         [&] {
             makeKeyFolder();
             test::writeFile(elsewhere + QStringLiteral("/target"), kFileKey.toUtf8());
             ::chmod(QFile::encodeName(elsewhere + QStringLiteral("/target")).constData(), 0600);
             ASSERT_TRUE(QFile::link(elsewhere + QStringLiteral("/target"), keyFile()));
         },
         QStringLiteral("system ") + QString::number(ELOOP)},
        {"a trailing line feed", [&] { makeKeyFolder(), writeKeyFile(kFileKey.toUtf8() + '\n'); },
         QStringLiteral("invalidKey")},
        {"an empty file", [&] { makeKeyFolder(), writeKeyFile({}); }, QStringLiteral("invalidKey")},
        {"a space inside", [&] { makeKeyFolder(), writeKeyFile("sk abc"); }, QStringLiteral("invalidKey")},
        {"invalid UTF-8", [&] { makeKeyFolder(), writeKeyFile("sk-\xc3"); }, QStringLiteral("invalidKey")},
        {"the longest file read", [&] { makeKeyFolder(), writeKeyFile(QByteArray(65536, 'k')); },
         QStringLiteral("key ") + QString(65536, QLatin1Char('k'))},
        {"a 70,000-byte file", [&] { makeKeyFolder(), writeKeyFile(QByteArray(70000, 'k')); },
         QStringLiteral("invalidKey")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(elsewhere).removeRecursively();
        QFile::remove(folder());
        QDir(folder()).removeRecursively();
        c.arrange();
        FakeSecretStore store;
        EXPECT_EQ(outcome(read(store)), c.expected);
        EXPECT_EQ(store.calls, QStringList{QStringLiteral("read ") + kItem});
    }
}

TEST_F(Credentials, FilesOfAnotherUserAreRefused) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to hand a file to another user";
    }
    makeKeyFolder();
    writeKeyFile(kFileKey.toUtf8());
    ASSERT_EQ(::chown(QFile::encodeName(keyFile()).constData(), 65534, 65534), 0);
    FakeSecretStore store;
    EXPECT_EQ(outcome(read(store)), QStringLiteral("permissions"));

    ASSERT_EQ(::chown(QFile::encodeName(keyFile()).constData(), 0, 0), 0);
    ASSERT_EQ(::chown(QFile::encodeName(folder()).constData(), 65534, 65534), 0);
    EXPECT_EQ(outcome(read(store)), QStringLiteral("permissions"));
    EXPECT_EQ(outcome(remove(store)), QStringLiteral("permissions"));
    EXPECT_TRUE(QFileInfo::exists(keyFile()));
}

TEST_F(Credentials, TheKeyringItemWinsAndTheFileIsThenNotLookedAt) {
    struct Case {
        const char* name;
        QByteArray item;
        mode_t folderMode;
        QString expected;
    } cases[] = {
        {"valid item beside a valid file", kKeyringKey.toUtf8(), 0700, QStringLiteral("key ") + kKeyringKey},
        {"valid item beside a folder 0755", kKeyringKey.toUtf8(), 0755, QStringLiteral("key ") + kKeyringKey},
        {"item with a space", "sk keyring", 0700, QStringLiteral("invalidKey")},
        {"item with a line feed", kKeyringKey.toUtf8() + '\n', 0700, QStringLiteral("invalidKey")},
        {"item that is not UTF-8", "sk-\xff", 0700, QStringLiteral("invalidKey")},
        {"empty item", QByteArray(""), 0700, QStringLiteral("invalidKey")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(folder()).removeRecursively();
        makeKeyFolder(c.folderMode);
        writeKeyFile(kFileKey.toUtf8());
        FakeSecretStore store;
        store.items.insert(kItem, c.item);
        EXPECT_EQ(outcome(read(store)), c.expected);
    }

    // A store that fails is the answer; the file does not stand in for it.
    QDir(folder()).removeRecursively();
    makeKeyFolder();
    writeKeyFile(kFileKey.toUtf8());
    FakeSecretStore failing;
    failing.failCall = 1;
    EXPECT_EQ(outcome(read(failing)), QStringLiteral("store ") + failing.failure);
}

TEST_F(Credentials, SaveChecksTheKeyThenWritesTheItemAndLeavesTheFileAlone) {
    makeKeyFolder();
    writeKeyFile(kFileKey.toUtf8());
    FakeSecretStore store;
    store.items.insert(kItem, kKeyringKey.toUtf8());
    for (const QString& bad : {QString(), QStringLiteral(" "), QStringLiteral("sk abc"),
                               QStringLiteral("sk\tabc"), QStringLiteral("sk-密钥")}) {
        SCOPED_TRACE(bad.toStdString());
        EXPECT_EQ(outcome(save(store, bad)), QStringLiteral("invalidKey"));
    }
    EXPECT_TRUE(store.calls.isEmpty());
    EXPECT_EQ(store.items.value(kItem), kKeyringKey.toUtf8());

    EXPECT_EQ(outcome(save(store, kSavedKey)), QStringLiteral("none"));
    EXPECT_EQ(store.calls, QStringList{QStringLiteral("write ") + kItem});
    EXPECT_EQ(store.items.value(kItem), kSavedKey.toUtf8());
    EXPECT_EQ(outcome(read(store)), QStringLiteral("key ") + kSavedKey);
    EXPECT_EQ(*FileSystem::readFile(keyFile()), kFileKey.toUtf8());

    store.failCall = store.calls.size() + 1;
    EXPECT_EQ(outcome(save(store, kKeyringKey)), QStringLiteral("store ") + store.failure);
    EXPECT_EQ(store.items.value(kItem), kSavedKey.toUtf8());
}

TEST_F(Credentials, RemoveChecksTheFolderFirstThenDeletesTheItemThenTheFile) {
    // A folder that fails its check deletes nothing, not even the keyring item.
    for (const mode_t mode : {mode_t(0755), mode_t(0750)}) {
        SCOPED_TRACE(mode);
        QDir(folder()).removeRecursively();
        makeKeyFolder(mode);
        writeKeyFile(kFileKey.toUtf8());
        FakeSecretStore store;
        store.items.insert(kItem, kKeyringKey.toUtf8());
        EXPECT_EQ(outcome(remove(store)), QStringLiteral("permissions"));
        EXPECT_TRUE(store.calls.isEmpty());
        EXPECT_TRUE(store.items.contains(kItem));
        EXPECT_TRUE(QFileInfo::exists(keyFile()));
    }
    QDir(folder()).removeRecursively();
    const QString real = m_dir.path() + QStringLiteral("/real");
    test::makeFolder(real);
    ASSERT_TRUE(QFile::link(real, folder()));
    FakeSecretStore linked;
    linked.items.insert(kItem, kKeyringKey.toUtf8());
    EXPECT_EQ(outcome(remove(linked)), QStringLiteral("permissions"));
    EXPECT_TRUE(linked.items.contains(kItem));
    QFile::remove(folder());

    // The item goes first, while the file is still there; then the file.
    makeKeyFolder();
    writeKeyFile(kFileKey.toUtf8());
    FakeSecretStore store;
    store.items.insert(kItem, kKeyringKey.toUtf8());
    QStringList seen;
    store.onRequest = [&](const QString& call) {
        seen << call + (QFileInfo::exists(keyFile()) ? QStringLiteral(" (file there)")
                                                     : QStringLiteral(" (no file)"));
    };
    EXPECT_EQ(outcome(remove(store)), QStringLiteral("none"));
    EXPECT_EQ(seen, QStringList{QStringLiteral("remove ") + kItem + QStringLiteral(" (file there)")});
    EXPECT_FALSE(store.items.contains(kItem));
    EXPECT_FALSE(QFileInfo::exists(keyFile()));
    EXPECT_EQ(outcome(read(store)), QStringLiteral("none"));

    // Nothing stored, or no folder at all: no failure.
    EXPECT_EQ(outcome(remove(store)), QStringLiteral("none"));
    QDir(folder()).removeRecursively();
    EXPECT_EQ(outcome(remove(store)), QStringLiteral("none"));

    // A failed keyring deletion leaves the file it had not reached.
    makeKeyFolder();
    writeKeyFile(kFileKey.toUtf8());
    store.items.insert(kItem, kKeyringKey.toUtf8());
    store.failCall = store.calls.size() + 1;
    EXPECT_EQ(outcome(remove(store)), QStringLiteral("store ") + store.failure);
    EXPECT_TRUE(QFileInfo::exists(keyFile()));
    EXPECT_EQ(outcome(read(store)), QStringLiteral("key ") + kKeyringKey);
}

TEST_F(Credentials, RemoveUnlinksALinkNamedLikeTheKeyFileAndNeverItsTarget) {
    makeKeyFolder();
    const QString target = m_dir.path() + QStringLiteral("/target");
    test::writeFile(target, kFileKey.toUtf8());
    ASSERT_TRUE(QFile::link(target, keyFile()));
    FakeSecretStore store;
    EXPECT_EQ(outcome(remove(store)), QStringLiteral("none"));
    EXPECT_FALSE(FileSystem::lstat(keyFile()).has_value());
    EXPECT_EQ(*FileSystem::readFile(target), kFileKey.toUtf8());
}

TEST_F(Credentials, AFolderSwappedForALinkAfterItsCheckRedirectsNothing) {
    // The checked folder holds no key; the one the link leads to does.
    const QString planted = m_dir.path() + QStringLiteral("/planted");
    const QString moved = m_dir.path() + QStringLiteral("/checked");
    test::makeFolder(planted);
    ::chmod(QFile::encodeName(planted).constData(), 0700);
    test::writeFile(planted + QStringLiteral("/deepseek-api-key"), kFileKey.toUtf8());
    ::chmod(QFile::encodeName(planted + QStringLiteral("/deepseek-api-key")).constData(), 0600);
    makeKeyFolder();
    DeepSeekCredentials swapping = credentials();
    int swaps = 0;
    swapping.beforeKeyFile = [&] {
        ++swaps;
        ASSERT_TRUE(QDir().rename(folder(), moved));
        ASSERT_TRUE(QFile::link(planted, folder()));
    };
    FakeSecretStore store;
    EXPECT_EQ(outcome(read(store, swapping)), QStringLiteral("none"));
    EXPECT_EQ(swaps, 1);

    // Removing unlinks in the folder that was checked, never in the planted one.
    QFile::remove(folder());
    ASSERT_TRUE(QDir().rename(moved, folder()));
    writeKeyFile(kKeyringKey.toUtf8());
    EXPECT_EQ(outcome(remove(store, swapping)), QStringLiteral("none"));
    EXPECT_EQ(swaps, 2);
    EXPECT_FALSE(QFileInfo::exists(moved + QStringLiteral("/deepseek-api-key")));
    EXPECT_TRUE(QFileInfo::exists(planted + QStringLiteral("/deepseek-api-key")));
}

TEST_F(Credentials, AStoreThatNeverAnswersFailsAfterTheBoundWhileTheWindowGoesOn) {
    FakeSecretStore store;
    store.hold = true;
    DeepSeekCredentials bounded = credentials();
    bounded.keyringTimeout = std::chrono::milliseconds(300);
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(10);
    for (const char* job : {"read", "save", "remove"}) {
        SCOPED_TRACE(job);
        ticks = 0;
        const Result result = await([&](QObject* r, DeepSeekCredentials::Done d) {
            if (qstrcmp(job, "read") == 0) {
                bounded.read(store, r, std::move(d));
            } else if (qstrcmp(job, "save") == 0) {
                bounded.save(store, kSavedKey, r, std::move(d));
            } else {
                bounded.remove(store, r, std::move(d));
            }
        });
        EXPECT_EQ(outcome(result), QStringLiteral("store 系统密钥环没有响应。"));
        EXPECT_GT(ticks, 0);
    }
    // The answers that come after all reach nobody: each job answered once, when its bound ran out.
    EXPECT_EQ(store.held(), 3);
    store.hold = false;
    store.release();
    std::optional<Result> later;
    credentials().read(store, &m_receiver, [&](const Result& r) { later = r; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return later.has_value(); }, 20000));
    EXPECT_EQ(store.calls, (QStringList{QStringLiteral("read ") + kItem, QStringLiteral("write ") + kItem,
                                        QStringLiteral("remove ") + kItem, QStringLiteral("read ") + kItem}));
}

TEST_F(Credentials, AJobWhoseReceiverWentAwayDropsItsAnswer) {
    FakeSecretStore store;
    store.items.insert(kItem, kKeyringKey.toUtf8());
    store.hold = true;
    bool gone = false;
    auto receiver = std::make_unique<QObject>();
    credentials().read(store, receiver.get(), [&](const Result&) { gone = true; });
    std::optional<Result> kept;
    credentials().read(store, &m_receiver, [&](const Result& r) { kept = r; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return store.held() == 2; }, 20000));
    receiver.reset();
    store.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return kept.has_value(); }, 20000));
    EXPECT_EQ(outcome(*kept), QStringLiteral("key ") + kKeyringKey);
    EXPECT_FALSE(gone);
}

} // namespace
} // namespace veldmark
