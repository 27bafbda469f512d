#include "engine/archive/ArchiveFeedback.h"

#include "engine/core/Error.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace veldmark;

namespace {

const QString kS1 = u"11111111-2222-3333-4444-555555555555"_qs;
const QString kS2 = u"AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE"_qs;

class ArchiveFeedbackTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_file = m_dir.path() + u"/ArchiveLearning/feedback.json"_qs;
    }

    void writeFile(const QByteArray& text) const { test::writeFile(m_file, text); }

    QByteArray readFile() const {
        QFile f(m_file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir m_dir;
    QString m_file;
};

} // namespace

TEST_F(ArchiveFeedbackTest, Clear_MissingFileIsNoError) {
    const ArchiveFeedback feedback(m_file);
    EXPECT_NO_THROW(feedback.clear(QUuid::fromString(kS1)));
    EXPECT_NO_THROW(feedback.clear(std::nullopt));
    EXPECT_FALSE(QFile::exists(m_file));
}

TEST_F(ArchiveFeedbackTest, Clear_OneSourceKeepsTheOthersAndDeletesAnEmptyFile) {
    // Keys in any order, slashes plain or escaped, unknown keys ignored.
    writeFile("[{\"accepted\":true,\"folder\":\"Reports/2024\",\"format\":\"pdf\",\"origin\":\"Inbox\",\"source\":\"" +
              kS1.toLatin1() +
              "\"},"
              "{\"source\":\"" +
              kS2.toLower().toLatin1() +
              "\",\"origin\":\"Desk\\/Old\",\"format\":\"\",\"folder\":\"\",\"accepted\":false,\"extra\":1},"
              "{\"source\":\"" +
              kS1.toLatin1() + "\",\"origin\":\"\",\"format\":\"txt\",\"folder\":\"Notes\",\"accepted\":false}]");
    const ArchiveFeedback feedback(m_file);

    feedback.clear(QUuid::fromString(kS1));
    EXPECT_EQ(readFile(), "[{\"source\":\"" + kS2.toLatin1() +
                              "\",\"origin\":\"Desk\\/Old\",\"format\":\"\",\"folder\":\"\",\"accepted\":false}]");

    feedback.clear(QUuid::fromString(kS2));
    EXPECT_FALSE(QFile::exists(m_file)) << "an empty list is never written";
}

TEST_F(ArchiveFeedbackTest, Clear_DamagedFileFailsForOneSourceAndIsDeletedForAll) {
    const QByteArray valid =
        "{\"source\":\"" + kS1.toLatin1() + "\",\"origin\":\"\",\"format\":\"\",\"folder\":\"\",\"accepted\":true}";
    struct Case {
        const char* name;
        QByteArray text;
    };
    const QList<Case> cases{
        {"broken JSON", "[{\"source\":"},
        {"top level not an array", valid},
        {"missing key", "[{\"source\":\"" + kS1.toLatin1() + "\",\"origin\":\"\",\"format\":\"\",\"folder\":\"\"}]"},
        {"source not a UUID",
         "[{\"source\":\"nope\",\"origin\":\"\",\"format\":\"\",\"folder\":\"\",\"accepted\":true}]"},
        {"wrong type", "[" + QByteArray(valid).replace("true", "1") + "]"},
        {"element not an object", "[" + valid + ",3]"},
    };
    const ArchiveFeedback feedback(m_file);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(c.text);
        EXPECT_THROW(feedback.clear(QUuid::fromString(kS2)), DecodingError);
        EXPECT_EQ(readFile(), c.text);
        feedback.clear(std::nullopt);
        EXPECT_FALSE(QFile::exists(m_file));
    }
}

class ArchiveFeedbackHomeTest : public test::TemporaryHome {};

TEST_F(ArchiveFeedbackHomeTest, Standard_LivesUnderTheDataLocation) {
    EXPECT_EQ(ArchiveFeedback::standard().file(),
              path(u"home/.local/share/Veldmark/ArchiveLearning/feedback.json"_qs));
}
