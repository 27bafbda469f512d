// The fanned cover of a collection over scanned pictures.
#include "app/kit/AlbumCover.h"

#include "app/kit/ReduceMotion.h"
#include "PictureFixtures.h"

namespace veldmark::test {
namespace {

// Fixture with five scanned pictures, two more than a cover draws, and a thumbnail service that
// counts its requests.
class AlbumCoverTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        openStore();
        for (int i = 0; i < 5; ++i)
            writeFile(path(QStringLiteral("album/%1.png").arg(i)), imageBytes({40, 30}));
        addSource(path(QStringLiteral("album")));
        // Kept in the order 0 to 4, because the expected cards name their file by its index in
        // this list.
        for (int i = 0; i < 5; ++i)
            m_files << scannedEntry(model(), QStringLiteral("%1.png").arg(i));
    }
    void TearDown() override {
        // The override is global, so it is cleared here and does not reach the next test.
        ReduceMotion::setOverride(std::nullopt);
        ModelTest::TearDown();
    }

    QList<FileEntry> m_files;
    CountingThumbnails m_thumbnails;
};

TEST_F(AlbumCoverTest, CardsOfTheFirstThreeFiles) {
    struct Expected {
        int file;
        qreal angle;
        qreal shift;
    };
    struct Case {
        const char* name;
        int files;
        QList<Expected> cards; // in drawing order, the top card last
    };
    // With five files the cards come back as 2, 1, 0: the third file is drawn first, turned by 8
    // and moved 19 to the right, and the first file lies upright on top.
    const QList<Case> cases{
        {"no files shows the symbol", 0, {}},
        {"one file is one upright, centred card", 1, {{0, 0, 0}}},
        {"five files show three, the second leaning left", 5, {{2, 8, 19}, {1, -8, -19}, {0, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AlbumCover cover(m_files.mid(0, c.files), InventoryAppearance::teal, QStringLiteral("folder"), false, nullptr,
                         &m_thumbnails.service);
        cover.resize(220, 126);
        cover.show();
        const QList<AlbumCover::Card> cards = cover.cards();
        ASSERT_EQ(cards.size(), c.cards.size());
        for (qsizetype i = 0; i < cards.size(); ++i) {
            EXPECT_EQ(cards.at(i).file.url, m_files.at(c.cards.at(i).file).url);
            EXPECT_DOUBLE_EQ(cards.at(i).angle, c.cards.at(i).angle);
            EXPECT_DOUBLE_EQ(cards.at(i).offset.x(), c.cards.at(i).shift);
            EXPECT_DOUBLE_EQ(cards.at(i).offset.y(), 0);
        }
        EXPECT_GE(cover.height(), 126);
    }
}

TEST_F(AlbumCoverTest, ExpandingEasesUnlessMotionIsReduced) {
    AlbumCover cover(m_files, InventoryAppearance::teal, QStringLiteral("folder"), false, nullptr,
                     &m_thumbnails.service);
    cover.show();
    // Set before setExpanded, so the change has to jump to its end at once: spread is 1 with no
    // event loop run in between. The angle then goes from 8 to 14 and the shift from 19 to 35.
    ReduceMotion::setOverride(true);
    cover.setExpanded(true);
    EXPECT_FALSE(cover.animating());
    EXPECT_DOUBLE_EQ(cover.spread(), 1);
    const QList<AlbumCover::Card> cards = cover.cards();
    EXPECT_DOUBLE_EQ(cards.at(0).angle, 14);
    EXPECT_DOUBLE_EQ(cards.at(1).offset.x(), -35);
    EXPECT_DOUBLE_EQ(cards.at(2).offset.y(), -6) << "the top card is lifted";

    ReduceMotion::setOverride(false);
    cover.setExpanded(false);
    EXPECT_TRUE(cover.animating());
    // No events have run since setExpanded(false), so the spread has not yet reached the end. The
    // next line runs the event loop until it does.
    EXPECT_GT(cover.spread(), 0);
    QTRY_COMPARE(cover.spread(), 0.0);
    EXPECT_DOUBLE_EQ(cover.cards().at(1).offset.x(), -19);
}

TEST_F(AlbumCoverTest, CardsShowThumbnailsOfTheirFiles) {
    AlbumCover cover(m_files, InventoryAppearance::teal, QStringLiteral("folder"), false, nullptr,
                     &m_thumbnails.service);
    cover.resize(220, 126);
    cover.show();
    // Paints at once without waiting for the event loop, and painting is what makes the cards ask
    // for their thumbnails.
    cover.repaint();
    QTRY_COMPARE(m_thumbnails.count(), 3);
    // Reaching 3 does not rule out a fourth request still on its way, so the pool is drained
    // before counting again.
    m_thumbnails.service.pool().waitForDone();
    EXPECT_EQ(m_thumbnails.count(), 3) << "only the three shown cards are asked for";
}

} // namespace
} // namespace veldmark::test
