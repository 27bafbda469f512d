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

} // namespace
} // namespace veldmark
