// An answer of the DeepSeek service as read-only, selectable text in light inline Markdown: emphasis, strong,
// code and strike-through; a link keeps its text, an image its alt text, and nothing can be clicked or loaded.
// The answer is text from the network: the reader never fails and costs one pass over it; block syntax
// (headings, lists, quotes) stays as written, and every space and line break is kept.
// Thread rules: main thread only; `spans` may run anywhere.
#pragma once

#include <QList>
#include <QString>
#include <QStringView>
#include <QTextBrowser>

class QTextCursor;

namespace veldmark {

class AnswerText : public QTextBrowser {
    Q_OBJECT
public:
    // One run of text in one style.
    struct Span {
        QString text;
        bool strong = false;
        bool emphasis = false;
        bool code = false;
        bool strike = false;
        friend bool operator==(const Span&, const Span&) = default;
    };
    // The inline reading of one line (without its line break): adjacent runs of the same style merged. Spans
    // close within their line.
    static QList<Span> spans(QStringView line);

    explicit AnswerText(QWidget* parent = nullptr);

    // Shows `answer`. A text that goes on from the one shown redraws only from the start of its last line, so
    // a growing answer costs what arrived (and its line).
    void setAnswer(const QString& answer);
    const QString& answer() const { return m_answer; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    // Nothing is ever fetched for the document: no pictures, no style sheets.
    QVariant loadResource(int type, const QUrl& name) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Writes the lines of `text` at the end of the document, the first into the last block.
    void append(QStringView text);
    void redrawAll();
    void fitHeight();

    QString m_answer;
};

} // namespace veldmark
