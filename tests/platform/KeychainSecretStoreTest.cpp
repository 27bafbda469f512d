// The desktop's secret store through libsecret against a real gnome-keyring-daemon, started unlocked on a
// private session bus of the test's own (never the user's keyring), and a session without any secret service.
// The store runs in a child (secret_store_probe) whose session bus is that private one.
#include "platform/KeychainSecretStore.h"
#include "engine/core/FileSystem.h"
#include "support/PrivateSessionBus.h"
#include "support/TestSupport.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDirIterator>
#include <QProcess>
#include <QTest>
#include <sys/stat.h>

namespace veldmark {
namespace {

const QString kFirst = QStringLiteral("sk-first-1a2b");
const QString kSecond = QStringLiteral("sk-second-3c4d");

class SecretService : public test::TemporaryHome {
protected:
    void SetUp() override {
        TemporaryHome::SetUp();
        test::makeFolder(path(QStringLiteral("run")));
        ASSERT_EQ(::chmod(QFile::encodeName(path(QStringLiteral("run"))).constData(), 0700), 0);
        m_bus.start(path());
    }

    void TearDown() override {
        if (m_keyring.state() != QProcess::NotRunning) {
            m_keyring.terminate();
            if (!m_keyring.waitForFinished(10000)) {
                m_keyring.kill();
                m_keyring.waitForFinished(10000);
            }
        }
        TemporaryHome::TearDown();
    }

    // The session the keyring and the probe live in: the private bus, a runtime folder of the test's, no
    // display and no desktop named (a plain desktop session).
    QProcessEnvironment session(const QString& busAddress) const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XDG_CURRENT_DESKTOP", "XDG_SESSION_DESKTOP",
                                 "DESKTOP_SESSION", "KDE_FULL_SESSION", "KDE_SESSION_VERSION"}) {
            environment.remove(QString::fromLatin1(name));
        }
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), path(QStringLiteral("run")));
        return environment;
    }

    // Starts gnome-keyring-daemon unlocked with a login keyring of its own under the temporary home, and
    // waits until that keyring is the default collection. A daemon that cannot start fails the test.
    void startKeyring() {
        m_keyring.setProcessEnvironment(session(m_bus.address()));
        m_keyring.setStandardOutputFile(path(QStringLiteral("keyring.log")));
        m_keyring.setStandardErrorFile(path(QStringLiteral("keyring.log")), QIODevice::Append);
        m_keyring.start(QStringLiteral("gnome-keyring-daemon"),
                        {QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                         QStringLiteral("--components=secrets")});
        ASSERT_TRUE(m_keyring.waitForStarted(10000))
            << "gnome-keyring-daemon is missing (scripts/setup-debian)";
        m_keyring.write("veldmark-test-password");
        m_keyring.closeWriteChannel();
        QDBusConnection watch = m_bus.connect(QStringLiteral("keychain-test-watch"));
        ASSERT_TRUE(watch.isConnected());
        const bool ready = QTest::qWaitFor(
            [&] {
                if (m_keyring.state() == QProcess::NotRunning) {
                    return true;
                }
                QDBusMessage alias = QDBusMessage::createMethodCall(
                    QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
                    QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("ReadAlias"));
                alias << QStringLiteral("default");
                const QDBusMessage reply = watch.call(alias);
                return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
                       reply.arguments().first().value<QDBusObjectPath>().path() != QLatin1String("/");
            },
            60000);
        ASSERT_EQ(m_keyring.state(), QProcess::Running)
            << "gnome-keyring-daemon ended: " << keyringLog().toStdString();
        ASSERT_TRUE(ready) << "gnome-keyring-daemon never offered its login keyring: "
                           << keyringLog().toStdString();
    }

    QString keyringLog() const {
        return QString::fromUtf8(
            FileSystem::readFile(path(QStringLiteral("keyring.log"))).value_or(QByteArray()));
    }

    struct Run {
        QStringList lines;
        QString errors;
    };
    // Runs the probe with `requests` in the session on `busAddress`.
    Run probe(const QStringList& requests, const QString& busAddress) {
        QProcess child;
        child.setProcessEnvironment(session(busAddress));
        child.start(QStringLiteral(VELDMARK_SECRET_STORE_PROBE),
                    QStringList{QStringLiteral("Veldmark")} + requests);
        EXPECT_TRUE(child.waitForFinished(180000)) << "the probe did not finish";
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(child.exitCode(), 0);
        Run run{QString::fromUtf8(child.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts),
                QString::fromUtf8(child.readAllStandardError())};
        m_logs << run.errors;
        return run;
    }

    // Runs secret-tool in the private session; `secret` goes to its input.
    Run secretTool(const QStringList& arguments, const QByteArray& secret = {}) {
        QProcess child;
        child.setProcessEnvironment(session(m_bus.address()));
        child.start(QStringLiteral("secret-tool"), arguments);
        EXPECT_TRUE(child.waitForStarted(10000)) << "secret-tool is missing (scripts/setup-debian)";
        child.write(secret);
        child.closeWriteChannel();
        EXPECT_TRUE(child.waitForFinished(60000));
        Run run{QString::fromUtf8(child.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts),
                QString::fromUtf8(child.readAllStandardError())};
        m_logs << run.errors;
        return run;
    }

    // Every file under the temporary home, as paths relative to it.
    QStringList filesInHome() const {
        QStringList files;
        QDirIterator it(path(QStringLiteral("home")), QDir::Files | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            files << it.next().mid(path(QStringLiteral("home")).size() + 1);
        }
        files.sort();
        return files;
    }

    test::PrivateSessionBus m_bus;
    QProcess m_keyring;
    QStringList m_logs;
};

TEST_F(SecretService, AnItemIsWrittenReadReplacedAndRemovedInThePrivateKeyring) {
    startKeyring();
    ASSERT_FALSE(HasFatalFailure());

    const Run first =
        probe({QStringLiteral("read"), QStringLiteral("remove"), QStringLiteral("write=") + kFirst,
               QStringLiteral("read"), QStringLiteral("write=") + kSecond, QStringLiteral("read")},
              m_bus.address());
    EXPECT_EQ(first.lines, (QStringList{QStringLiteral("read: none"), QStringLiteral("remove: ok"),
                                        QStringLiteral("write: ok"), QStringLiteral("read: ") + kFirst,
                                        QStringLiteral("write: ok"), QStringLiteral("read: ") + kSecond}))
        << first.errors.toStdString();

    // The item lives in the keyring, not in the process that wrote it.
    const Run second = probe(
        {QStringLiteral("read"), QStringLiteral("remove"), QStringLiteral("read"), QStringLiteral("remove")},
        m_bus.address());
    EXPECT_EQ(second.lines, (QStringList{QStringLiteral("read: ") + kSecond, QStringLiteral("remove: ok"),
                                         QStringLiteral("read: none"), QStringLiteral("remove: ok")}))
        << second.errors.toStdString();

    // Only the keyring's own files came into being, and none holds a key in the clear; no log line names one.
    for (const QString& file : filesInHome()) {
        SCOPED_TRACE(file.toStdString());
        EXPECT_TRUE(file.startsWith(QLatin1String(".local/share/keyrings/")));
        const QByteArray content =
            FileSystem::readFile(path(QStringLiteral("home/") + file)).value_or(QByteArray());
        EXPECT_FALSE(content.contains(kFirst.toUtf8()));
        EXPECT_FALSE(content.contains(kSecond.toUtf8()));
    }
    for (const QString& log : m_logs + QStringList{keyringLog()}) {
        EXPECT_FALSE(log.contains(kFirst)) << log.toStdString();
        EXPECT_FALSE(log.contains(kSecond)) << log.toStdString();
    }
}

TEST_F(SecretService, ASavedKeyIsTheOneReadWhateverTheKeyringHeldBefore) {
    startKeyring();
    ASSERT_FALSE(HasFatalFailure());
    const QStringList item{QStringLiteral("user"), QStringLiteral("probe-item"), QStringLiteral("server"),
                           QStringLiteral("Veldmark")};
    struct Earlier {
        const char* type;
        QByteArray secret;
    };
    struct Case {
        const char* name;
        QList<Earlier> earlier;
    } cases[] = {
        {"a text item, as secret-tool stores one", {{"plaintext", kFirst.toUtf8()}}},
        {"a base64 item, as an earlier version saved one", {{"base64", kFirst.toUtf8().toBase64()}}},
        {"both at once", {{"base64", kFirst.toUtf8().toBase64()}, {"plaintext", kFirst.toUtf8()}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const Earlier& earlier : c.earlier) {
            secretTool(QStringList{QStringLiteral("store"), QStringLiteral("--label=earlier")} + item +
                           QStringList{QStringLiteral("type"), QString::fromLatin1(earlier.type)},
                       earlier.secret);
        }
        const Run run = probe({QStringLiteral("read"), QStringLiteral("write=") + kSecond, QStringLiteral("read")},
                              m_bus.address());
        EXPECT_EQ(run.lines, (QStringList{QStringLiteral("read: ") + kFirst, QStringLiteral("write: ok"),
                                          QStringLiteral("read: ") + kSecond}))
            << run.errors.toStdString();
        // One item is left, and it holds the key itself.
        EXPECT_EQ(secretTool(QStringList{QStringLiteral("lookup")} + item).lines, QStringList{kSecond});
        const Run search = secretTool(QStringList{QStringLiteral("search"), QStringLiteral("--all")} + item);
        EXPECT_EQ(search.lines.filter(QStringLiteral("secret = ")), QStringList{QStringLiteral("secret = ") + kSecond})
            << search.lines.join(QLatin1Char('\n')).toStdString();

        EXPECT_EQ(probe({QStringLiteral("remove"), QStringLiteral("read")}, m_bus.address()).lines,
                  (QStringList{QStringLiteral("remove: ok"), QStringLiteral("read: none")}));
        EXPECT_TRUE(secretTool(QStringList{QStringLiteral("lookup")} + item).lines.isEmpty());
    }
    for (const QString& log : m_logs + QStringList{keyringLog()}) {
        EXPECT_FALSE(log.contains(kSecond)) << log.toStdString();
    }
}

TEST_F(SecretService, ASessionWithoutASecretServiceAnswersEveryRequestWithTheSentence) {
    const QString failed = QStringLiteral(": failed: ") + KeychainSecretStore::unavailableMessage();
    const QStringList expected{QStringLiteral("read") + failed, QStringLiteral("write") + failed,
                               QStringLiteral("remove") + failed};
    struct Case {
        const char* name;
        QString bus;
    } cases[] = {
        {"a bus with no secret service on it", m_bus.address()},
        {"no bus at all", QStringLiteral("unix:path=") + path(QStringLiteral("run/no-bus"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Run run = probe(
            {QStringLiteral("read"), QStringLiteral("write=") + kFirst, QStringLiteral("remove")}, c.bus);
        EXPECT_EQ(run.lines, expected) << run.errors.toStdString();
        EXPECT_FALSE(run.errors.contains(kFirst)) << run.errors.toStdString();
    }
    // Nothing fell back to a file.
    EXPECT_EQ(filesInHome(), QStringList());
}

} // namespace
} // namespace veldmark
