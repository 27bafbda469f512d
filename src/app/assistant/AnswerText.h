// An answer of the DeepSeek service as read-only, selectable text in light inline Markdown: emphasis, strong,
// code and strike-through; a link keeps its text, an image its alt text, and nothing can be clicked or loaded.
// The answer is text from the network: the reader never fails and costs one pass over it; block syntax
// (headings, lists, quotes) stays as written, and every space and line break is kept.
// Thread rules: main thread only; `spans` may run anywhere.
#pragma once

#include <QHash>
#include <QList>
#include <QPixmap>
#include <QString>
#include <QStringView>
#include <QTextBrowser>
#include <QTimer>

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

    // The most characters one step of `followAnswer` draws.
    static constexpr qsizetype kStepCharacters = 300;
    // The text is kept drawn in bands this tall, as wide as the field; at most kBandBytes of them for all fields.
    static constexpr int kBandHeight = 32;
    static constexpr qint64 kBandBytes = 24 * 1024 * 1024;

    explicit AnswerText(QWidget* parent = nullptr);
    ~AnswerText() override;

    // Loads the fonts of each style an answer is drawn in, one a turn of the event loop while `context` lives,
    // once a run: the first answer then does not load them (a few milliseconds each) while it streams in.
    static void loadFonts(QObject* context);

    // Shows `answer` at once. A text that goes on from the one drawn redraws only from the start of its last
    // line, so a growing answer costs what arrived (and its line).
    void setAnswer(const QString& answer);
    // Shows `answer` in steps of at most kStepCharacters, one a turn of the event loop while the field is shown,
    // so an answer that arrives faster than it can be laid out never holds the main thread for long. What is
    // drawn stays when the text goes on from it.
    void followAnswer(const QString& answer);
    // The whole text asked for, and how much of it is drawn.
    const QString& answer() const { return m_answer; }
    qsizetype drawnLength() const { return m_drawn; }
    bool caughtUp() const { return m_drawn == m_answer.size(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // The characters [from, to) of `answer()` were drawn; from = 0 when the text was drawn afresh.
    void advanced(qsizetype from, qsizetype to);

protected:
    // Nothing is ever fetched for the document: no pictures, no style sheets.
    QVariant loadResource(int type, const QUrl& name) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    // Copies the kept bands; draws the text itself while part of it is selected or the field has the focus
    // (the selection and the cursor are not kept).
    void paintEvent(QPaintEvent* event) override;

private:
    // Takes `answer` as the text to show; what is drawn is dropped unless `answer` goes on from it.
    void retarget(const QString& answer);
    void takeStep();
    // Draws `answer()` up to `end`.
    void drawTo(qsizetype end);
    // Writes the lines of `text` at the end of the document, the first into the last block.
    void append(QStringView text);
    void redrawAll();
    void fitHeight();
    // The band `index` drawn (from the kept ones, or now), and the bands dropped where the layout changed.
    QPixmap band(int index);
    void dropBands(const QRectF& changed);
    void dropAllBands();
    // While the answer streams in, one band a step of the part a scroll to its end would show, so that scroll
    // copies what is kept instead of drawing it all in one turn; whether it drew one.
    bool drawAhead();
    bool keepsBands() const;

    QString m_answer;
    qsizetype m_drawn = 0;
    bool m_aheadNext = false;
    // A field starts with short steps: its first text is likely in glyphs drawn nowhere yet.
    qsizetype m_stepLength = kStepCharacters / 4;
    QTimer m_step;
    QHash<int, QPixmap> m_bands;
    QPixmap m_spare; // the last band dropped
    qreal m_bandRatio = 0;
};

} // namespace veldmark
