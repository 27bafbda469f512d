#include "app/assistant/AnswerText.h"

#include "app/kit/InventoryAppearance.h"
#include "app/kit/KitStyle.h"
#include "app/kit/KitWidgets.h"
#include "app/kit/TextStyles.h"

#include <QAbstractTextDocumentLayout>
#include <QElapsedTimer>
#include <QHash>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <QScopeGuard>

#include <array>
#include <cmath>

namespace veldmark {

namespace {

// How long one step of a streaming answer aims to take, and its shortest.
constexpr qint64 kStepBudgetNs = 1'500'000;
constexpr qsizetype kShortestStep = 40;

// The longest link destination (with its title) looked at; a longer one makes no link.
constexpr qsizetype kDestinationLimit = 2048;
constexpr int kLineSpacing = 3;

bool isSpaceAt(QStringView line, qsizetype at) {
    return at < 0 || at >= line.size() || line.at(at).isSpace();
}
bool isPunctuationAt(QStringView line, qsizetype at) {
    if (at < 0 || at >= line.size()) {
        return false;
    }
    const QChar c = line.at(at);
    return c.isPunct() || c.isSymbol();
}
bool isAsciiPunctuation(QChar c) {
    return c.unicode() < 128 && (c.isPunct() || c.isSymbol());
}

// One piece of a line after the first pass.
struct Piece {
    enum class Kind { text, code, delimiter, bracket, nothing };
    explicit Piece(Kind kind, QString text = {}) : kind(kind), text(std::move(text)) {}
    Kind kind;
    QString text;       // text and code
    QChar mark;         // delimiter: '*', '_' or '~'
    int count = 0;      // delimiter: characters left unmatched
    bool opens = false; // delimiter
    bool closes = false;
    bool image = false;  // bracket: "![" rather than "["
    bool active = true;  // bracket or delimiter still waiting for its partner
};

enum Style { strong, emphasis, strike, kStyles };

// Where the link that starts with "(" at `open` ends (the index after its ")"), or -1 when none does:
// a destination without spaces (or in "<…>") with balanced parentheses, then an optional quoted title.
// Every character looked at is taken from `budget`; once it is spent no further link is found, so a line
// full of unclosed links still costs a few passes.
qsizetype linkEnd(QStringView line, qsizetype open, qsizetype& budget) {
    const qsizetype limit = std::min({line.size(), open + kDestinationLimit, open + std::max<qsizetype>(budget, 0)});
    qsizetype at = open + 1;
    const auto spent = qScopeGuard([&] { budget -= at - open; });
    const auto skipSpaces = [&] {
        while (at < limit && line.at(at).isSpace()) {
            ++at;
        }
    };
    skipSpaces();
    if (at < limit && line.at(at) == QLatin1Char('<')) {
        ++at;
        while (at < limit && line.at(at) != QLatin1Char('>') && line.at(at) != QLatin1Char('<')) {
            ++at;
        }
        if (at >= limit || line.at(at) != QLatin1Char('>')) {
            return -1;
        }
        ++at;
    } else {
        int depth = 0;
        while (at < limit && !line.at(at).isSpace()) {
            const QChar c = line.at(at);
            if (c == QLatin1Char('\\') && at + 1 < limit) {
                at += 2;
                continue;
            }
            if (c == QLatin1Char('(')) {
                ++depth;
            } else if (c == QLatin1Char(')')) {
                if (depth == 0) {
                    break;
                }
                --depth;
            }
            ++at;
        }
        if (depth != 0) {
            return -1;
        }
    }
    const qsizetype beforeSpaces = at;
    skipSpaces();
    if (at < limit && at > beforeSpaces) {
        const QChar quote = line.at(at);
        const QChar closing = quote == QLatin1Char('(') ? QLatin1Char(')') : quote;
        if (quote == QLatin1Char('"') || quote == QLatin1Char('\'') || quote == QLatin1Char('(')) {
            ++at;
            while (at < limit && line.at(at) != closing) {
                at += line.at(at) == QLatin1Char('\\') ? 2 : 1;
            }
            if (at >= limit) {
                return -1;
            }
            ++at;
            skipSpaces();
        }
    }
    if (at < limit && line.at(at) == QLatin1Char(')')) {
        return at + 1;
    }
    return -1;
}

// The text of an autolink that starts with "<" at `open` ("<https://…>", "<name@host>"), and where it ends;
// nothing when there is none.
std::optional<std::pair<QString, qsizetype>> autolink(QStringView line, qsizetype open) {
    qsizetype at = open + 1;
    while (at < line.size()) {
        const QChar c = line.at(at);
        if (c == QLatin1Char('>') || c == QLatin1Char('<') || c.isSpace() || c.category() == QChar::Other_Control) {
            break;
        }
        ++at;
    }
    if (at >= line.size() || line.at(at) != QLatin1Char('>') || at == open + 1) {
        return std::nullopt;
    }
    const QStringView inside = line.sliced(open + 1, at - open - 1);
    // A scheme: a letter, then 1 to 31 letters, digits, "+", "." or "-", then ":".
    qsizetype scheme = 0;
    while (scheme < inside.size() && scheme < 33) {
        const QChar c = inside.at(scheme);
        const bool letter = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                            (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
        const bool other = (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('+') ||
                           c == QLatin1Char('.') || c == QLatin1Char('-');
        if (!(letter || (scheme > 0 && other))) {
            break;
        }
        ++scheme;
    }
    const bool uri = scheme >= 2 && scheme <= 32 && scheme < inside.size() && inside.at(scheme) == QLatin1Char(':');
    const qsizetype at_ = inside.indexOf(QLatin1Char('@'));
    const bool email = at_ > 0 && at_ + 1 < inside.size() && inside.indexOf(QLatin1Char('@'), at_ + 1) < 0;
    if (!uri && !email) {
        return std::nullopt;
    }
    return std::make_pair(inside.toString(), at + 1);
}

// The first pass: escapes, code spans, autolinks, links and images (their syntax dropped), and the
// delimiter runs, which the second pass pairs.
QList<Piece> pieces(QStringView line) {
    QList<Piece> out;
    QString text;
    const auto flush = [&] {
        if (!text.isEmpty()) {
            out.append(Piece(Piece::Kind::text, std::exchange(text, QString())));
        }
    };

    // Backtick runs by length, each list in order, with a cursor that only moves on: a code span's closing
    // run is found without looking at the line again.
    QHash<qsizetype, QList<qsizetype>> runs;
    for (qsizetype at = 0; at < line.size();) {
        if (line.at(at) == QLatin1Char('`') && (at == 0 || line.at(at - 1) != QLatin1Char('\\'))) {
            qsizetype end = at;
            while (end < line.size() && line.at(end) == QLatin1Char('`')) {
                ++end;
            }
            runs[end - at].append(at);
            at = end;
        } else {
            ++at;
        }
    }
    QHash<qsizetype, qsizetype> cursors;

    QList<qsizetype> brackets; // indices into `out`
    qsizetype budget = 4 * line.size() + 4 * kDestinationLimit;
    qsizetype at = 0;
    while (at < line.size()) {
        const QChar c = line.at(at);
        if (c == QLatin1Char('\\') && at + 1 < line.size() && isAsciiPunctuation(line.at(at + 1))) {
            text += line.at(at + 1);
            at += 2;
        } else if (c == QLatin1Char('`')) {
            qsizetype end = at;
            while (end < line.size() && line.at(end) == QLatin1Char('`')) {
                ++end;
            }
            const qsizetype length = end - at;
            const QList<qsizetype>& same = runs[length];
            qsizetype& next = cursors[length];
            while (next < same.size() && same.at(next) <= at) {
                ++next;
            }
            if (next < same.size()) {
                const qsizetype closing = same.at(next);
                QString code = line.sliced(end, closing - end).toString();
                // One space on each side, as written around a backtick, is no part of the code.
                if (code.size() >= 2 && code.startsWith(QLatin1Char(' ')) && code.endsWith(QLatin1Char(' ')) &&
                    !code.trimmed().isEmpty()) {
                    code = code.sliced(1, code.size() - 2);
                }
                flush();
                out.append(Piece(Piece::Kind::code, code));
                at = closing + length;
            } else {
                text += line.sliced(at, length);
                at = end;
            }
        } else if (c == QLatin1Char('<')) {
            if (const auto link = autolink(line, at)) {
                text += link->first;
                at = link->second;
            } else {
                text += c;
                ++at;
            }
        } else if (c == QLatin1Char('[') ||
                   (c == QLatin1Char('!') && at + 1 < line.size() && line.at(at + 1) == QLatin1Char('['))) {
            flush();
            Piece bracket(Piece::Kind::bracket);
            bracket.image = c == QLatin1Char('!');
            brackets.append(out.size());
            out.append(bracket);
            at += bracket.image ? 2 : 1;
        } else if (c == QLatin1Char(']')) {
            // The nearest bracket still open; one inside a finished link is open no more.
            while (!brackets.isEmpty() && !out.at(brackets.last()).active) {
                brackets.removeLast();
            }
            qsizetype end = -1;
            if (!brackets.isEmpty() && at + 1 < line.size() && line.at(at + 1) == QLatin1Char('(')) {
                end = linkEnd(line, at + 1, budget);
            }
            if (end < 0) {
                if (!brackets.isEmpty()) {
                    Piece& opener = out[brackets.takeLast()];
                    opener.kind = Piece::Kind::text;
                    opener.text = opener.image ? QStringLiteral("![") : QStringLiteral("[");
                }
                text += c;
                ++at;
                continue;
            }
            flush();
            Piece& opener = out[brackets.takeLast()];
            opener.kind = Piece::Kind::nothing;
            opener.active = false;
            // No link inside a link: the brackets before it are plain text now.
            if (!opener.image) {
                brackets.clear();
            }
            at = end;
        } else if (c == QLatin1Char('*') || c == QLatin1Char('_') || c == QLatin1Char('~')) {
            qsizetype end = at;
            while (end < line.size() && line.at(end) == c) {
                ++end;
            }
            const qsizetype length = end - at;
            if (c == QLatin1Char('~') && length > 2) {
                text += line.sliced(at, length);
                at = end;
                continue;
            }
            const bool left = !isSpaceAt(line, end) &&
                              (!isPunctuationAt(line, end) || isSpaceAt(line, at - 1) || isPunctuationAt(line, at - 1));
            const bool right = !isSpaceAt(line, at - 1) &&
                               (!isPunctuationAt(line, at - 1) || isSpaceAt(line, end) || isPunctuationAt(line, end));
            Piece delimiter(Piece::Kind::delimiter);
            delimiter.mark = c;
            delimiter.count = int(std::min<qsizetype>(length, 1 << 20));
            if (c == QLatin1Char('_')) {
                delimiter.opens = left && (!right || isPunctuationAt(line, at - 1));
                delimiter.closes = right && (!left || isPunctuationAt(line, end));
            } else {
                delimiter.opens = left;
                delimiter.closes = right;
            }
            flush();
            out.append(delimiter);
            at = end;
        } else {
            text += c;
            ++at;
        }
    }
    flush();
    // Brackets left open are plain text.
    for (Piece& piece : out) {
        if (piece.kind == Piece::Kind::bracket) {
            piece.kind = Piece::Kind::text;
            piece.text = piece.image ? QStringLiteral("![") : QStringLiteral("[");
        }
    }
    return out;
}

int markIndex(QChar mark) {
    return mark == QLatin1Char('*') ? 0 : mark == QLatin1Char('_') ? 1 : 2;
}

} // namespace

QList<AnswerText::Span> AnswerText::spans(QStringView line) {
    QList<Piece> parts = pieces(line);

    // The second pass pairs each closing run with the nearest opening run of its kind. The openers between
    // the two can pair with nothing after it any more: they leave the stack, each once.
    std::array<QList<qsizetype>, 3> openers; // by mark, indices into `parts`
    QList<qsizetype> order;                   // every waiting opener, in line order
    // Each pair styles the pieces strictly between its two runs: +1 after the opener, -1 at the closer.
    std::array<QList<int>, kStyles> starts;
    for (auto& list : starts) {
        list.fill(0, parts.size() + 1);
    }
    const auto drop = [&](qsizetype index) { parts[index].active = false; };
    for (qsizetype index = 0; index < parts.size(); ++index) {
        Piece& closer = parts[index];
        if (closer.kind != Piece::Kind::delimiter) {
            continue;
        }
        QList<qsizetype>& mine = openers[markIndex(closer.mark)];
        if (closer.closes) {
            while (closer.count > 0) {
                while (!mine.isEmpty() && !parts.at(mine.last()).active) {
                    mine.removeLast();
                }
                if (mine.isEmpty()) {
                    break;
                }
                const qsizetype openerIndex = mine.last();
                Piece& opener = parts[openerIndex];
                Style style;
                int used;
                if (closer.mark == QLatin1Char('~')) {
                    // Strike-through pairs runs of the same length only.
                    if (opener.count != closer.count) {
                        break;
                    }
                    style = strike;
                    used = closer.count;
                } else {
                    used = opener.count >= 2 && closer.count >= 2 ? 2 : 1;
                    style = used == 2 ? strong : emphasis;
                }
                while (!order.isEmpty() && order.last() != openerIndex) {
                    drop(order.takeLast());
                }
                ++starts[style][openerIndex + 1];
                --starts[style][index];
                opener.count -= used;
                closer.count -= used;
                if (opener.count == 0) {
                    drop(openerIndex);
                    mine.removeLast();
                    if (!order.isEmpty()) {
                        order.removeLast();
                    }
                }
            }
        }
        if (closer.count > 0 && closer.opens) {
            closer.active = true;
            mine.append(index);
            order.append(index);
        } else {
            closer.active = false;
        }
    }

    QList<Span> out;
    std::array<int, kStyles> depth{};
    for (qsizetype index = 0; index < parts.size(); ++index) {
        for (int style = 0; style < kStyles; ++style) {
            depth[style] += starts[style][index];
        }
        const Piece& piece = parts.at(index);
        Span span;
        switch (piece.kind) {
        case Piece::Kind::text:
            span.text = piece.text;
            break;
        case Piece::Kind::code:
            span.text = piece.text;
            span.code = true;
            break;
        case Piece::Kind::delimiter:
            span.text = QString(piece.count, piece.mark);
            break;
        case Piece::Kind::bracket:
        case Piece::Kind::nothing:
            break;
        }
        if (span.text.isEmpty()) {
            continue;
        }
        span.strong = depth[strong] > 0;
        span.emphasis = depth[emphasis] > 0;
        span.strike = depth[strike] > 0;
        if (!out.isEmpty()) {
            Span& last = out.last();
            if (last.strong == span.strong && last.emphasis == span.emphasis && last.code == span.code &&
                last.strike == span.strike) {
                last.text += span.text;
                continue;
            }
        }
        out.append(std::move(span));
    }
    return out;
}

// --- the widget ---

namespace {

// The field sits on its card, drawn in the panel colour: its bands are filled with it, so the field is opaque.
const KitColor& backdrop() {
    return InventoryAppearance::panel;
}

// The bands kept by every field, least recently drawn first (main thread only).
struct KeptBand {
    AnswerText* field;
    int index;
    qint64 bytes;
};
QList<KeptBand>& keptBands() {
    static QList<KeptBand> kept;
    return kept;
}
qint64& keptBytes() {
    static qint64 bytes = 0;
    return bytes;
}

} // namespace

AnswerText::AnswerText(QWidget* parent) : QTextBrowser(parent) {
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setReadOnly(true);
    setUndoRedoEnabled(false);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    viewport()->setAutoFillBackground(false);
    // The field grows at its bottom as the answer comes in: what it painted stays (the text edit repaints the
    // lines it changes). It paints every pixel, so nothing under it is painted again with it.
    setAttribute(Qt::WA_StaticContents);
    viewport()->setAttribute(Qt::WA_StaticContents);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    KitStyle::makeTransparent(this);
    setFont(TextStyles::font(TextStyle::callout));
    document()->setDocumentMargin(0);
    document()->setUndoRedoEnabled(false);
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            [this] { fitHeight(); });
    // What the layout repaints is what changed: the bands there are drawn again when next shown.
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::update, this,
            [this](const QRectF& changed) { dropBands(changed); });
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::updateBlock, this,
            [this](const QTextBlock& block) { dropBands(document()->documentLayout()->blockBoundingRect(block)); });
    m_step.setSingleShot(true);
    m_step.setInterval(0);
    connect(&m_step, &QTimer::timeout, this, &AnswerText::takeStep);
    redrawAll();
}

void AnswerText::loadFonts(QObject* context) {
    static bool asked = false;
    if (std::exchange(asked, true)) {
        return;
    }
    const QFont plain = TextStyles::font(TextStyle::callout);
    QFont strong = plain;
    strong.setWeight(QFont::Bold);
    QFont emphasis = plain;
    emphasis.setItalic(true);
    QFont code = plain;
    code.setFamilies(TextStyles::monospaced(plain).families());
    // Latin and Han text, so the fallback a Chinese answer needs is loaded with the font itself.
    const auto load = [](const QFont& font) {
        QTextLayout layout(QStringLiteral("Aa 中文，。"), font);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&image);
        layout.draw(&painter, QPointF());
    };
    int delay = 0;
    for (const QFont& font : {plain, strong, emphasis, code}) {
        QTimer::singleShot(delay++, context, [load, font] { load(font); });
    }
}

AnswerText::~AnswerText() {
    dropAllBands();
}

QVariant AnswerText::loadResource(int, const QUrl&) {
    return {};
}

void AnswerText::setAnswer(const QString& answer) {
    m_step.stop();
    retarget(answer);
    drawTo(m_answer.size());
}

void AnswerText::followAnswer(const QString& answer) {
    retarget(answer);
    if (caughtUp() || m_step.isActive()) {
        return;
    }
    // The first text shows with the field; what follows waits for a turn of its own, apart from whatever
    // handed it on (a finished answer has the sheet laid out and painted anew in that turn).
    if (m_drawn == 0) {
        takeStep();
    } else {
        m_step.start();
    }
}

void AnswerText::retarget(const QString& answer) {
    if (answer.size() >= m_drawn && QStringView(answer).first(m_drawn) == QStringView(m_answer).first(m_drawn)) {
        m_answer = answer;
        return;
    }
    m_answer = answer;
    m_drawn = 0;
    redrawAll();
    emit advanced(0, 0);
}

void AnswerText::takeStep() {
    if (caughtUp()) {
        return;
    }
    // A hidden field waits to be shown; a closed sheet draws nothing more.
    if (!isVisible()) {
        m_step.stop();
        return;
    }
    // A step either lays text out or draws a band ahead, never both: each costs a millisecond or two.
    if (std::exchange(m_aheadNext, false)) {
        if (drawAhead()) {
            m_step.start();
            return;
        }
    }
    qsizetype end = std::min(m_answer.size(), m_drawn + m_stepLength);
    if (end < m_answer.size()) {
        // Whole lines where they fit, so the next step starts a line of its own and nothing is laid out twice;
        // never half of a surrogate pair.
        const qsizetype lineEnd = QStringView(m_answer).sliced(m_drawn, end - m_drawn).lastIndexOf(QLatin1Char('\n'));
        if (lineEnd >= 0) {
            end = m_drawn + lineEnd + 1;
        } else if (m_answer.at(end - 1).isHighSurrogate()) {
            --end;
        }
    }
    QElapsedTimer clock;
    clock.start();
    drawTo(end);
    // Text in glyphs not drawn before (the first answer, a new script) costs several times more: the steps
    // shorten while it does and grow back after.
    const qint64 took = clock.nsecsElapsed();
    if (took > kStepBudgetNs) {
        m_stepLength = std::max(kShortestStep, m_stepLength / 2);
    } else if (took < kStepBudgetNs / 2) {
        m_stepLength = std::min(kStepCharacters, m_stepLength * 2);
    }
    m_aheadNext = true;
    if (!caughtUp()) {
        m_step.start();
    }
}

void AnswerText::drawTo(qsizetype end) {
    if (end <= m_drawn) {
        return;
    }
    const qsizetype from = m_drawn;
    // Only the last line can read otherwise now that it goes on: it is drawn again, and what follows.
    const qsizetype lineStart = QStringView(m_answer).first(m_drawn).lastIndexOf(QLatin1Char('\n')) + 1;
    QTextCursor cursor(document());
    cursor.setPosition(document()->lastBlock().position());
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    append(QStringView(m_answer).sliced(lineStart, end - lineStart));
    m_drawn = end;
    emit advanced(from, end);
}

void AnswerText::redrawAll() {
    document()->clear();
    QTextCursor cursor(document());
    QTextBlockFormat block;
    block.setLineHeight(kLineSpacing, QTextBlockFormat::LineDistanceHeight);
    cursor.setBlockFormat(block);
    append(QStringView(m_answer).first(m_drawn));
}

void AnswerText::append(QStringView text) {
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    // One change for the document's layout, however many runs and lines arrive.
    cursor.beginEditBlock();
    const auto done = qScopeGuard([&cursor] { cursor.endEditBlock(); });
    QTextBlockFormat block;
    block.setLineHeight(kLineSpacing, QTextBlockFormat::LineDistanceHeight);
    QTextCharFormat plain;
    plain.setForeground(InventoryAppearance::primary.color());
    QTextCharFormat code = plain;
    code.setFontFamilies(TextStyles::monospaced(font()).families());
    code.setBackground(InventoryAppearance::subtleFill.color());

    qsizetype start = 0;
    bool first = true;
    while (start <= text.size()) {
        qsizetype end = text.indexOf(QLatin1Char('\n'), start);
        const bool last = end < 0;
        if (last) {
            end = text.size();
        }
        QStringView line = text.sliced(start, end - start);
        if (line.endsWith(QLatin1Char('\r'))) {
            line.chop(1);
        }
        if (!first) {
            cursor.insertBlock(block);
        }
        first = false;
        // Each line keeps the glyphs its layout shaped, so drawing it (a band, a repaint) does not shape it
        // again.
        cursor.block().layout()->setCacheEnabled(true);
        for (const Span& span : spans(line)) {
            QTextCharFormat format = span.code ? code : plain;
            if (span.strong) {
                format.setFontWeight(QFont::Bold);
            }
            if (span.emphasis) {
                format.setFontItalic(true);
            }
            if (span.strike) {
                format.setFontStrikeOut(true);
            }
            cursor.insertText(span.text, format);
        }
        if (last) {
            break;
        }
        start = end + 1;
    }
}

bool AnswerText::keepsBands() const {
    // Bands are copied to whole device pixels only at a whole ratio.
    const qreal ratio = devicePixelRatioF();
    return !hasFocus() && !textCursor().hasSelection() && ratio == std::round(ratio) &&
           horizontalScrollBar()->value() == 0 && viewport()->width() > 0;
}

void AnswerText::paintEvent(QPaintEvent* event) {
    if (!keepsBands()) {
        {
            QPainter painter(viewport());
            painter.fillRect(event->rect(), backdrop().color());
        }
        QTextBrowser::paintEvent(event);
        return;
    }
    if (m_bandRatio != devicePixelRatioF()) {
        dropAllBands();
        m_bandRatio = devicePixelRatioF();
    }
    QPainter painter(viewport());
    const int offset = verticalScrollBar()->value();
    const QRect area = event->rect().translated(0, offset);
    for (int index = std::max(0, area.top()) / kBandHeight; index * kBandHeight <= area.bottom(); ++index) {
        painter.drawPixmap(QPoint(0, index * kBandHeight - offset), band(index));
    }
}

QPixmap AnswerText::band(int index) {
    QList<KeptBand>& kept = keptBands();
    if (const auto found = m_bands.constFind(index); found != m_bands.cend()) {
        for (qsizetype at = kept.size() - 1; at >= 0; --at) {
            if (kept.at(at).field == this && kept.at(at).index == index) {
                kept.move(at, kept.size() - 1);
                break;
            }
        }
        return *found;
    }
    const qreal ratio = devicePixelRatioF();
    // A band dropped for a change is drawn again at once: its pixels are reused rather than allocated anew.
    const QSize size = QSize(viewport()->width(), kBandHeight) * ratio;
    QPixmap pixmap = m_spare.size() == size ? std::exchange(m_spare, QPixmap()) : QPixmap(size);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(backdrop().color());
    {
        QPainter painter(&pixmap);
        const QRectF area(0, qreal(index) * kBandHeight, viewport()->width(), kBandHeight);
        painter.translate(0, -area.top());
        painter.setClipRect(area);
        QAbstractTextDocumentLayout::PaintContext context;
        context.palette = palette();
        context.clip = area;
        document()->documentLayout()->draw(&painter, context);
    }
    const qint64 bytes = qint64(pixmap.width()) * pixmap.height() * std::max(1, pixmap.depth() / 8);
    // The least recently drawn bands of any field go first.
    while (!kept.isEmpty() && keptBytes() + bytes > kBandBytes) {
        const KeptBand oldest = kept.takeFirst();
        keptBytes() -= oldest.bytes;
        oldest.field->m_bands.remove(oldest.index);
    }
    kept.append({this, index, bytes});
    keptBytes() += bytes;
    m_bands.insert(index, pixmap);
    return pixmap;
}

void AnswerText::dropBands(const QRectF& changed) {
    if (m_bands.isEmpty()) {
        return;
    }
    const double first = std::floor(changed.top() / kBandHeight);
    const double last = std::floor(changed.bottom() / kBandHeight);
    QList<KeptBand>& kept = keptBands();
    for (qsizetype at = kept.size() - 1; at >= 0; --at) {
        const KeptBand& band = kept.at(at);
        if (band.field == this && band.index >= first && band.index <= last) {
            keptBytes() -= band.bytes;
            m_spare = m_bands.take(band.index);
            kept.removeAt(at);
        }
    }
}

void AnswerText::dropAllBands() {
    m_spare = QPixmap();
    if (m_bands.isEmpty()) {
        return;
    }
    m_bands.clear();
    QList<KeptBand>& kept = keptBands();
    for (qsizetype at = kept.size() - 1; at >= 0; --at) {
        if (kept.at(at).field == this) {
            keptBytes() -= kept.at(at).bytes;
            kept.removeAt(at);
        }
    }
}

bool AnswerText::drawAhead() {
    if (!isVisible() || !keepsBands() || m_bandRatio != devicePixelRatioF()) {
        return false;
    }
    // A scroll to the end shows at most a window's height of the text. The last line still grows while the
    // answer streams in: a band that holds it would be dropped again by the next step.
    const int bottom = int(std::ceil(document()->size().height()));
    const int top = std::max(0, bottom - window()->height());
    const int settled =
        int(std::floor(document()->documentLayout()->blockBoundingRect(document()->lastBlock()).top()));
    for (int index = top / kBandHeight; (index + 1) * kBandHeight <= settled; ++index) {
        if (!m_bands.contains(index)) {
            band(index);
            return true;
        }
    }
    return false;
}

void AnswerText::fitHeight() {
    const int height = int(std::ceil(document()->size().height())) + 2 * frameWidth();
    if (height != this->height() || minimumHeight() != height) {
        setFixedHeight(std::max(height, fontMetrics().height()));
    }
}

QSize AnswerText::sizeHint() const {
    return {QTextBrowser::sizeHint().width(), height()};
}

QSize AnswerText::minimumSizeHint() const {
    return {80, height()};
}

void AnswerText::changeEvent(QEvent* event) {
    QTextBrowser::changeEvent(event);
    if (isAppearanceChange(event)) {
        setFont(TextStyles::font(TextStyle::callout));
        dropAllBands();
        redrawAll();
    }
}

void AnswerText::resizeEvent(QResizeEvent* event) {
    // The field grows with its text: a change of height alone keeps every line as it was laid out, where the
    // text edit would lay the whole answer out again.
    if (event->oldSize().isValid() && event->oldSize().width() == event->size().width()) {
        fitHeight();
        return;
    }
    QTextBrowser::resizeEvent(event);
    dropAllBands();
    viewport()->update();
    fitHeight();
}

void AnswerText::showEvent(QShowEvent* event) {
    QTextBrowser::showEvent(event);
    if (!caughtUp()) {
        m_step.start();
    }
}

void AnswerText::hideEvent(QHideEvent* event) {
    QTextBrowser::hideEvent(event);
    m_step.stop();
    dropAllBands();
}

} // namespace veldmark
