// The operation journal on real folders: records written durably before the change, states read from the disk
// for both kinds of record, refusals of folders and records that are not the user's own, and round trips of a
// real start-up file edit and a real staging.
#include "engine/history/OperationJournal.h"

#include "engine/core/FileSystem.h"
#include "engine/core/Json.h"
#include "platform/FreedesktopTrash.h"
#include "support/ShellFixtures.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace veldmark {
namespace {

using ShellDiagnostics::Shell;
using State = OperationJournal::State;

// Another owner for the journal folder, as no test running as root could arrange otherwise.
class ForeignOwnerSystem : public JournalSystem {
public:
    int fileStatus(int fd, struct stat* status) override {
        const int result = JournalSystem::fileStatus(fd, status);
        if (result == 0 && S_ISDIR(status->st_mode))
            status->st_uid = ::geteuid() + 1;
        return result;
    }
};

// Writes at most 16 bytes a call, and fails the `failAt`-th call of `failing` with EIO.
class FailingSystem : public JournalSystem {
public:
    QByteArray failing;
    int failAt = 0;

    int createFile(int dirFd, const QByteArray& name, mode_t mode) override {
        return fails("createFile") ? -1 : JournalSystem::createFile(dirFd, name, mode);
    }
    ssize_t write(int fd, const void* buffer, size_t size) override {
        return fails("write") ? -1 : JournalSystem::write(fd, buffer, std::min<size_t>(size, 16));
    }
    int sync(int fd) override { return fails("sync") ? -1 : JournalSystem::sync(fd); }
    int close(int fd) override {
        if (fails("close")) {
            JournalSystem::close(fd);
            errno = EIO;
            return -1;
        }
        return JournalSystem::close(fd);
    }
    int renameExclusive(int dirFd, const QByteArray& from, const QByteArray& to) override {
        return fails("renameExclusive") ? -1 : JournalSystem::renameExclusive(dirFd, from, to);
    }
    int makeDirectory(int dirFd, const QByteArray& name, mode_t mode) override {
        return fails("makeDirectory") ? -1 : JournalSystem::makeDirectory(dirFd, name, mode);
    }

private:
    QHash<QByteArray, int> m_calls;
    bool fails(const char* call) {
        if (failing != call || ++m_calls[failing] != failAt)
            return false;
        errno = EIO;
        return true;
    }
};

// Writes down the calls that make a record and the first call of the change after it.
class RecordingSystem : public JournalSystem {
public:
    QStringList calls;
    QString journal;

    int openDirectory(int dirFd, const QByteArray& name) override {
        const int fd = JournalSystem::openDirectory(dirFd, name);
        if (FileSystem::decode(name) == journal)
            m_folder = fd;
        note(QStringLiteral("open ") + FileSystem::decode(name));
        return fd;
    }
    int createFile(int dirFd, const QByteArray& name, mode_t mode) override {
        const int fd = JournalSystem::createFile(dirFd, name, mode);
        const bool journals = name.startsWith('.') && !name.startsWith(".veldmark-");
        if (journals)
            m_temporary = fd;
        note(journals ? QStringLiteral("create temporary") : QStringLiteral("create"));
        return fd;
    }
    ssize_t write(int fd, const void* buffer, size_t size) override {
        note(fd == m_temporary ? QStringLiteral("write temporary") : QStringLiteral("write"));
        return JournalSystem::write(fd, buffer, size);
    }
    int sync(int fd) override {
        note(fd == m_temporary ? QStringLiteral("sync temporary")
             : fd == m_folder  ? QStringLiteral("sync journal")
                               : QStringLiteral("sync"));
        return JournalSystem::sync(fd);
    }
    int close(int fd) override {
        note(fd == m_temporary ? QStringLiteral("close temporary") : QStringLiteral("close"));
        if (fd == m_temporary)
            m_temporary = -1; // the number is free for the next file
        return JournalSystem::close(fd);
    }
    int renameExclusive(int dirFd, const QByteArray& from, const QByteArray& to) override {
        note(to.endsWith(".json") ? QStringLiteral("rename temporary to record") : QStringLiteral("rename"));
        return JournalSystem::renameExclusive(dirFd, from, to);
    }
    int nameStatus(int dirFd, const QByteArray& name, struct stat* status) override {
        note(QStringLiteral("status ") + FileSystem::decode(name).section(QLatin1Char('/'), -1));
        return JournalSystem::nameStatus(dirFd, name, status);
    }

private:
    int m_folder = -1;
    int m_temporary = -1;
    void note(const QString& call) {
        // Repeated writes of one buffer read as one.
        if (calls.isEmpty() || calls.last() != call || !call.startsWith(QLatin1String("write")))
            calls << call;
    }
};

class OperationJournalTest : public ::testing::Test {
public: // the cases' lambdas arrange through the fixture
    test::ShellFixtureHome machine;
    FreedesktopTrash trash{machine.home() + QStringLiteral("/.local/share")};
    QString folder = machine.home() + QStringLiteral("/.local/share/Veldmark/.operation-history");
    OperationJournal journal{folder};
    QString project = machine.home() + QStringLiteral("/app");

    QString at(const QString& name) const { return project + QLatin1Char('/') + name; }
    void npmProject() const {
        test::writeFile(at(QStringLiteral("package.json")), R"({"engines":{"node":"20"}})");
        test::writeFile(at(QStringLiteral("package-lock.json")), R"({"lockfileVersion":3})");
        test::writeFile(at(QStringLiteral("node_modules/left-pad/index.js")), "module.exports = 1;\n");
    }
    DependencyStaging staging() const { return DependencyStaging(project, QStringLiteral("node_modules")); }

    ManagedVariableEdit zshEdit() const {
        machine.writeUserFile(Shell::zsh, QStringLiteral(".zshrc"), "export A=1\n");
        return ManagedVariableEdit::plan(machine.directory(Shell::zsh), QStringLiteral("EDITOR"),
                                         QStringLiteral("vim"), Shell::zsh, std::nullopt, false);
    }
    std::optional<QByteArray> bytes(const QString& path) const {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return file.readAll();
    }
    QStringList names() const {
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }
    mode_t mode(const QString& path) const { return FileSystem::lstatOrThrow(path).st_mode & 07777; }
    void chmod(const QString& path, mode_t mode) const {
        ASSERT_EQ(::chmod(FileSystem::encode(path).constData(), mode), 0);
    }
    void link(const QString& target, const QString& path) const {
        ASSERT_EQ(::symlink(FileSystem::encode(target).constData(), FileSystem::encode(path).constData()), 0);
    }

    static int fileErrorOf(const std::function<void()>& call) {
        try {
            call();
        } catch (const FileError& error) {
            return error.code();
        }
        ADD_FAILURE() << "expected FileError";
        return 0;
    }
};

TEST_F(OperationJournalTest, AShellEditIsJournalledAppliedAndRestored) {
    const ManagedVariableEdit edit = zshEdit();
    EXPECT_FALSE(QFile::exists(folder));
    const OperationJournal::Record record = journal.remember(edit);
    EXPECT_EQ(record.title, QStringLiteral("环境变量 · EDITOR"));
    EXPECT_EQ(record.target, edit.file);
    EXPECT_EQ(record.dependency, std::nullopt);
    EXPECT_EQ(record.identity, std::nullopt);
    // The folder is made private and the record is the user's alone.
    EXPECT_EQ(mode(folder), 0700u);
    const QString file = folder + QLatin1Char('/') + Json::uuidText(record.id) + QStringLiteral(".json");
    EXPECT_EQ(names(), QStringList{Json::uuidText(record.id) + QStringLiteral(".json")});
    EXPECT_EQ(mode(file), 0600u);
    const QJsonObject stored = Json::parseObject(*bytes(file));
    EXPECT_EQ(stored.value(QStringLiteral("edit")).toObject(), toJson(edit));
    EXPECT_EQ(stored.value(QStringLiteral("target")).toString(), Json::fileUrlText(edit.file));
    EXPECT_EQ(journal.records(), QList<OperationJournal::Record>{record});

    EXPECT_EQ(journal.state(record), State::restored);
    EXPECT_EQ(fileErrorOf([&] { journal.restore(record, trash); }), FileError::WriteFileExists);
    EXPECT_EQ(bytes(edit.file), edit.original);

    edit.apply();
    EXPECT_EQ(journal.state(record), State::ready);
    journal.restore(record, trash);
    EXPECT_EQ(bytes(edit.file), edit.original);
    EXPECT_EQ(journal.state(record), State::restored);
    EXPECT_EQ(journal.records().size(), 1);
}

TEST_F(OperationJournalTest, ShellRecordStatesFollowTheStartUpFile) {
    const ManagedVariableEdit edit = zshEdit();
    const OperationJournal::Record record = journal.remember(edit);
    edit.apply();
    test::writeFile(edit.file, *edit.original + "export B=2\n");
    EXPECT_EQ(journal.state(record), State::conflict);
    EXPECT_EQ(fileErrorOf([&] { journal.restore(record, trash); }), FileError::WriteFileExists);
    EXPECT_EQ(bytes(edit.file), *edit.original + "export B=2\n");

    // An alias that created its file: undone by moving the file to the Trash.
    const ManagedVariableEdit alias =
        ManagedVariableEdit::plan(machine.directory(Shell::bash), QStringLiteral("ll"),
                                  QStringLiteral("ls -la"), Shell::bash, std::nullopt, true);
    ASSERT_EQ(alias.original, std::nullopt);
    const OperationJournal::Record created = journal.remember(alias);
    EXPECT_EQ(created.title, QStringLiteral("别名 · ll"));
    EXPECT_EQ(journal.state(created), State::restored);
    alias.apply();
    EXPECT_EQ(journal.state(created), State::ready);
    journal.restore(created, trash);
    EXPECT_FALSE(QFile::exists(alias.file));
    EXPECT_EQ(journal.state(created), State::restored);
    EXPECT_EQ(QDir(machine.home() + QStringLiteral("/.local/share/Trash/files"))
                  .entryList(QDir::Files | QDir::Hidden)
                  .size(),
              1);
}

TEST_F(OperationJournalTest, AStagingIsJournalledStagedAndRestored) {
    npmProject();
    const DependencyStaging preview = staging();
    const QString identity = *journal.identity(preview.source());
    const OperationJournal::Record record = journal.remember(preview);
    EXPECT_EQ(record.title, QStringLiteral("暂存依赖 · node_modules"));
    EXPECT_EQ(record.target, preview.source());
    EXPECT_EQ(record.dependency, QStringLiteral("node_modules"));
    EXPECT_EQ(record.identity, identity);
    EXPECT_EQ(record.edit, std::nullopt);
    EXPECT_EQ(journal.records(), QList<OperationJournal::Record>{record});

    EXPECT_EQ(journal.state(record), State::restored);
    preview.stage();
    EXPECT_EQ(journal.state(record), State::ready);
    journal.restore(record, trash);
    EXPECT_TRUE(QFile::exists(at(QStringLiteral("node_modules/left-pad/index.js"))));
    EXPECT_FALSE(preview.isStaged());
    EXPECT_EQ(journal.state(record), State::restored);
    EXPECT_EQ(journal.identity(preview.source()), identity);
}

TEST_F(OperationJournalTest, StagingStatesFollowTheTable) {
    npmProject();
    const QString source = at(QStringLiteral("node_modules"));
    const QString staged = at(QStringLiteral(".veldmark-staged-node_modules"));
    const auto move = [](const QString& from, const QString& to) { ASSERT_TRUE(QDir().rename(from, to)); };
    struct Case {
        const char* name;
        bool recordsIdentity;
        std::function<void()> arrange; // from the folder at its place, identity taken
        State state;
    };
    const QList<Case> cases{
        {"folder and staged copy both there", true, [&] { test::makeFolder(staged); }, State::conflict},
        {"journalled, not yet staged", true, [] {}, State::restored},
        {"a new folder of the same name at its place", true,
         [&] {
             move(source, at(QStringLiteral("old")));
             test::makeFolder(source);
         },
         State::conflict},
        {"staged", true, [&] { move(source, staged); }, State::ready},
        {"another folder under the staged name", true,
         [&] {
             move(source, at(QStringLiteral("old")));
             test::makeFolder(staged);
         },
         State::conflict},
        {"neither there, no identity recorded", false, [&] { move(source, at(QStringLiteral("old"))); },
         State::restored},
        {"neither there, identity recorded", true, [&] { move(source, at(QStringLiteral("old"))); },
         State::conflict},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(project).removeRecursively();
        npmProject();
        OperationJournal::Record record{QUuid::createUuid(),
                                        Date::now(),
                                        source,
                                        QStringLiteral("暂存依赖 · node_modules"),
                                        std::nullopt,
                                        QStringLiteral("node_modules"),
                                        std::nullopt};
        if (c.recordsIdentity)
            record.identity = journal.identity(source);
        c.arrange();
        EXPECT_EQ(journal.state(record), c.state);
        if (c.state != State::ready) {
            const QStringList before =
                QDir(project).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
            EXPECT_EQ(fileErrorOf([&] { journal.restore(record, trash); }), FileError::WriteFileExists);
            EXPECT_EQ(QDir(project).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                      before);
        }
    }
    // A record of neither kind.
    const OperationJournal::Record neither{QUuid::createUuid(), Date::now(),  source,
                                           QStringLiteral("?"), std::nullopt, std::nullopt,
                                           std::nullopt};
    EXPECT_EQ(fileErrorOf([&] { journal.state(neither); }), FileError::ReadCorruptFile);
}

TEST_F(OperationJournalTest, StagingAMissingFolderWritesNothing) {
    npmProject();
    const DependencyStaging preview = staging();
    QDir(preview.source()).removeRecursively();
    EXPECT_EQ(fileErrorOf([&] { journal.remember(preview); }), FileError::NoSuchFile);
    EXPECT_FALSE(QFile::exists(folder));
}

TEST_F(OperationJournalTest, AMissingFolderListsEmptyAndIsNotCreated) {
    EXPECT_EQ(journal.records(), QList<OperationJournal::Record>());
    EXPECT_FALSE(QFile::exists(folder));
    EXPECT_FALSE(QFile::exists(FileSystem::parentPath(folder)));
}

TEST_F(OperationJournalTest, FoldersThatAreNotTheUsersOwnAreRefused) {
    const ManagedVariableEdit edit = zshEdit();
    const QString elsewhere = machine.home() + QStringLiteral("/elsewhere");
    struct Case {
        const char* name;
        std::function<void()> arrange;
        JournalSystem* system;
    };
    ForeignOwnerSystem foreign;
    const QList<Case> cases{
        {"mode 0755", [&] { chmod(folder, 0755); }, &JournalSystem::posix()},
        {"group may read", [&] { chmod(folder, 0740); }, &JournalSystem::posix()},
        {"another owner", [] {}, &foreign},
        {"a link to a private folder",
         [&] {
             QDir(folder).removeRecursively();
             test::makeFolder(elsewhere);
             chmod(elsewhere, 0700);
             link(elsewhere, folder);
         },
         &JournalSystem::posix()},
        {"a file",
         [&] {
             QDir(folder).removeRecursively();
             test::writeFile(folder, "x");
         },
         &JournalSystem::posix()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(folder);
        QDir(folder).removeRecursively();
        QDir(elsewhere).removeRecursively();
        test::makeFolder(folder);
        chmod(folder, 0700);
        c.arrange();
        const OperationJournal refusing(folder, *c.system);
        EXPECT_EQ(fileErrorOf([&] { refusing.records(); }), FileError::ReadNoPermission);
        EXPECT_EQ(fileErrorOf([&] { refusing.remember(edit); }), FileError::ReadNoPermission);
        EXPECT_EQ(QDir(elsewhere).entryList(QDir::Files | QDir::Hidden), QStringList());
    }
}

TEST_F(OperationJournalTest, OneRecordThatIsNotAPrivateRecordFailsTheListing) {
    const OperationJournal::Record good = journal.remember(zshEdit());
    const QString bad = folder + QStringLiteral("/00000000-0000-0000-0000-000000000001.json");
    const auto privateFile = [&](const QByteArray& data) {
        test::writeFile(bad, data);
        chmod(bad, 0600);
    };
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::function<void(const std::function<void()>&)> expect;
    };
    const auto fileError = [&](int code) {
        return [this, code](const std::function<void()>& call) { EXPECT_EQ(fileErrorOf(call), code); };
    };
    const auto decodingError = [](const std::function<void()>& call) { EXPECT_THROW(call(), DecodingError); };
    const QList<Case> cases{
        {"mode 0644",
         [&] {
             privateFile(Json::compact(toJson(good)));
             chmod(bad, 0644);
         },
         fileError(FileError::ReadNoPermission)},
        {"a link named like a record",
         [&] { link(folder + QLatin1Char('/') + Json::uuidText(good.id) + QStringLiteral(".json"), bad); },
         [](const std::function<void()>& call) {
             try {
                 call();
                 ADD_FAILURE() << "expected SystemError";
             } catch (const SystemError& error) {
                 EXPECT_EQ(error.errnum(), ELOOP);
             }
         }},
        {"32 MiB and one byte",
         [&] {
             privateFile({});
             ASSERT_EQ(::truncate(FileSystem::encode(bad).constData(), OperationJournal::kRecordLimit + 1),
                       0);
         },
         fileError(FileError::ReadNoPermission)},
        {"a folder named like a record",
         [&] { ASSERT_TRUE(QDir().mkdir(bad, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)); },
         fileError(FileError::ReadNoPermission)},
        {"300 nested arrays", [&] { privateFile(QByteArray(300, '[') + QByteArray(300, ']')); },
         decodingError},
        {"an empty file", [&] { privateFile({}); }, decodingError},
        {"no title",
         [&] {
             privateFile(R"({"id":"00000000-0000-0000-0000-000000000001","date":1,"target":"file:///x"})");
         },
         decodingError},
        {"a malformed edit",
         [&] {
             QJsonObject object = toJson(good);
             object.insert(QStringLiteral("edit"), QJsonObject{{QStringLiteral("name"), 1}});
             privateFile(Json::compact(object));
         },
         decodingError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(bad);
        QDir(bad).removeRecursively();
        c.arrange();
        c.expect([&] { journal.records(); });
    }
    // Crash temporaries and other names are not records.
    QFile::remove(bad);
    QDir(bad).removeRecursively();
    test::writeFile(folder + QStringLiteral("/.00000000-0000-0000-0000-000000000002"), "{\"partial");
    test::writeFile(folder + QStringLiteral("/notes.txt"), "x");
    EXPECT_EQ(journal.records(), QList<OperationJournal::Record>{good});
}

TEST_F(OperationJournalTest, ALongJournalIsReadWholeAndItsFirstFailureInNameOrderIsThrown) {
    const OperationJournal::Record model = journal.remember(zshEdit());
    ASSERT_TRUE(
        QFile::remove(folder + QLatin1Char('/') + Json::uuidText(model.id) + QStringLiteral(".json")));
    QList<OperationJournal::Record> made;
    const auto nameOf = [&](int i) {
        return folder + QStringLiteral("/00000000-0000-0000-0000-%1.json").arg(i, 12, 10, QLatin1Char('0'));
    };
    for (int i = 0; i < 600; ++i) {
        OperationJournal::Record record = model;
        record.id = QUuid(QStringLiteral("00000000-0000-0000-0000-%1").arg(i, 12, 10, QLatin1Char('0')));
        record.date = Date{1000.0 + i};
        test::writeFile(nameOf(i), Json::compact(toJson(record)));
        chmod(nameOf(i), 0600);
        made.prepend(record);
    }
    EXPECT_EQ(journal.records(), made);

    // A record that does not decode, and after it in name order one that cannot be read.
    test::writeFile(nameOf(400), "{\"id\":");
    chmod(nameOf(400), 0600);
    chmod(nameOf(500), 0644);
    EXPECT_THROW(journal.records(), DecodingError);
    chmod(nameOf(400), 0644);
    chmod(nameOf(500), 0600);
    test::writeFile(nameOf(500), "{}");
    EXPECT_EQ(fileErrorOf([&] { journal.records(); }), FileError::ReadNoPermission);
}

TEST_F(OperationJournalTest, RecordsComeNewestFirst) {
    const ManagedVariableEdit edit = zshEdit();
    QList<OperationJournal::Record> made;
    for (int i = 0; i < 3; ++i)
        made << journal.remember(edit);
    // Dates set apart by hand: records made in one tick may share a date.
    for (int i = 0; i < 3; ++i) {
        made[i].date = Date{1000.0 + i};
        const QString file = folder + QLatin1Char('/') + Json::uuidText(made[i].id) + QStringLiteral(".json");
        QFile::remove(file);
        test::writeFile(file, Json::compact(toJson(made[i])));
        chmod(file, 0600);
    }
    EXPECT_EQ(journal.records(), (QList<OperationJournal::Record>{made[2], made[1], made[0]}));
}

TEST_F(OperationJournalTest, TheRecordIsDurableBeforeTheChangeBegins) {
    RecordingSystem system;
    system.journal = folder;
    test::makeFolder(folder);
    chmod(folder, 0700);
    const OperationJournal recorded(folder, system);
    const ManagedVariableEdit edit = zshEdit();
    recorded.remember(edit);
    edit.apply(system);
    // Once the record is named, the journal looks at it to clear what crashed saves left; that changes nothing
    // of the order here.
    const auto withoutRecordStatus = [&system] {
        system.calls.removeIf([](const QString& call) {
            return call.startsWith(QStringLiteral("status ")) && call.endsWith(QStringLiteral(".json"));
        });
    };
    withoutRecordStatus();
    // The edit walks to its folder from the root.
    const QString folderOfEdit = QStringLiteral("open /");
    const qsizetype begins = system.calls.indexOf(folderOfEdit);
    ASSERT_GT(begins, 0) << system.calls.join(QStringLiteral("\n")).toStdString();
    EXPECT_EQ(system.calls.mid(begins - 6, 7),
              (QStringList{QStringLiteral("create temporary"), QStringLiteral("write temporary"),
                           QStringLiteral("sync temporary"), QStringLiteral("close temporary"),
                           QStringLiteral("rename temporary to record"), QStringLiteral("sync journal"),
                           folderOfEdit}))
        << system.calls.join(QStringLiteral("\n")).toStdString();

    // A staging: the same record, then the project folder held after a walk from the root, the check and
    // the rename.
    npmProject();
    system.calls.clear();
    const DependencyStaging preview = staging();
    recorded.remember(preview);
    preview.stage(system);
    withoutRecordStatus();
    QStringList expected{QStringLiteral("create temporary"),           QStringLiteral("write temporary"),
                         QStringLiteral("sync temporary"),             QStringLiteral("close temporary"),
                         QStringLiteral("rename temporary to record"), QStringLiteral("sync journal"),
                         QStringLiteral("open /")};
    for (const QString& component : preview.project().split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        expected.append(QStringLiteral("open ") + component);
    }
    expected << QStringLiteral("status node_modules") << QStringLiteral("rename")
             << QStringLiteral("status .veldmark-staged-node_modules");
    EXPECT_EQ(system.calls.mid(system.calls.indexOf(QStringLiteral("create temporary"))), expected)
        << system.calls.join(QStringLiteral("\n")).toStdString();
}

TEST_F(OperationJournalTest, AFailingStepThrowsAndLeavesNoRecord) {
    const ManagedVariableEdit edit = zshEdit();
    struct Case {
        const char* name;
        const char* call;
        bool folderExists;
    };
    const QList<Case> cases{
        {"creating the temporary", "createFile", true},
        {"the first write", "write", true},
        {"syncing the temporary", "sync", true},
        {"closing the temporary", "close", true},
        {"the exclusive rename", "renameExclusive", true},
        {"syncing the folder", "sync", true},
        {"making the folder", "makeDirectory", false},
        {"syncing the parent of a new folder", "sync", false},
    };
    int syncs = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(folder).removeRecursively();
        if (c.folderExists) {
            test::makeFolder(folder);
            chmod(folder, 0700);
        }
        FailingSystem system;
        system.failing = c.call;
        // The temporary's sync comes first, then the folder's; a new folder's parent is synced before both.
        system.failAt = QByteArray(c.call) == "sync" ? (c.folderExists ? ++syncs : 1) : 1;
        EXPECT_THROW(OperationJournal(folder, system).remember(edit), Error);
        EXPECT_EQ(names(), QStringList());
    }
    // A write cut short at every point.
    test::makeFolder(folder);
    chmod(folder, 0700);
    for (int n = 1;; ++n) {
        SCOPED_TRACE(n);
        FailingSystem system;
        system.failing = "write";
        system.failAt = n;
        try {
            OperationJournal(folder, system).remember(edit);
        } catch (const SystemError& error) {
            EXPECT_EQ(error.errnum(), EIO);
            EXPECT_EQ(names(), QStringList());
            continue;
        }
        EXPECT_GT(n, 10); // 16 bytes a write: a record takes many
        EXPECT_EQ(journal.records().size(), 1);
        break;
    }
}

} // namespace
} // namespace veldmark
