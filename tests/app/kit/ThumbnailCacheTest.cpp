/*
 * Checks two things: that the picture cache stays within a byte limit by dropping what was used
 * longest ago, and that a child program in which a thumbnail service outlives the application
 * object still ends normally.
 */
#include "app/kit/ThumbnailService.h"

#include "support/TestSupport.h"

#include <QProcess>

using namespace veldmark;

TEST(ThumbnailCache, KeepsTheRecentlyUsedWithinItsBytes) {
    QImage picture(10, 10, QImage::Format_ARGB32); // 400 bytes
    ThumbnailCache cache(1000);
    cache.insert(QStringLiteral("a"), 10, picture);
    cache.insert(QStringLiteral("b"), 10, picture);
    EXPECT_TRUE(cache.find(QStringLiteral("a"), 10)); // a is now the most recent
    // A third 400-byte picture would make 1200 bytes against a limit of 1000, so one must go. The
    // lookup of a has left b the least recently used.
    cache.insert(QStringLiteral("c"), 10, picture);
    EXPECT_TRUE(cache.find(QStringLiteral("a"), 10));
    EXPECT_FALSE(cache.find(QStringLiteral("b"), 10));
    EXPECT_TRUE(cache.find(QStringLiteral("c"), 10));
    EXPECT_FALSE(cache.find(QStringLiteral("a"), 20)) << "another pixel size is another picture";
    EXPECT_EQ(cache.bytes(), 800);

    cache.insert(QStringLiteral("a"), 10, picture); // replacing counts its bytes once
    EXPECT_EQ(cache.bytes(), 800);
    // At 4 bytes a pixel this is 1600 bytes, more than the whole limit, so it is not kept and the
    // other two stay.
    cache.insert(QStringLiteral("huge"), 10, QImage(20, 20, QImage::Format_ARGB32));
    EXPECT_FALSE(cache.find(QStringLiteral("huge"), 10));
    EXPECT_EQ(cache.bytes(), 800);
}

TEST(ThumbnailService, TheApplicationObjectGoingEndsTheDecodesOfAServiceThatLivesOn) {
    // In a child of its own: the test program's application object must stay.
    QProcess child;
    child.start(QStringLiteral(VELDMARK_THUMBNAIL_EXIT_CHILD), {});
    ASSERT_TRUE(child.waitForStarted());
    // A child that hangs fails here after two minutes.
    ASSERT_TRUE(child.waitForFinished(120000));
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardError().toStdString();
}
