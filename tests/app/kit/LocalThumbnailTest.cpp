// Thumbnails of scanned files: which files are read, what the square shows and says, and when it asks again.
#include "app/kit/LocalThumbnail.h"

#include "PictureFixtures.h"

#include <QDateTime>
#include <QFile>

namespace veldmark::test {
namespace {

// Each test gets a freshly scanned folder and its own decode counter starting at 0, so the counts
// in a test are exact and owe nothing to the others.
class LocalThumbnailTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        openStore();
        const QString folder = path(QStringLiteral("pictures"));
        // Twice as wide as high, so that a test can tell a picture that keeps its proportions from
        // one stretched to a square.
        writeFile(folder + QStringLiteral("/photo.png"), imageBytes({300, 150}));
        writeFile(folder + QStringLiteral("/notes.txt"), "plain words");
        writeFile(folder + QStringLiteral("/moved.png"), imageBytes({20, 20}));
        writeFile(folder + QStringLiteral("/linked.png"), imageBytes({20, 20}));
        // Lies outside the scanned folder and serves only as the target of a link made later.
        writeFile(path(QStringLiteral("elsewhere.png")), imageBytes({20, 20}));
        addSource(folder);
    }

    // Reads the model's current inventory on every call, so a call after a rescan gives the new
    // entry. An unknown name fails the test and returns an empty entry.
    FileEntry entry(const char* name) { return scannedEntry(model(), QString::fromUtf8(name)); }

    CountingThumbnails m_thumbnails;
};

TEST_F(LocalThumbnailTest, AnImageGetsItsPictureAtTheShownSize) {
    LocalThumbnail square(entry("photo.png"), 64, nullptr, &m_thumbnails.service);
    square.show();
    QTRY_VERIFY(square.state().picture.has_value());
    const int side = LocalThumbnail::pixels(64, square.devicePixelRatioF());
    // The picture is fitted to the square by its longer side: if side is 128, 300 by 150 becomes
    // 128 by 64. The widget itself stays 64 by 64.
    EXPECT_EQ(square.state().picture->size(), QSize(side, side / 2));
    EXPECT_EQ(square.toolTip(), QStringLiteral("photo.png"));
    EXPECT_EQ(square.size(), QSize(64, 64));
}

TEST_F(LocalThumbnailTest, WhyThereIsNoPicture) {
    const QString folder = QFileInfo(entry("moved.png").url).path();
    // The files change only after the scan, so the model's entries still describe them as they
    // were. The square has to find out for itself that they are gone or have become links.
    ASSERT_TRUE(QFile::remove(folder + QStringLiteral("/moved.png")));
    ASSERT_TRUE(QFile::remove(folder + QStringLiteral("/linked.png")));
    ASSERT_TRUE(QFile::link(path(QStringLiteral("elsewhere.png")), folder + QStringLiteral("/linked.png")));
    struct Case {
        const char* name;
        FileEntry entry;
        QString help;
        int decodes;
    };
    // These three copies point at a picture that is still on disk, so only the recorded
    // availability can be what keeps it from being read.
    FileEntry cloud = entry("photo.png");
    cloud.observedAvailability = FileAvailability::cloudOnly;
    FileEntry unobserved = entry("photo.png");
    unobserved.observedAvailability.reset();
    FileEntry unavailable = entry("photo.png");
    unavailable.observedAvailability = FileAvailability::unavailable;
    // The decode count tells refusals apart: the first five are settled before the decoder is
    // called, while the text file reaches it once and gets no picture.
    const QList<Case> cases{
        {"cloud-only is never touched", cloud, QStringLiteral("仅云端"), 0},
        {"never observed", unobserved, QStringLiteral("无法核实原件"), 0},
        {"observed unavailable", unavailable, QStringLiteral("无法核实原件"), 0},
        {"removed since the scan", entry("moved.png"), QStringLiteral("本地原件不可用"), 0},
        {"replaced by a link since the scan", entry("linked.png"), QStringLiteral("本地原件不可用"), 0},
        {"a kind without a picture", entry("notes.txt"), QStringLiteral("缩略图不可用 · 不支持此类文件"), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The counter runs on through the whole loop, so each case looks at the difference.
        const int before = m_thumbnails.count();
        LocalThumbnail square(c.entry, 64, nullptr, &m_thumbnails.service);
        square.show();
        QTRY_COMPARE(square.toolTip(), c.help);
        EXPECT_FALSE(square.state().picture.has_value()) << "the glyph stays";
        // Waits for the pool so that a decode still under way is counted for this case and not for
        // the next.
        m_thumbnails.service.pool().waitForDone();
        EXPECT_EQ(m_thumbnails.count() - before, c.decodes);
    }
}

TEST_F(LocalThumbnailTest, AsksAgainOnlyForANewIdentity) {
    LocalThumbnail first(entry("photo.png"), 64, nullptr, &m_thumbnails.service);
    first.show();
    QTRY_VERIFY(first.state().picture.has_value());
    EXPECT_EQ(m_thumbnails.count(), 1);

    // Another view of the same file at the same size takes the cached picture, after the local check.
    LocalThumbnail second(entry("photo.png"), 64, nullptr, &m_thumbnails.service);
    second.show();
    QTRY_VERIFY(second.state().picture.has_value());
    EXPECT_EQ(m_thumbnails.count(), 1);

    // A rescan records a new modification time: the shown square asks again and keeps the glyph meanwhile.
    const QString file = entry("photo.png").url;
    // Red, where the first picture was dark cyan, so the final pixel check can tell the new
    // picture from the old one.
    writeFile(file, imageBytes({300, 150}, "PNG", Qt::red));
    QFile handle(file);
    ASSERT_TRUE(handle.open(QIODevice::ReadWrite));
    // Two minutes ahead, so the new time differs from the old one even if both writes fall within
    // the same tick of the file system's clock.
    ASSERT_TRUE(handle.setFileTime(QDateTime::currentDateTime().addSecs(120), QFileDevice::FileModificationTime));
    handle.close();
    m_clock->advance(10);
    model().startScan(*model().sourceID());
    ASSERT_TRUE(settle());
    const FileEntry changed = entry("photo.png");
    // Without a changed time the rest would prove nothing, so the test stops here.
    ASSERT_NE(changed.modifiedAt, first.entry().modifiedAt);
    first.setEntry(changed);
    // Checked straight after setEntry, before control returns to the event loop: the old picture
    // must go at once, not when the new one arrives.
    EXPECT_FALSE(first.state().picture.has_value());
    QTRY_VERIFY(first.state().picture.has_value());
    EXPECT_EQ(m_thumbnails.count(), 2);
    EXPECT_EQ(QColor(first.state().picture->pixel(1, 1)), QColor(Qt::red));
}

TEST_F(LocalThumbnailTest, AResultForAFormerIdentityIsDropped) {
    FileEntry cloud = entry("photo.png");
    cloud.observedAvailability = FileAvailability::cloudOnly;
    LocalThumbnail square(entry("photo.png"), 64, nullptr, &m_thumbnails.service);
    square.show();
    // No events are processed between show and this call, so a result for the first entry can't
    // have been delivered yet.
    square.setEntry(cloud); // before the picture of the local file can arrive
    // The order matters: the worker has to finish before the events are delivered, or a late
    // picture might not be queued yet and the test would pass without checking anything.
    m_thumbnails.service.pool().waitForDone();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_FALSE(square.state().picture.has_value());
    EXPECT_EQ(square.toolTip(), QStringLiteral("仅云端"));
}

} // namespace
} // namespace veldmark::test
