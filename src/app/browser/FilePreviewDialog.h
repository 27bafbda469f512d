// The quick look of the browser: a tool window beside the main window that shows one file of a list (a picture,
// the first page of a PDF, the text of a text file, or the file's glyph), steps through the list with the left
// and right arrow keys and closes on Space or Escape. Pictures and text are read off the main thread.
// Thread rules: main thread only; `make` runs on the pool.
#pragma once

#include "engine/core/CancellationToken.h"

#include <QImage>
#include <QStringList>
#include <QWidget>
#include <optional>

class QLabel;
class QPlainTextEdit;
class QStackedWidget;

namespace veldmark {

class InventoryFileGlyph;
class KitLabel;

class FilePreviewDialog : public QWidget {
    Q_OBJECT
public:
    static inline const QString kPictureName = QStringLiteral("preview.picture");
    static inline const QString kTextName = QStringLiteral("preview.text");
    static inline const QString kGlyphName = QStringLiteral("preview.glyph");

    // What the window shows for one file.
    struct Content {
        enum class Kind { picture, text, glyph } kind = Kind::glyph;
        QImage picture;
        QString text;
        std::optional<QString> reason; // why a glyph stands in for the content
    };
    // Reads the file at `path`: text files as text (the first part of a long one), pictures and PDFs as a picture
    // at most `maxPixels` on its longest side, anything else as the glyph. Throws Cancelled.
    static Content make(const QString& path, int maxPixels, const CancellationToken& token);
    static constexpr qint64 kTextLimit = 256 * 1024;

    explicit FilePreviewDialog(QWidget* parent);
    ~FilePreviewDialog() override;

    // Shows `url` (a path) of `items`; a url not in the list is shown alone.
    void showItems(const QStringList& items, const QString& url);
    const QStringList& items() const { return m_items; }
    const QString& current() const { return m_current; }
    // Moves by `delta` within the list; nothing past either end.
    void step(int delta);
    // The content shown now, or none while it is being read.
    const std::optional<Content>& content() const { return m_content; }

signals:
    // Another file of the list is shown.
    void currentChanged(const QString& url);
    // The window closed, whichever way.
    void closed();
    // The content of the current file arrived.
    void loaded();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void load();
    void apply(const Content& content);
    void fitPicture();

    QStringList m_items;
    QString m_current;
    std::optional<Content> m_content;
    CancellationToken m_token;
    bool m_closedSent = true;

    QStackedWidget* m_stack;
    QLabel* m_picture;
    QPlainTextEdit* m_text;
    QWidget* m_glyphPage;
    InventoryFileGlyph* m_glyph;
    KitLabel* m_name;
    KitLabel* m_reason;
    QWidget* m_loading;
};

} // namespace veldmark
