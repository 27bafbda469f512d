/*
 * Shows one file of a list at a time in a reusable tool window. `showItems` and `step` choose the
 * current path and call `load`, which cancels the previous read, turns to an empty page and runs
 * `make` on the thread pool. The result comes back to `apply`, which selects the matching page of
 * the stack and emits `loaded`. Each load has its own token, so a late result for an earlier file
 * is dropped. Closing only hides the window and cancels the read; the next `showItems` starts
 * afresh.
 */
#include "app/browser/FilePreviewDialog.h"

#include "app/kit/InventoryAppearance.h"
#include "app/kit/InventoryFileGlyph.h"
#include "app/kit/KitWidgets.h"
#include "app/kit/TextStyles.h"
#include "app/model/ModelTasks.h"
#include "engine/core/Error.h"
#include "engine/documents/FileThumbnail.h"

#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeDatabase>
#include <QPainter>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace veldmark {

namespace {

constexpr int kPictureMaxPixels = 2048;

// Only the path and the file name are filled in; the constructor passes an empty path as a
// placeholder until `apply` sets the real one.
FileEntry glyphEntry(const QString& path) {
    FileEntry entry;
    entry.url = path;
    entry.relativePath = QFileInfo(path).fileName();
    return entry;
}

} // namespace

// Content starts out as a glyph, so an early return needs to set only the reason. The token is
// checked between the slow steps.
FilePreviewDialog::Content FilePreviewDialog::make(const QString& path, int maxPixels, const CancellationToken& token) {
    token.throwIfCancelled();
    Content content;
    const QFileInfo info(path);
    // Only the regular file itself, never what a link leads to.
    if (info.isSymLink() || !info.isFile()) {
        // `isFile` is also false for a folder or a missing path, so these end here too. It follows
        // links, which is why links are tested separately.
        content.reason = QStringLiteral("无法读取此文件");
        return content;
    }
    // `inherits` also takes in types derived from plain text, such as source code.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path);
    if (type.inherits(QStringLiteral("text/plain"))) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            content.reason = file.errorString();
            return content;
        }
        const QByteArray bytes = file.read(kTextLimit);
        token.throwIfCancelled();
        content.kind = Content::Kind::text;
        content.text = QString::fromUtf8(bytes);
        return content;
    }
    try {
        content.picture = FileThumbnail::make(path, maxPixels, token);
        // Set only once the picture exists: when the thumbnail throws, the kind is still glyph and
        // the message below becomes its reason.
        content.kind = Content::Kind::picture;
    } catch (const Cancelled&) {
        // Cancellation must reach the caller as such and not turn into a reason shown to the user.
        throw;
    } catch (const Error& error) {
        content.reason = error.message();
    }
    return content;
}

FilePreviewDialog::FilePreviewDialog(QWidget* parent) : QWidget(parent, Qt::Tool) {
    setObjectName(QStringLiteral("filePreview"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    setFocusPolicy(Qt::StrongFocus);
    resize(760, 560);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(this);
    column->addWidget(m_stack);

    m_loading = new QWidget(m_stack);
    m_stack->addWidget(m_loading);

    m_picture = new QLabel(m_stack);
    m_picture->setObjectName(kPictureName);
    m_picture->setAlignment(Qt::AlignCenter);
    // A QLabel otherwise takes its pixmap's size as its minimum, and the window could not be made
    // smaller than the picture.
    m_picture->setMinimumSize(1, 1);
    m_stack->addWidget(m_picture);

    m_text = new QPlainTextEdit(m_stack);
    m_text->setObjectName(kTextName);
    m_text->setReadOnly(true);
    m_text->setFrameShape(QFrame::NoFrame);
    m_text->setFont(TextStyles::monospaced(TextStyles::font(TextStyle::body)));
    // The window's own keys (arrows, Space, Escape) reach it past the text.
    m_text->setFocusPolicy(Qt::NoFocus);
    m_stack->addWidget(m_text);

    m_glyphPage = new QWidget(m_stack);
    m_glyphPage->setObjectName(kGlyphName);
    auto* glyphColumn = new QVBoxLayout(m_glyphPage);
    glyphColumn->setSpacing(12);
    glyphColumn->addStretch(1);
    m_glyph = new InventoryFileGlyph(glyphEntry(QString()), 96, m_glyphPage);
    glyphColumn->addWidget(m_glyph, 0, Qt::AlignHCenter);
    m_name = new KitLabel(m_glyphPage);
    m_name->setFontFactory([] { return TextStyles::font(TextStyle::headline); });
    m_name->setAlignment(Qt::AlignCenter);
    glyphColumn->addWidget(m_name, 0, Qt::AlignHCenter);
    m_reason = new KitLabel(m_glyphPage);
    m_reason->setColor(InventoryAppearance::secondary);
    m_reason->setAlignment(Qt::AlignCenter);
    glyphColumn->addWidget(m_reason, 0, Qt::AlignHCenter);
    glyphColumn->addStretch(1);
    m_stack->addWidget(m_glyphPage);
}

FilePreviewDialog::~FilePreviewDialog() {
    // A read may still be running on the pool. It holds only copies of the path, size and token,
    // and stops at its next check.
    m_token.cancel();
}

void FilePreviewDialog::showItems(const QStringList& items, const QString& url) {
    m_items = items.contains(url) ? items : QStringList{url};
    m_current = url;
    // Arms `closed` for this showing. The flag starts out true, so hiding a window that has shown
    // nothing sends no signal.
    m_closedSent = false;
    load();
    show();
    raise();
    activateWindow();
    setFocus(Qt::OtherFocusReason);
}

void FilePreviewDialog::step(int delta) {
    // `showItems` keeps the current path in the list, so the index is valid. On the last of three
    // files, 2 + 1 = 3 is past the end and nothing changes, without wrapping round.
    const qsizetype at = m_items.indexOf(m_current) + delta;
    if (at < 0 || at >= m_items.size()) {
        return;
    }
    m_current = m_items.at(at);
    load();
    emit currentChanged(m_current);
}

void FilePreviewDialog::load() {
    m_token.cancel();
    // The old token stays cancelled for the read that holds it; this read needs a new one or it
    // would stop at once.
    m_token = CancellationToken();
    m_content.reset();
    m_stack->setCurrentWidget(m_loading);
    setWindowTitle(QFileInfo(m_current).fileName());
    const QString path = m_current;
    const CancellationToken token = m_token;
    // The longest side in device pixels, capped: a 760 x 560 window at ratio 2 asks for 1520, at
    // ratio 3 for 2048 instead of 2280. The worker raises small values to 256.
    const int pixels = std::min(kPictureMaxPixels, int(std::max(width(), height()) * devicePixelRatioF()));
    whenFinished(this, QtConcurrent::run([path, pixels, token]() -> std::optional<Content> {
                     try {
                         return make(path, std::max(pixels, 256), token);
                     } catch (const Cancelled&) {
                         return std::nullopt;
                     }
                 }),
                 [this, token, path](const std::optional<Content>& content) {
                     // Back on the window's side, a result counts only if no newer load or close
                     // cancelled it, the read ran to its end, and the path is still the current
                     // one.
                     if (token.isCancelled() || !content || path != m_current) {
                         return;
                     }
                     apply(*content);
                 });
}

void FilePreviewDialog::apply(const Content& content) {
    // Stored first, because `fitPicture` reads the picture from here.
    m_content = content;
    switch (content.kind) {
    case Content::Kind::picture:
        // A page the stack has never shown has no size of its own yet: show it, then fit.
        m_stack->setCurrentWidget(m_picture);
        fitPicture();
        break;
    case Content::Kind::text:
        m_text->setPlainText(content.text);
        m_stack->setCurrentWidget(m_text);
        break;
    case Content::Kind::glyph:
        m_glyph->setEntry(glyphEntry(m_current));
        m_name->setFullText(QFileInfo(m_current).fileName());
        m_reason->setFullText(content.reason.value_or(QString()));
        m_stack->setCurrentWidget(m_glyphPage);
        break;
    }
    emit loaded();
}

void FilePreviewDialog::fitPicture() {
    if (!m_content || m_content->kind != Content::Kind::picture || m_content->picture.isNull()) {
        return;
    }
    // Room and picture are compared in device pixels. At ratio 2 a 760 x 560 window leaves 736 x
    // 536, so 1472 x 1072 pixels; a 1520 x 760 picture shrinks to 1472 x 736 and shows at 736 x
    // 368.
    const qreal ratio = devicePixelRatioF();
    // The stack's room, which every page gets once it shows.
    const QSize room = (m_stack->contentsRect().size() - QSize(24, 24)).expandedTo(QSize(1, 1)) * ratio;
    // Scaling starts from the full picture each time, not from the pixmap on show, so repeated
    // resizing costs no sharpness. Smaller pictures are not enlarged.
    QImage scaled = m_content->picture;
    if (scaled.width() > room.width() || scaled.height() > room.height()) {
        scaled = scaled.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    QPixmap pixmap = QPixmap::fromImage(scaled);
    pixmap.setDevicePixelRatio(ratio);
    m_picture->setPixmap(pixmap);
}

void FilePreviewDialog::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Left:
        step(-1);
        return;
    case Qt::Key_Right:
        step(1);
        return;
    case Qt::Key_Space:
    case Qt::Key_Escape:
        close();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void FilePreviewDialog::closeEvent(QCloseEvent* event) {
    m_token.cancel();
    QWidget::closeEvent(event);
}

void FilePreviewDialog::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Every way of closing ends in a hide, so the signal is sent from here, and the flag limits it
    // to one per `showItems`.
    if (!m_closedSent) {
        m_closedSent = true;
        emit closed();
    }
}

void FilePreviewDialog::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitPicture();
}

void FilePreviewDialog::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The loading page paints nothing of its own, so this canvas colour is what shows while a file
    // is being read.
    painter.fillRect(rect(), InventoryAppearance::canvas.color());
}

} // namespace veldmark
