#include "platform/Pasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace veldmark {

namespace {

// Counts the clipboard's changes from the first SystemPasteboard on, for the life of the process.
quint64& changes() {
    static quint64 count = 0;
    return count;
}

void startCounting() {
    static const bool connected = [] {
        QObject::connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, QGuiApplication::clipboard(),
                         [] { ++changes(); });
        return true;
    }();
    Q_UNUSED(connected);
}

} // namespace

SystemPasteboard::SystemPasteboard() {
    startCounting();
}

quint64 SystemPasteboard::changeCount() const {
    return changes();
}

PasteboardContents SystemPasteboard::read() const {
    PasteboardContents contents;
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    if (!data)
        return contents;
    contents.types = data->formats();
    if (data->hasText())
        contents.text = data->text();
    return contents;
}

bool SystemPasteboard::replaceText(const QString& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText(text, QClipboard::Clipboard);
    const QMimeData* data = clipboard->mimeData(QClipboard::Clipboard);
    return data && data->hasText() && data->text() == text;
}

} // namespace veldmark
