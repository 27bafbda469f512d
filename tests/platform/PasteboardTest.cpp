#include "platform/Pasteboard.h"
#include "support/TestSupport.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace veldmark {
namespace {

TEST(SystemPasteboard, ReadsFormatsAndTextAndReplacesTextInOneStep) {
    auto* data = new QMimeData;
    data->setText(QStringLiteral("秘密"));
    data->setData(QStringLiteral("x-kde-passwordManagerHint"), "secret");
    QGuiApplication::clipboard()->setMimeData(data);

    SystemPasteboard pasteboard;
    const PasteboardContents contents = pasteboard.read();
    EXPECT_EQ(contents.text, QStringLiteral("秘密"));
    EXPECT_TRUE(contents.types.contains(QStringLiteral("x-kde-passwordManagerHint")));

    EXPECT_TRUE(pasteboard.replaceText(QStringLiteral("  第一行\n第二行")));
    const PasteboardContents after = pasteboard.read();
    EXPECT_EQ(after.text, QStringLiteral("  第一行\n第二行"));
    EXPECT_FALSE(after.types.contains(QStringLiteral("x-kde-passwordManagerHint")));
}

TEST(SystemPasteboard, CountsEveryChangeOurOwnWritesIncludedAndEveryInstanceAgrees) {
    SystemPasteboard first;
    const quint64 before = first.changeCount();
    ASSERT_TRUE(first.replaceText(QStringLiteral("echo probe")));
    const quint64 written = first.changeCount();
    EXPECT_GT(written, before);

    // Another program's change (an image, no text) moves it as well; a later instance reads the same count.
    auto* image = new QMimeData;
    image->setData(QStringLiteral("image/png"), QByteArray("\x89PNG", 4));
    QGuiApplication::clipboard()->setMimeData(image);
    SystemPasteboard second;
    EXPECT_GT(second.changeCount(), written);
    EXPECT_EQ(second.changeCount(), first.changeCount());
}

} // namespace
} // namespace veldmark
