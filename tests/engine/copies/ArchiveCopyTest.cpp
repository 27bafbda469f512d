// Copy records on real files: the record file, the room check, the proven copy, verifying a copy in place,
// setting the source aside and putting it back, and reconciling what was done by hand.
#include "engine/copies/ArchiveCopy.h"

#include "CopyTestSupport.h"
#include "engine/copies/VerifiedSampleCopy.h"
#include "engine/core/Json.h"

#include <QJsonDocument>
#include <QThread>

#include <future>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace veldmark;
using test::ScriptedCopySystem;
using Call = ScriptedCopySystem::Call;

namespace {

class ArchiveCopyTest : public test::TemporaryHome {
protected:
    void SetUp() override {
        TemporaryHome::SetUp();
        m_sources = test::canonical(path(QStringLiteral("sources")));
        m_destination = test::canonical(path(QStringLiteral("destination")));
        m_records = path(QStringLiteral("data/ArchiveCopies"));
        m_file = m_sources + QStringLiteral("/合同.pdf");
        test::writeFile(m_file, "signed contract");
    }

    ArchiveCopy made() { return ArchiveCopy(m_file, m_destination, m_system); }

    // A record whose copy is made and proven.
    ArchiveCopy copied() {
        ArchiveCopy record = made();
        record.copy(m_records, CancellationToken::none(), m_system);
        return record;
    }

    ArchiveCopy stored(const ArchiveCopy& record) const { return ArchiveCopy::record(record.id, m_records); }

    QString recordFile(const ArchiveCopy& record) const {
        return m_records + QLatin1Char('/') + Json::uuidText(record.id) + QStringLiteral(".json");
    }

    static bool exists(const QString& path) { return FileSystem::lstat(path).has_value(); }

    // Changes the file's status-change time and nothing else.
    static void touch(const QString& path) {
        struct stat status {};
        ASSERT_EQ(::lstat(FileSystem::encode(path).constData(), &status), 0);
        ASSERT_EQ(::chmod(FileSystem::encode(path).constData(), status.st_mode & 07777), 0);
    }

    QString m_sources;
    QString m_destination;
    QString m_records;
    QString m_file;
    ScriptedCopySystem m_system;
};

} // namespace

TEST_F(ArchiveCopyTest, TheRecordFileKeepsItsKeysInOrderAndLargeDeviceNumbersExactly) {
    ArchiveCopy record;
    record.id = QUuid::createUuid();
    record.source = m_sources + QStringLiteral("/年度 报告.pdf");
    record.directory = m_destination;
    record.startedAt = Date{750000000.25};
    record.verifiedAt = Date{750000010.5};
    record.metadataVerifiedAt = record.verifiedAt;
    record.sourceIdentity = ArchiveCopy::Identity{(quint64(1) << 40) + 7, quint64(1) << 63, 1700000000, 999999999};
    record.targetIdentity = ArchiveCopy::Identity{2049, 12, 1, 0};
    record.sourceStaged = false;
    const QByteArray text = encodeArchiveCopy(record);
    const QList<QByteArray> keys = {"\"id\"", "\"source\"", "\"directory\"", "\"startedAt\"", "\"verifiedAt\"",
                                    "\"metadataVerifiedAt\"", "\"sourceIdentity\"", "\"targetIdentity\"",
                                    "\"sourceStaged\""};
    qsizetype at = -1;
    for (const QByteArray& key : keys) {
        const qsizetype next = text.indexOf(key);
        EXPECT_GT(next, at) << key.toStdString();
        at = next;
    }
    EXPECT_TRUE(text.contains("\"directory\":\"" + Json::fileUrlText(m_destination).toUtf8() + "/\""));
    EXPECT_TRUE(text.contains("\"source\":\"file://"));
    EXPECT_EQ(archiveCopyFromJson(Json::parseObject(text)), record);

    ArchiveCopy bare = record;
    bare.verifiedAt.reset();
    bare.metadataVerifiedAt.reset();
    bare.sourceIdentity.reset();
    bare.targetIdentity.reset();
    bare.sourceStaged.reset();
    const QJsonObject object = QJsonDocument::fromJson(encodeArchiveCopy(bare)).object();
    EXPECT_EQ(object.keys().size(), 4);
    EXPECT_EQ(archiveCopyFromJson(object), bare);
}

TEST_F(ArchiveCopyTest, AMissingFolderListsEmptyAndTheFirstCopyMakesItPrivate) {
    EXPECT_TRUE(ArchiveCopy::records(m_records).isEmpty());
    EXPECT_EQ(ArchiveCopy::list(m_records).records.size(), 0);
    const ArchiveCopy record = copied();
    struct stat status {};
    ASSERT_EQ(::stat(FileSystem::encode(m_records).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    const QList<ArchiveCopy> listed = ArchiveCopy::records(m_records);
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed.first(), record);
    EXPECT_TRUE(record.canStageSource());
    EXPECT_EQ(record.target(), m_destination + QStringLiteral("/合同.pdf"));
    EXPECT_EQ(test::contentsOf(record.target()), "signed contract");
}

TEST_F(ArchiveCopyTest, OneUnreadableRecordFailsTheListingWithItsSentence) {
    const ArchiveCopy good = copied();
    test::writeFile(m_records + QStringLiteral("/notes.txt"), "not a record");
    const QString bad = m_records + QStringLiteral("/bad.json");
    const QString decoding = DecodingError(QStringLiteral("x")).message().section(QLatin1Char('x'), 0, 0);
    struct Case {
        const char* name;
        std::function<void()> make;
        QString sentence;
    } cases[] = {
        {"damaged", [&] { test::writeFile(bad, "{\"id\": "); }, decoding},
        {"not a record", [&] { test::writeFile(bad, "{\"id\":\"nope\"}"); }, decoding},
        {"300 nested arrays", [&] { test::writeFile(bad, QByteArray(300, '[') + QByteArray(300, ']')); }, decoding},
        {"2 MiB", [&] { test::writeFile(bad, QByteArray(2 << 20, ' ')); },
         FileError(FileError::ReadTooLarge, bad).message()},
        {"a link",
         [&] {
             ASSERT_EQ(::symlink(FileSystem::encode(recordFile(good)).constData(), FileSystem::encode(bad).constData()),
                       0);
         },
         FileError(FileError::ReadUnknown, bad).message()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(bad);
        c.make();
        try {
            ArchiveCopy::records(m_records);
            ADD_FAILURE() << "listed";
        } catch (const Error& error) {
            EXPECT_TRUE(error.message().startsWith(c.sentence)) << error.message().toStdString();
        }
        EXPECT_THROW(ArchiveCopy::list(m_records), Error);
    }
    QFile::remove(bad);
    EXPECT_EQ(ArchiveCopy::records(m_records).size(), 1);
    EXPECT_EQ(ArchiveCopy::record(good.id, m_records), good);
    EXPECT_EQ(test::fileErrorCode([&] { ArchiveCopy::record(QUuid::createUuid(), m_records); }), FileError::ReadNoSuchFile);
}

TEST_F(ArchiveCopyTest, TheDestinationMustHaveRoomForTheFile) {
    const qint64 size = qint64(QByteArray("signed contract").size());
    struct Case {
        const char* name;
        std::optional<qint64> room;
        bool fits;
    } cases[] = {
        {"exactly the file's size", size, true},
        {"one byte less", size - 1, false},
        {"a volume that does not say", std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_system.reportedSpace = c.room;
        if (c.fits) {
            EXPECT_NO_THROW(made());
        } else {
            EXPECT_EQ(test::fileErrorCode([&] { made(); }), FileError::WriteOutOfSpace);
        }
    }
    EXPECT_EQ(test::fileErrorCode([&] { ArchiveCopy(m_sources + QStringLiteral("/gone.pdf"), m_destination); }),
              FileError::ReadNoSuchFile);
    EXPECT_FALSE(exists(m_records));
}

TEST_F(ArchiveCopyTest, ACopyIsRefusedOrLeftPendingWhenTheSourceChanges) {
    // Edited between making the record and copying: refused before anything is saved.
    ArchiveCopy record = made();
    touch(m_file);
    EXPECT_EQ(test::fileErrorCode([&] { record.copy(m_records, CancellationToken::none(), m_system); }),
              FileError::ReadCorruptFile);
    EXPECT_FALSE(exists(recordFile(record)));

    // Replaced while it is copied: the record stays saved as pending and nothing is at the target.
    record = made();
    m_system.before = [this](Call call, int n) {
        if (call == Call::copyRange && n == 1) {
            test::renamePath(m_file, m_file + QStringLiteral(".old"));
            test::writeFile(m_file, "signed contract");
        }
        return 0;
    };
    EXPECT_EQ(test::fileErrorCode([&] { record.copy(m_records, CancellationToken::none(), m_system); }),
              FileError::ReadCorruptFile);
    const ArchiveCopy pending = stored(record);
    EXPECT_FALSE(pending.verifiedAt);
    EXPECT_FALSE(pending.targetIdentity);
    EXPECT_FALSE(exists(record.target()));
    EXPECT_TRUE(test::treeOf(m_destination).isEmpty());
}

TEST_F(ArchiveCopyTest, ACopyAlreadyAtTheTargetIsProvenInPlaceAndCanThenBeStaged) {
    // A copy that was put in place but whose record could not be saved after: the record stays pending.
    ArchiveCopy record = made();
    m_system.before = [](Call call, int n) { return call == Call::record && n == 2 ? EIO : 0; };
    EXPECT_EQ(test::systemErrno([&] { record.copy(m_records, CancellationToken::none(), m_system); }), EIO);
    m_system.before = [](Call, int) { return 0; };
    EXPECT_FALSE(stored(record).verifiedAt);
    EXPECT_FALSE(stored(record).canStageSource());
    EXPECT_EQ(test::contentsOf(record.target()), "signed contract");

    record = stored(record);
    record.verifyExistingTarget(m_records, CancellationToken::none(), m_system);
    EXPECT_EQ(stored(record), record);
    EXPECT_TRUE(record.verifiedAt);
    EXPECT_EQ(record.metadataVerifiedAt, record.verifiedAt);
    EXPECT_EQ(record.targetIdentity, ArchiveCopy::Identity::readIfPresent(record.target()));
    ASSERT_TRUE(record.canStageSource());
    record.stageSource(m_records, CancellationToken::none(), m_system);
    EXPECT_TRUE(exists(record.stagedSource()));
    EXPECT_FALSE(exists(m_file));

    // A target with other contents is refused, and the record stays unproven.
    const QString draft = m_sources + QStringLiteral("/草稿.txt");
    test::writeFile(draft, "draft");
    test::writeFile(m_destination + QStringLiteral("/草稿.txt"), "another draft");
    ArchiveCopy other(draft, m_destination, m_system);
    other.save(m_records);
    EXPECT_EQ(test::fileErrorCode([&] { other.verifyExistingTarget(m_records); }), FileError::ReadCorruptFile);
    EXPECT_FALSE(stored(other).verifiedAt);
    EXPECT_EQ(test::contentsOf(m_destination + QStringLiteral("/草稿.txt")), "another draft");
}

TEST_F(ArchiveCopyTest, ACopyRefusedAtATakenNameLeavesNoSecondRecord) {
    const ArchiveCopy first = copied();
    const QMap<QString, QByteArray> destination = test::treeOf(m_destination);
    ArchiveCopy second = made();
    const int writes = m_system.count(Call::record);
    EXPECT_EQ(test::systemErrno([&] { second.copy(m_records, CancellationToken::none(), m_system); }), EEXIST);
    EXPECT_EQ(m_system.count(Call::record), writes);
    EXPECT_EQ(m_system.count(Call::create), 1) << "only the first copy wrote anything";
    const QList<ArchiveCopy> records = ArchiveCopy::records(m_records);
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records.first(), first);
    EXPECT_EQ(test::treeOf(m_destination), destination);
}

TEST_F(ArchiveCopyTest, WhatIsSwappedAfterTheChecksIsNeverRecordedAsCopied) {
    const QString outer = test::canonical(path(QStringLiteral("outer")));
    const QString inbox = outer + QStringLiteral("/inbox");
    const QString elsewhere = test::canonical(path(QStringLiteral("elsewhere")));
    const auto swapOuter = [&] {
        test::renamePath(outer, outer + QStringLiteral(".moved"));
        ASSERT_EQ(::symlink(FileSystem::encode(elsewhere).constData(), FileSystem::encode(outer).constData()), 0);
    };
    struct Case {
        const char* name;
        Call at;
        std::function<void()> swap;
    } cases[] = {
        {"the source renamed away and another file put under its name", Call::record,
         [&] {
             test::renamePath(m_file, m_file + QStringLiteral(".old"));
             test::writeFile(m_file, "forged contract");
         }},
        {"a parent of the destination swapped for a link once the record was made", Call::freeSpace, swapOuter},
        {"a parent of the destination swapped for a link as the record is saved", Call::record, swapOuter},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString& folder : {m_records, m_sources, outer + QStringLiteral(".moved"), elsewhere}) {
            QDir(folder).removeRecursively();
        }
        QFile::remove(outer);
        QDir(outer).removeRecursively();
        test::makeFolder(inbox);
        test::makeFolder(elsewhere + QStringLiteral("/inbox"));
        test::writeFile(m_file, "signed contract");
        m_system.calls.clear();
        m_system.before = [&](Call call, int n) {
            if (call == c.at && n == 1) {
                c.swap();
            }
            return 0;
        };
        EXPECT_EQ(test::fileErrorCode([&] {
                      ArchiveCopy record(m_file, inbox, m_system);
                      record.copy(m_records, CancellationToken::none(), m_system);
                  }),
                  FileError::ReadCorruptFile);
        m_system.before = [](Call, int) { return 0; };
        for (const ArchiveCopy& record : ArchiveCopy::records(m_records)) {
            EXPECT_FALSE(record.verifiedAt);
        }
        EXPECT_TRUE(test::treeOf(elsewhere).isEmpty()) << "the other folder got a copy";
        EXPECT_FALSE(test::treeOf(outer + QStringLiteral(".moved")).values().contains("forged contract"));
    }
}

TEST_F(ArchiveCopyTest, AListingClearsTemporariesOlderThanTheNewestRecordFromItsDestinations) {
    const ArchiveCopy record = copied();
    const QString stale = m_destination + QLatin1Char('/') + VerifiedSampleCopy::kTemporaryPrefix +
                          Json::uuidText(QUuid::createUuid());
    test::writeFile(stale, "half a copy");
    // Change times count in ticks of the clock; a newer record is made a moment later.
    QThread::msleep(30);
    ArchiveCopy later = record;
    later.id = QUuid::createUuid();
    later.save(m_records);
    QThread::msleep(30);
    const QString live = m_destination + QLatin1Char('/') + VerifiedSampleCopy::kTemporaryPrefix +
                         Json::uuidText(QUuid::createUuid());
    test::writeFile(live, "a copy under way");
    const QString own = m_destination + QStringLiteral("/.veldmark-notes");
    test::writeFile(own, "the user's");

    EXPECT_EQ(ArchiveCopy::list(m_records).records.size(), 2);
    EXPECT_FALSE(exists(stale));
    EXPECT_TRUE(exists(live));
    EXPECT_TRUE(exists(own));
    EXPECT_EQ(test::contentsOf(record.target()), "signed contract");
}

TEST_F(ArchiveCopyTest, RecordsOfAnotherUserOrThatOthersMayWriteAreRefused) {
    const ArchiveCopy record = copied();
    const QByteArray file = FileSystem::encode(recordFile(record));
    struct Case {
        const char* name;
        std::function<bool()> change; // false: cannot be made here
    } cases[] = {
        {"writable by others", [&] { return ::chmod(file.constData(), 0646) == 0; }},
        {"writable by the group", [&] { return ::chmod(file.constData(), 0664) == 0; }},
        {"owned by another user", [&] { return ::chown(file.constData(), ::geteuid() + 4242, gid_t(-1)) == 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(::chmod(file.constData(), 0644), 0);
        if (!c.change()) {
            // Only root can give a file to another user; the tests' machines run as root.
            EXPECT_NE(::geteuid(), 0u);
            continue;
        }
        EXPECT_EQ(test::fileErrorCode([&] { ArchiveCopy::records(m_records); }), FileError::ReadNoPermission);
        EXPECT_EQ(test::fileErrorCode([&] { ArchiveCopy::record(record.id, m_records); }), FileError::ReadNoPermission);
        EXPECT_THROW(ArchiveCopy::list(m_records), FileError);
        EXPECT_EQ(test::fileErrorCode([&] {
                      ArchiveCopy::update(record.id, m_records, [&](ArchiveCopy& r) { r.stageSource(m_records); });
                  }),
                  FileError::ReadNoPermission);
        EXPECT_TRUE(exists(m_file));
        ASSERT_EQ(::chown(file.constData(), ::geteuid(), gid_t(-1)), 0);
    }
    ASSERT_EQ(::chmod(file.constData(), 0644), 0);
    EXPECT_EQ(ArchiveCopy::records(m_records).size(), 1);
}

TEST_F(ArchiveCopyTest, StagingAndRestoringMoveTheSourceBesideItselfAndBack) {
    ArchiveCopy record = copied();
    const QString staged = m_sources + QStringLiteral("/.veldmark-original-") + Json::uuidText(record.id);
    EXPECT_EQ(record.stagedSource(), staged);

    record.stageSource(m_records, CancellationToken::none(), m_system);
    EXPECT_EQ(test::treeOf(m_sources).keys(), QStringList{QFileInfo(staged).fileName()});
    EXPECT_EQ(stored(record).sourceStaged, true);
    EXPECT_EQ(test::fileErrorCode([&] { record.stageSource(m_records); }), FileError::ReadCorruptFile);

    const ArchiveCopy::Identity before = *record.sourceIdentity;
    record.restoreSource(m_records, m_system);
    EXPECT_EQ(test::contentsOf(m_file), "signed contract");
    EXPECT_FALSE(exists(staged));
    EXPECT_EQ(stored(record).sourceStaged, false);
    EXPECT_TRUE(record.sourceIdentity->sameFile(before));
    EXPECT_EQ(record.sourceIdentity, ArchiveCopy::Identity::readIfPresent(m_file));
    EXPECT_EQ(test::fileErrorCode([&] { record.restoreSource(m_records); }), FileError::ReadNoSuchFile);

    // Restored, it is ready to be set aside again.
    record.stageSource(m_records, CancellationToken::none(), m_system);
    EXPECT_TRUE(exists(staged));
}

TEST_F(ArchiveCopyTest, WhatIsNoLongerAsRecordedStaysWhereItIs) {
    struct Case {
        const char* name;
        std::function<void(ArchiveCopy& record)> prepare;
        std::function<void(ArchiveCopy& record)> act;
        int error;
        bool systemError;
    } cases[] = {
        {"the copy touched before staging", [](ArchiveCopy& record) { touch(record.target()); },
         [this](ArchiveCopy& record) { record.stageSource(m_records); }, FileError::ReadCorruptFile, false},
        {"the copy gone before staging", [](ArchiveCopy& record) { QFile::remove(record.target()); },
         [this](ArchiveCopy& record) { record.stageSource(m_records); }, FileError::ReadNoSuchFile, false},
        {"the copy's contents changed", [](ArchiveCopy& record) {
             test::writeFile(record.target(), "signed CONTRACT");
             record.targetIdentity = ArchiveCopy::Identity::readIfPresent(record.target());
         },
         [this](ArchiveCopy& record) { record.stageSource(m_records); }, FileError::ReadCorruptFile, false},
        {"a new file under the source's name while staged",
         [this](ArchiveCopy& record) {
             record.stageSource(m_records);
             test::writeFile(m_file, "a new draft");
         },
         [this](ArchiveCopy& record) { record.restoreSource(m_records); }, EEXIST, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(m_sources).removeRecursively();
        QDir(m_destination).removeRecursively();
        test::makeFolder(m_destination);
        test::writeFile(m_file, "signed contract");
        ArchiveCopy record = copied();
        c.prepare(record);
        const QMap<QString, QByteArray> sources = test::treeOf(m_sources);
        if (c.systemError) {
            EXPECT_EQ(test::systemErrno([&] { c.act(record); }), c.error);
        } else {
            EXPECT_EQ(test::fileErrorCode([&] { c.act(record); }), c.error);
        }
        EXPECT_EQ(test::treeOf(m_sources), sources);
    }
}

TEST_F(ArchiveCopyTest, ReconcileFollowsWhatWasDoneByHand) {
    ArchiveCopy record = copied();
    record.stageSource(m_records, CancellationToken::none(), m_system);

    // Moved back by hand: not staged any more, and the file as it now is becomes the one to check.
    test::renamePath(record.stagedSource(), m_file);
    ArchiveCopy reconciled = stored(record);
    reconciled.reconcile(m_records, m_system);
    EXPECT_EQ(reconciled.sourceStaged, false);
    EXPECT_EQ(stored(record), reconciled);
    EXPECT_EQ(reconciled.sourceIdentity, ArchiveCopy::Identity::readIfPresent(m_file));

    // … so it can be set aside again, put back and set aside once more.
    reconciled.stageSource(m_records, CancellationToken::none(), m_system);
    reconciled.restoreSource(m_records, m_system);
    reconciled.stageSource(m_records, CancellationToken::none(), m_system);
    EXPECT_EQ(stored(record).sourceStaged, true);
    EXPECT_FALSE(exists(m_file));

    // Another file under the staged name is not taken for the source.
    test::renamePath(reconciled.stagedSource(), m_sources + QStringLiteral("/elsewhere.pdf"));
    test::writeFile(reconciled.stagedSource(), "signed contract");
    EXPECT_EQ(test::fileErrorCode([&] { reconciled.reconcile(m_records); }), FileError::ReadCorruptFile);

    // A record without its identities or proof is left alone.
    test::writeFile(m_sources + QStringLiteral("/另一份.pdf"), "another");
    ArchiveCopy bare(m_sources + QStringLiteral("/另一份.pdf"), m_destination);
    bare.sourceIdentity.reset();
    bare.save(m_records);
    const int writes = m_system.count(Call::record);
    bare.reconcile(m_records, m_system);
    EXPECT_EQ(m_system.count(Call::record), writes);
}

TEST_F(ArchiveCopyTest, AListingReconcilesEachRecordAndKeepsTheOnesItCannot) {
    ArchiveCopy first = copied();
    first.stageSource(m_records);
    const QString secondFile = m_sources + QStringLiteral("/附件.pdf");
    test::writeFile(secondFile, "attachment");
    ArchiveCopy second(secondFile, m_destination);
    second.copy(m_records);
    second.stageSource(m_records);
    const QString thirdFile = m_sources + QStringLiteral("/备注.txt");
    test::writeFile(thirdFile, "notes");
    ArchiveCopy third(thirdFile, m_destination);
    third.copy(m_records);
    third.stageSource(m_records);
    // The first two have something else under their staged names; the third was put back by hand.
    for (const ArchiveCopy& broken : {first, second}) {
        test::renamePath(broken.stagedSource(), broken.stagedSource() + QStringLiteral(".kept"));
        test::writeFile(broken.stagedSource(), "something else");
    }
    test::renamePath(third.stagedSource(), thirdFile);

    const ArchiveCopy::Listing all = ArchiveCopy::list(m_records);
    ASSERT_EQ(all.records.size(), 3);
    EXPECT_EQ(all.records.first().id, third.id) << "newest first";
    EXPECT_EQ(all.records.first().sourceStaged, false);
    EXPECT_EQ(all.problems.size(), 2);
    EXPECT_TRUE(all.problems.last().startsWith(m_file + QStringLiteral(" · "))) << all.problems.last().toStdString();
    EXPECT_TRUE(all.problems.last().contains(FileError(FileError::ReadCorruptFile, first.stagedSource()).message()));
    EXPECT_EQ(stored(third).sourceStaged, false);

    const ArchiveCopy::Listing one = ArchiveCopy::list(m_records, secondFile);
    ASSERT_EQ(one.records.size(), 1);
    EXPECT_EQ(one.records.first().id, second.id);
    EXPECT_EQ(one.problems.size(), 1);
    EXPECT_TRUE(ArchiveCopy::list(m_records, m_sources + QStringLiteral("/其他.pdf")).records.isEmpty());
}

TEST_F(ArchiveCopyTest, AnActionRereadsItsRecordAndHoldsTheFolderLock) {
    ArchiveCopy record = copied();
    ArchiveCopy stale = record;
    record.stageSource(m_records);

    // The copy of the record a sheet listed is stale; the action works on what the file holds now.
    ArchiveCopy::update(stale.id, m_records, [this](ArchiveCopy& current) {
        EXPECT_EQ(current.sourceStaged, true);
        current.restoreSource(m_records, m_system);
    });
    EXPECT_EQ(stored(record).sourceStaged, false);
    EXPECT_EQ(test::fileErrorCode([this] { ArchiveCopy::update(QUuid::createUuid(), m_records, [](ArchiveCopy&) {}); }),
              FileError::ReadNoSuchFile);

    std::recursive_mutex* const mutex = ArchiveCopy::lock(m_records).mutex();
    bool free = true;
    m_system.before = [&](Call call, int) {
        if (call == Call::rename) {
            free = std::async(std::launch::async, [&] {
                       const std::unique_lock<std::recursive_mutex> attempt(*mutex, std::try_to_lock);
                       return attempt.owns_lock();
                   }).get();
        }
        return 0;
    };
    ArchiveCopy::update(record.id, m_records, [this](ArchiveCopy& current) {
        current.stageSource(m_records, CancellationToken::none(), m_system);
    });
    EXPECT_FALSE(free);
}
