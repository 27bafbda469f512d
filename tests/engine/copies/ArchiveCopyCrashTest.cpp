// A real child process runs one step of a copy record's flow and dies before a chosen call; the parent lists the
// records as the sheet would and finishes the flow with the buttons the sheet offers.
#include "engine/copies/ArchiveCopy.h"

#include "CopyTestSupport.h"
#include "engine/copies/VerifiedSampleCopy.h"
#include "engine/core/Json.h"

#include <QProcess>

#include <gtest/gtest.h>

using namespace veldmark;

namespace {

constexpr int kEndedOnPurpose = 86;
const QByteArray kContents = "the only copy of the minutes";

class ArchiveCopyCrashTest : public test::TemporaryHome {
protected:
    void SetUp() override {
        TemporaryHome::SetUp();
        m_records = path(QStringLiteral("data/ArchiveCopies"));
    }

    // A fresh source folder holding the document, an empty destination and no records.
    void reset() {
        for (const char* folder : {"sources", "destination", "data"}) {
            QDir(path(QString::fromLatin1(folder))).removeRecursively();
        }
        m_sources = test::canonical(path(QStringLiteral("sources")));
        m_destination = test::canonical(path(QStringLiteral("destination")));
        m_file = m_sources + QStringLiteral("/会议纪要.docx");
        test::writeFile(m_file, kContents);
        if (test::takesUserAttributes(m_sources)) {
            test::setAttribute(m_file, "user.author", "me");
        }
        test::setTimes(m_file, 1700000000, 5);
    }

    int runChild(const QStringList& arguments) const {
        QProcess child;
        child.start(QStringLiteral(VELDMARK_COPY_CRASH_CHILD), arguments);
        EXPECT_TRUE(child.waitForFinished(60000));
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
        const QByteArray errors = child.readAllStandardError();
        EXPECT_TRUE(child.exitCode() != 1) << errors.toStdString();
        return child.exitCode();
    }

    // What a user finds after the crash: the document once, under its own name or set aside, and nothing in
    // the destination under its name that is not a proven copy. Hidden temporaries go with the next copy.
    void expectNothingLost(const std::optional<ArchiveCopy>& record) const {
        QStringList holders;
        for (const auto& [name, data] : test::treeOf(m_sources).toStdMap()) {
            EXPECT_EQ(data, kContents) << name.toStdString();
            holders << name;
        }
        ASSERT_EQ(holders.size(), 1) << holders.join(QLatin1Char(',')).toStdString();
        EXPECT_TRUE(holders.first() == QStringLiteral("会议纪要.docx") ||
                    (record && m_sources + QLatin1Char('/') + holders.first() == record->stagedSource()));
        const QString target = m_destination + QStringLiteral("/会议纪要.docx");
        if (FileSystem::lstat(target)) {
            const QString present =
                holders.first() == QStringLiteral("会议纪要.docx") ? m_file : record->stagedSource();
            EXPECT_TRUE(VerifiedSampleCopy::matches(present, target, true));
        }
        for (const QString& name : test::treeOf(m_destination).keys()) {
            EXPECT_TRUE(name == QStringLiteral("会议纪要.docx") || name.startsWith(VerifiedSampleCopy::kTemporaryPrefix))
                << name.toStdString();
        }
    }

    // The one record, listed and reconciled as the sheet lists it; nullopt when there is none.
    std::optional<ArchiveCopy> listed() const {
        const ArchiveCopy::Listing listing = ArchiveCopy::list(m_records);
        EXPECT_TRUE(listing.problems.isEmpty()) << listing.problems.join(QLatin1Char('\n')).toStdString();
        EXPECT_LE(listing.records.size(), 1);
        return listing.records.isEmpty() ? std::nullopt : std::optional<ArchiveCopy>(listing.records.first());
    }

    // Presses what the sheet's card offers until the record went round once: proven, set aside, put back.
    void finish(ArchiveCopy record) const {
        if (!record.verifiedAt) {
            if (FileSystem::lstat(record.target())) {
                record.verifyExistingTarget(m_records); // "核验目标"
            } else {
                record.copy(m_records); // "重新复制"
            }
        }
        ASSERT_TRUE(record.canStageSource());
        if (!record.sourceStaged.value_or(false)) {
            record.stageSource(m_records);
        }
        record.restoreSource(m_records);
        record.stageSource(m_records);
        record.restoreSource(m_records);
        EXPECT_EQ(test::contentsOf(m_file), kContents);
        EXPECT_EQ(test::contentsOf(record.target()), kContents);
        EXPECT_FALSE(FileSystem::lstat(record.stagedSource()));
    }

    QString m_records;
    QString m_sources;
    QString m_destination;
    QString m_file;
};

} // namespace

TEST_F(ArchiveCopyCrashTest, AFlowEndedAtAnyStepCanBeFinishedAndLosesNothing) {
    struct Case {
        const char* mode;
        int fewestSteps; // the changing calls of that step
    } cases[] = {{"copy", 9}, {"stage", 3}, {"restore", 3}};
    for (const Case& c : cases) {
        int step = 1;
        for (;; ++step) {
            SCOPED_TRACE(testing::Message() << c.mode << " ended before step " << step);
            reset();
            QStringList arguments{QString::fromLatin1(c.mode), m_records};
            if (QByteArray(c.mode) == "copy") {
                arguments << m_file << m_destination;
            } else {
                ArchiveCopy record(m_file, m_destination);
                record.copy(m_records);
                if (QByteArray(c.mode) == "restore") {
                    record.stageSource(m_records);
                }
                arguments << Json::uuidText(record.id);
            }
            arguments << QString::number(step);
            const int code = runChild(arguments);
            if (code == 0) {
                break; // the flow has fewer steps than this
            }
            ASSERT_EQ(code, kEndedOnPurpose);
            const std::optional<ArchiveCopy> record = listed();
            expectNothingLost(record);
            if (record) {
                finish(*record);
                for (const QString& name : test::treeOf(m_destination).keys()) {
                    EXPECT_FALSE(name.startsWith(VerifiedSampleCopy::kTemporaryPrefix)) << "a crash's copy stayed";
                }
            } else {
                EXPECT_EQ(QByteArray(c.mode), "copy") << "only a copy ended before its first save leaves no record";
                EXPECT_FALSE(FileSystem::lstat(m_destination + QStringLiteral("/会议纪要.docx")));
            }
        }
        EXPECT_GT(step, c.fewestSteps) << c.mode;
    }
}
