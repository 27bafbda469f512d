/*
 * Shows the assistant's conversation as one scrolling column: example questions, finished turns,
 * the preview of what will be sent, and the answer streaming in. follow compares a new State with
 * the widgets already there and creates, reuses or deletes them in that order; between such calls
 * setStreamingAnswer only passes on the longer text. A TurnView finds its citations in the text
 * its AnswerText has drawn and matches them with the sources it was given. Scrolling to the end
 * waits until the latest answer has drawn its text. Clicks leave through the Actions callbacks.
 */
#include "app/assistant/DeepSeekConversation.h"

#include "app/assistant/AnswerText.h"
#include "app/assistant/EvidenceLine.h"
#include "app/kit/InventoryAppearance.h"
#include "app/kit/InventoryIconBadge.h"
#include "app/kit/InventoryStatusPill.h"
#include "app/kit/KitButton.h"
#include "app/kit/KitPainting.h"
#include "app/kit/KitWidgets.h"
#include "app/kit/SymbolTable.h"
#include "app/kit/TextStyles.h"
#include "engine/core/FileSystem.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace veldmark {

using Mode = DeepSeekConversation::Mode;

QString DeepSeekConversation::title(Mode mode) {
    switch (mode) {
    case Mode::files:
        return QStringLiteral("找文件");
    case Mode::project:
        return QStringLiteral("项目环境");
    case Mode::disk:
        return QStringLiteral("磁盘占用");
    case Mode::chat:
        return QStringLiteral("自由提问");
    }
    // Reached only by a value outside the enum. Without a default case the compiler can warn when
    // a new mode has no title.
    return {};
}

const QList<Mode>& DeepSeekConversation::allModes() {
    static const QList<Mode> modes{Mode::files, Mode::project, Mode::disk, Mode::chat};
    return modes;
}

// The evidence an answer may cite. An index at or past the end of the history means the answer
// still streaming, whose own evidence is `ticked`. With a limit of 4 and 10 finished turns, it
// gets turns 6 to 9 plus `ticked`; once finished as turn 10 it gets turns 6 to 10, which is the
// same evidence. With an empty history `last` is -1, the loop does not run, and only `ticked`
// remains.
QList<DeepSeekEvidence> DeepSeekConversation::sources(const QList<DeepSeekClient::Turn>& history, qsizetype index,
                                                      const QList<DeepSeekEvidence>& ticked) {
    QList<DeepSeekEvidence> out;
    const bool streaming = index >= history.size();
    const qsizetype last = streaming ? history.size() - 1 : index;
    const qsizetype first = std::max<qsizetype>(0, last - (streaming ? DeepSeekClient::historyLimit - 1
                                                                     : DeepSeekClient::historyLimit));
    for (qsizetype at = first; at <= last; ++at) {
        out.append(history.at(at).evidence);
    }
    if (streaming) {
        out.append(ticked);
    }
    return out;
}

QList<DeepSeekEvidence> DeepSeekConversation::cited(const QString& answer, const QList<DeepSeekEvidence>& sources) {
    return cited(DeepSeekClient::citedIDs(answer), sources);
}

// The result follows the order of the sources, not of the marks in the answer. An id that occurs
// in several turns is listed once, with its earliest source, and an id without a source is
// dropped.
QList<DeepSeekEvidence> DeepSeekConversation::cited(const QSet<qint64>& ids, const QList<DeepSeekEvidence>& sources) {
    QList<DeepSeekEvidence> out;
    QSet<qint64> listed;
    for (const DeepSeekEvidence& source : sources) {
        if (ids.contains(source.id) && !listed.contains(source.id)) {
            listed.insert(source.id);
            out.append(source);
        }
    }
    return out;
}

namespace {

const QString kSendTitle = QStringLiteral("发送提问");

// The answer that streams in makes the column, its turn, the turn's card and the text taller at the bottom and
// nothing else. These widgets keep what they painted when only their height changes, so a line that arrives below
// the visible part repaints nothing; another width repaints them whole.
void growsDownward(QWidget* widget) {
    widget->setAttribute(Qt::WA_StaticContents);
}
void repaintOnWidthChange(QWidget* widget, const QResizeEvent* event) {
    if (event->oldSize().width() != event->size().width()) {
        widget->update();
    }
}

class Column : public KitBackdrop {
public:
    Column(const KitColor& color, QWidget* parent) : KitBackdrop(color, parent) { growsDownward(this); }

protected:
    void resizeEvent(QResizeEvent* event) override {
        KitBackdrop::resizeEvent(event);
        repaintOnWidthChange(this, event);
    }
};

// Less than one pixel: an antialiased stroke covers three quarters of it. Bubble imitates that on
// its straight edges by scaling the outline's alpha by the same number.
constexpr qreal kBorderWidth = 0.75;

// A rounded area in one colour with an outline in another.
class Bubble : public QWidget {
public:
    Bubble(KitColor fill, KitColor border, qreal radius, QWidget* parent)
        : QWidget(parent), m_fill(std::move(fill)), m_border(std::move(border)), m_radius(radius) {
        growsDownward(this);
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        repaintOnWidthChange(this, event);
        // The rounded bottom edge moved: the band where it was and the band where it is now.
        const int band = int(std::ceil(m_radius)) + 2;
        // With radius 10 the band is 12 high: growing from 100 to 130 repaints rows 88 to 99 and
        // 118 to 129. Without the first, the old rounded corners and bottom outline would stay in
        // the middle of the card, since a change of height alone repaints nothing else already
        // drawn.
        for (const int bottom : {event->oldSize().height(), event->size().height()}) {
            update(QRect(0, bottom - band, width(), band));
        }
    }

    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor fill = m_fill.color();
        const QColor border = m_border.color();
        const int corner = int(std::ceil(m_radius)) + 1;
        const int middle = height() - 2 * corner;
        // The edge colour below is the outline laid over an opaque fill, so a translucent bubble
        // is drawn as a whole shape. So is one too low for a middle: with radius 10 a corner takes
        // 11 rows, and a height of 22 leaves 0 between them.
        if (fill.alpha() < 255 || middle <= 0) {
            KitPainting::fill(painter, rect(), m_radius, fill);
            KitPainting::strokeInside(painter, rect(), m_radius, border, kBorderWidth);
            return;
        }
        // A tall card (an answer) drawn as a rounded shape has Qt's raster engine hand its rows to other
        // threads and wait for them, which costs more than the drawing. Between the corners the card is two
        // edge columns and a plain fill, drawn as rectangles.
        const QColor edge = InventoryAppearance::composite(
            QColor::fromRgbF(border.redF(), border.greenF(), border.blueF(), border.alphaF() * kBorderWidth),
            fill);
        // With radius 10 and height 200 this is rows 11 to 188. The fill leaves out the outermost
        // column on either side, which takes the edge colour.
        const QRect straight(0, corner, width(), middle);
        if (event->rect().intersects(straight)) {
            painter.fillRect(straight.adjusted(1, 0, -1, 0), fill);
            painter.fillRect(QRect(straight.left(), straight.top(), 1, middle), edge);
            painter.fillRect(QRect(straight.right(), straight.top(), 1, middle), edge);
        }
        for (const QRect& ends :
             {QRect(0, 0, width(), corner), QRect(0, height() - corner, width(), corner)}) {
            if (event->rect().intersects(ends)) {
                // The full rounded shape is drawn for each end, and the clip keeps only that end
                // of it. Without the clip the second pass would go over the first, and the
                // antialiased outline would come out darker.
                painter.setClipRect(ends);
                KitPainting::fill(painter, rect(), m_radius, fill);
                KitPainting::strokeInside(painter, rect(), m_radius, border, kBorderWidth);
            }
        }
    }

private:
    KitColor m_fill;
    KitColor m_border;
    qreal m_radius;
};

// Makes a label that shows its whole text instead of cutting it with an ellipsis. The font comes
// from a factory that holds copies of style and weight, so it does not depend on this call's
// arguments.
KitLabel* label(const QString& text, TextStyle style, const KitColor& color, QWidget* parent,
                std::optional<QFont::Weight> weight = std::nullopt) {
    auto* out = new KitLabel(parent);
    out->setFontFactory([style, weight] { return TextStyles::font(style, weight); });
    out->setColor(color);
    out->setElideMode(Qt::ElideNone);
    out->setFullText(text);
    return out;
}

// An example question: the whole card is one button.
class ExampleCard : public QAbstractButton {
public:
    ExampleCard(Mode mode, const QString& question, const QString& symbol, const KitColor& tint, QWidget* parent)
        : QAbstractButton(parent) {
        setObjectName(QStringLiteral("assistantExample"));
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        // The question is drawn by a child label and the button itself has no text, so assistive
        // tools need the name set here.
        setAccessibleName(question);
        setAccessibleDescription(DeepSeekConversation::title(mode));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(10, 10, 10, 10);
        row->setSpacing(10);
        row->addWidget(new InventoryIconBadge(symbol, tint, 28, this), 0, Qt::AlignVCenter);
        auto* column = new QVBoxLayout;
        column->setSpacing(2);
        column->addWidget(label(question, TextStyle::callout, InventoryAppearance::primary, this));
        column->addWidget(label(DeepSeekConversation::title(mode), TextStyle::caption2, InventoryAppearance::secondary,
                                this));
        row->addLayout(column, 1);
        row->addSpacing(4);
        row->addWidget(new KitSymbolView(QStringLiteral("arrow.up.left"), InventoryAppearance::secondary, 12, this), 0,
                       Qt::AlignVCenter);
        // Lets clicks and hover on the icon, labels and arrow reach the card, which would
        // otherwise not react there. It must stay after the last child is made, because it covers
        // only those that exist now.
        for (QWidget* child : findChildren<QWidget*>()) {
            child->setAttribute(Qt::WA_TransparentForMouseEvents);
        }
    }

    // The sizes come from the inner layout, including the height for a given width, so the column
    // can give the card the room its labels ask for.
    QSize sizeHint() const override { return layout()->sizeHint(); }
    QSize minimumSizeHint() const override { return layout()->minimumSize(); }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return layout()->heightForWidth(width); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF face = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        KitPainting::fill(painter, face, 8, InventoryAppearance::panel.color());
        // The layers build on one another: panel, hover tint, outline, focus ring, and last the
        // veil of a disabled card. The child labels are painted after their parent and so lie
        // above all of them.
        if (isDown() || underMouse()) {
            KitPainting::fill(painter, face, 8, InventoryAppearance::hoverFill.color());
        }
        KitPainting::strokeInside(painter, face, 8, InventoryAppearance::hairline.color(), 0.75);
        if (hasFocus()) {
            KitPainting::strokeInside(painter, face, 8, InventoryAppearance::accent.color(), 1.5);
        }
        if (!isEnabled()) {
            KitPainting::fill(painter, face, 8, InventoryAppearance::panel.opacity(0.4).color());
        }
    }
    void enterEvent(QEnterEvent* event) override {
        QAbstractButton::enterEvent(event);
        // paintEvent reads underMouse(), so the card has to be repainted when the pointer comes or
        // goes.
        update();
    }
    void leaveEvent(QEvent* event) override {
        QAbstractButton::leaveEvent(event);
        update();
    }
};

// A check box in the kit's colours: a rounded square, filled with the accent and ticked when checked.
class EvidenceCheck : public QCheckBox {
public:
    explicit EvidenceCheck(QWidget* parent) : QCheckBox(parent) { setObjectName(DeepSeekConversation::kEvidenceName); }
    QSize sizeHint() const override { return {18, 18}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    // The whole square takes the click. The stock check box asks the style for its clickable area,
    // which need not match the box painted here.
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
        const qreal alpha = isEnabled() ? 1.0 : 0.45;
        if (isChecked()) {
            KitPainting::fill(painter, box, 4, InventoryAppearance::accent.opacity(alpha).color());
            QPen pen(InventoryAppearance::textOn(InventoryAppearance::accent.color()), 1.8);
            pen.setCapStyle(Qt::RoundCap);
            pen.setJoinStyle(Qt::RoundJoin);
            painter.setPen(pen);
            // The tick's corners are fractions of the box. At 18 by 18 the box runs from 1 to 17,
            // and the points are about (5, 9), (7.9, 12.2) and (13.2, 5.8).
            const QPointF points[] = {{box.left() + box.width() * 0.25, box.center().y()},
                                      {box.left() + box.width() * 0.43, box.top() + box.height() * 0.7},
                                      {box.left() + box.width() * 0.76, box.top() + box.height() * 0.3}};
            painter.drawPolyline(points, 3);
        } else {
            KitPainting::fill(painter, box, 4, InventoryAppearance::elevated.color());
            KitPainting::strokeInside(painter, box, 4, InventoryAppearance::secondary.opacity(alpha * 0.8).color(), 1);
        }
        if (hasFocus()) {
            // The ring uses the full widget, one pixel outside the box, and its radius is one
            // larger to match.
            KitPainting::strokeInside(painter, QRectF(rect()), 5, InventoryAppearance::accent.color(), 1.5);
        }
    }
};

} // namespace

// --- a turn ---

class DeepSeekConversation::TurnView : public QWidget {
public:
    // Without a question this is the answer still streaming: it bears the streaming name and has
    // no question bubble until finish adds one.
    TurnView(const std::optional<QString>& question, std::function<void(const FileEntry&)> locate, QWidget* parent)
        : QWidget(parent), m_locate(std::move(locate)) {
        setObjectName(question ? kTurnName : kStreamingName);
        growsDownward(this);
        m_column = new QVBoxLayout(this);
        m_column->setContentsMargins(0, 0, 0, 0);
        m_column->setSpacing(12);
        if (question) {
            addQuestion(*question);
        }
        auto* card = new Bubble(InventoryAppearance::panel, InventoryAppearance::hairline, 10, this);
        m_card = new QVBoxLayout(card);
        m_card->setContentsMargins(14, 14, 14, 14);
        m_card->setSpacing(10);
        auto* head = new QHBoxLayout;
        head->setSpacing(6);
        head->addWidget(new InventoryIconBadge(QStringLiteral("sparkles"), InventoryAppearance::purple, 22, card));
        head->addWidget(label(QStringLiteral("DeepSeek"), TextStyle::callout, InventoryAppearance::primary, card,
                              QFont::DemiBold));
        m_pill = new InventoryStatusPill(QStringLiteral("Flash"), std::nullopt, InventoryAppearance::secondary, card);
        m_pill->setObjectName(kModelPillName);
        head->addWidget(m_pill);
        head->addStretch(1);
        m_card->addLayout(head);
        m_answer = new AnswerText(card);
        m_answer->setObjectName(kAnswerName);
        m_answer->setAccessibleName(QStringLiteral("DeepSeek 的回答"));
        m_card->addWidget(m_answer);
        m_column->addWidget(card);
        // Citations follow the text drawn, read only where it grew.
        connect(m_answer, &AnswerText::advanced, this, [this](qsizetype from, qsizetype to) {
            // A step that begins at 0 means the text is drawn afresh, so the ids found in the
            // earlier text no longer count.
            if (from == 0) {
                m_ids.clear();
            }
            // Goes back far enough to catch a mark split between two steps. If "[12" was drawn at
            // 97 to 99 and "]" follows at 100, reading starts at 80 and sees "[12]". Text read
            // twice does no harm, because the ids are a set.
            const qsizetype start = std::max<qsizetype>(0, from - kMarkReach);
            m_ids.unite(DeepSeekClient::citedIDs(m_answer->answer().mid(start, to - start)));
            showCitations();
        });
    }

    // The answer that streamed in becomes a finished turn: its question goes above it, and the text already
    // drawn stays.
    void finish(const QString& question) {
        // Only the name and the question change; the answer widget with its drawn text and its
        // citations is the same one as before.
        setObjectName(kTurnName);
        addQuestion(question);
    }

    void setPro(bool pro) { m_pill->setText(pro ? QStringLiteral("Pro") : QStringLiteral("Flash")); }

    // At once, or in steps while it streams in (and for the backlog of an answer that just finished).
    void setAnswer(const QString& answer, bool stepwise) {
        if (stepwise) {
            m_answer->followAnswer(answer);
        } else {
            m_answer->setAnswer(answer);
        }
    }

    void setSources(const QList<DeepSeekEvidence>& sources) {
        // The ids found so far are kept and matched again, so a citation whose source arrives
        // later than its text still appears.
        m_sources = sources;
        showCitations();
    }

    AnswerText* answer() const { return m_answer; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        repaintOnWidthChange(this, event);
    }

private:
    void addQuestion(const QString& question) {
        auto* row = new QHBoxLayout;
        // The stretch comes before the bubble and pushes the question to the right side of the
        // turn.
        row->addStretch(1);
        auto* bubble = new Bubble(InventoryAppearance::accent.opacity(0.12), InventoryAppearance::accent.opacity(0.2),
                                  10, this);
        auto* inside = new QVBoxLayout(bubble);
        inside->setContentsMargins(12, 9, 12, 9);
        KitLabel* text = label(question, TextStyle::callout, InventoryAppearance::primary, bubble);
        text->setSelectable(true);
        text->setObjectName(QStringLiteral("assistantTurnQuestion"));
        inside->addWidget(text);
        // No stretch factor, so the row's spare width goes to the stretch and not to the bubble.
        row->addWidget(bubble, 0);
        // Position 0 puts the question above the card, also when finish adds it to a turn that
        // already has one.
        m_column->insertLayout(0, row);
        // A child created in a widget that is already on screen starts hidden. That is the case
        // when finish calls this; from the constructor the turn itself is not shown yet.
        bubble->show();
    }

    // Rebuilds the citation block under the answer from the ids found and the sources known. It
    // runs at each drawing step and each time sources are set.
    void showCitations() {
        const QList<DeepSeekEvidence> shown = cited(m_ids, m_sources);
        QList<qint64> ids;
        for (const DeepSeekEvidence& item : shown) {
            ids.append(item.id);
        }
        // Leaves the block alone while it lists the same ids in the same order, so streaming does
        // not rebuild it at each step. The second condition makes sure that a block exists exactly
        // when there is something to list. Ids stand for the evidence here: other text under the
        // same ids does not cause a rebuild.
        if (ids == m_citedIDs && (m_citations != nullptr) == !ids.isEmpty()) {
            return;
        }
        m_citedIDs = ids;
        // Deleting a widget also takes it out of its layout, and deleting null does nothing. The
        // pointers are cleared at once because the function may return below without a new block.
        delete m_divider;
        delete m_citations;
        m_divider = nullptr;
        m_citations = nullptr;
        if (shown.isEmpty()) {
            return;
        }
        // The block belongs to the bubble around the answer, not to the turn, so it sits inside
        // the card below the text.
        QWidget* card = m_answer->parentWidget();
        m_divider = new KitDivider(Qt::Horizontal, card);
        m_card->addWidget(m_divider);
        m_citations = new QWidget(card);
        auto* column = new QVBoxLayout(m_citations);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(5);
        column->addWidget(label(QStringLiteral("引用证据"), TextStyle::caption, InventoryAppearance::secondary,
                                m_citations, QFont::DemiBold));
        for (const DeepSeekEvidence& item : shown) {
            // Evidence with a file becomes a link that locates it; other evidence has nowhere to
            // go and is shown as selectable text.
            if (item.file) {
                const QString path = FileSystem::displayText(item.file->relativePath);
                auto* link = new KitButton(QStringLiteral("[%1] %2").arg(item.id).arg(path),
                                           QStringLiteral("arrow.up.right"), KitButton::Style::borderless,
                                           KitButton::ControlSize::small, m_citations);
                link->setObjectName(kCitationName);
                link->setToolTip(path);
                // The button is no wider than its text needs but may be narrower, so a long path
                // does not force the column wider.
                link->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
                link->setFontFactory([] { return TextStyles::font(TextStyle::caption); });
                // The file is copied into the handler, because `item` belongs to a list that is
                // gone when the user clicks.
                QObject::connect(link, &QAbstractButton::clicked, this,
                                 [this, file = *item.file] { m_locate(file); });
                column->addWidget(link, 0, Qt::AlignLeft);
            } else {
                KitLabel* text = label(EvidenceLine::labeled(item), TextStyle::caption, InventoryAppearance::secondary,
                                       m_citations);
                text->setSelectable(true);
                text->setObjectName(kCitationName);
                column->addWidget(text);
            }
        }
        m_card->addWidget(m_citations);
    }

    // A citation that counts is at most "[" and 19 digits and "]": one that began before the text drawn last
    // starts at most this far back.
    static constexpr qsizetype kMarkReach = 20;

    std::function<void(const FileEntry&)> m_locate;
    QSet<qint64> m_ids; // cited in the text drawn
    QVBoxLayout* m_column = nullptr;
    QVBoxLayout* m_card = nullptr;
    InventoryStatusPill* m_pill = nullptr;
    AnswerText* m_answer = nullptr;
    QList<DeepSeekEvidence> m_sources;
    // The ids listed in the block, in display order. m_ids can hold more, namely marks that match
    // no source.
    QList<qint64> m_citedIDs;
    KitDivider* m_divider = nullptr;
    QWidget* m_citations = nullptr;
};

// --- the preview ---

class DeepSeekConversation::PreviewCard : public Bubble {
public:
    // `state.evidence` must be set, though it may be an empty list. The rows are fixed here; what
    // changes while the same evidence is shown is left to follow.
    PreviewCard(const State& state, const Actions& actions, QWidget* parent)
        : Bubble(InventoryAppearance::panel, InventoryAppearance::accent.opacity(0.25), 10, parent),
          m_actions(actions) {
        setObjectName(kPreviewName);
        const QList<DeepSeekEvidence>& items = *state.evidence;
        for (const DeepSeekEvidence& item : items) {
            // Remembered in order so that shows can tell whether a later state still has this
            // evidence.
            m_ids.append(item.id);
        }
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(14, 14, 14, 14);
        column->setSpacing(10);

        auto* head = new QHBoxLayout;
        head->setSpacing(8);
        head->addWidget(new InventoryIconBadge(QStringLiteral("paperplane"), InventoryAppearance::accent, 24, this));
        head->addWidget(label(QStringLiteral("确认发送内容"), TextStyle::headline, InventoryAppearance::primary, this));
        head->addStretch(1);
        m_tickAll = new KitButton(QStringLiteral("全选"), std::nullopt, KitButton::Style::bordered,
                                  KitButton::ControlSize::small, this);
        m_tickAll->setObjectName(kTickAllName);
        // One action serves both ticking and unticking all; only the button's title, set in
        // follow, tells the user which it is.
        QObject::connect(m_tickAll, &QAbstractButton::clicked, this, [this] { m_actions.tickAll(); });
        head->addWidget(m_tickAll);
        m_stop = new KitButton(QStringLiteral("停止回答"), QStringLiteral("stop.circle"), KitButton::Style::bordered,
                               KitButton::ControlSize::small, this);
        m_stop->setObjectName(kStopName);
        QObject::connect(m_stop, &QAbstractButton::clicked, this, [this] { m_actions.stop(); });
        head->addWidget(m_stop);
        m_send = new KitButton(kSendTitle, QStringLiteral("arrow.up.circle"), KitButton::Style::prominent,
                               KitButton::ControlSize::regular, this);
        m_send->setObjectName(kSendName);
        QObject::connect(m_send, &QAbstractButton::clicked, this, [this] { m_actions.send(); });
        head->addWidget(m_send);
        column->addLayout(head);

        auto* questionBox = new KitBackdrop(InventoryAppearance::subtleFill, this, 6);
        auto* questionRow = new QVBoxLayout(questionBox);
        questionRow->setContentsMargins(10, 10, 10, 10);
        KitLabel* question = label(state.question.trimmed(), TextStyle::callout, InventoryAppearance::primary,
                                   questionBox);
        question->setSelectable(true);
        question->setObjectName(QStringLiteral("assistantPreviewQuestion"));
        questionRow->addWidget(question);
        column->addWidget(questionBox);

        m_historyNote = label(QString(), TextStyle::caption, InventoryAppearance::secondary, this);
        m_historyNote->setObjectName(QStringLiteral("assistantHistoryNote"));
        column->addWidget(m_historyNote);
        // Shown only when `state.files` is set; any other question without evidence gets no hint
        // about search words.
        if (items.isEmpty() && state.files) {
            KitLabel* hint = label(QStringLiteral("没有本机候选。可填写更短的检索词，例如「上海 报价」。"),
                                   TextStyle::callout, InventoryAppearance::secondary, this);
            hint->setObjectName(QStringLiteral("assistantEmptyHint"));
            column->addWidget(hint);
        }
        for (const DeepSeekEvidence& item : items) {
            auto* row = new QHBoxLayout;
            row->setSpacing(8);
            auto* check = new EvidenceCheck(this);
            check->setAccessibleName(EvidenceLine::labeled(item));
            // follow reads the id back from this property to find each box's tick in the state.
            check->setProperty("evidenceID", item.id);
            // Uses clicked, which setChecked does not emit. follow can thus set the boxes from the
            // state without sending actions back.
            QObject::connect(check, &QAbstractButton::clicked, this,
                             [this, id = item.id](bool ticked) { m_actions.tick(id, ticked); });
            m_checks.append(check);
            row->addWidget(check, 0, Qt::AlignTop);
            KitLabel* text = label(EvidenceLine::labeled(item), TextStyle::callout, InventoryAppearance::primary, this);
            text->setSelectable(true);
            row->addWidget(text, 1);
            if (item.file) {
                auto* locate = new KitSymbolButton(QStringLiteral("arrow.right.circle"), InventoryAppearance::accent,
                                                   QStringLiteral("在清单中定位"), 16, this);
                locate->setObjectName(kLocateName);
                QObject::connect(locate, &QAbstractButton::clicked, this,
                                 [this, file = *item.file] { m_actions.locate(file); });
                row->addSpacing(4);
                row->addWidget(locate, 0, Qt::AlignTop);
            }
            column->addLayout(row);
        }
        // Ends with the same update that later states go through, so the buttons, titles and ticks
        // are right from the start.
        follow(state);
    }

    bool shows(const State& state) const {
        // Compares ids in order, so added, removed or rearranged evidence makes the caller replace
        // the card. A state without evidence is never the one shown.
        if (!state.evidence || state.evidence->size() != m_ids.size()) {
            return false;
        }
        for (qsizetype at = 0; at < m_ids.size(); ++at) {
            if (state.evidence->at(at).id != m_ids.at(at)) {
                return false;
            }
        }
        return true;
    }

    void follow(const State& state) {
        const qsizetype ticked = state.selectedEvidence.size();
        m_tickAll->setVisible(!m_ids.isEmpty() && !state.sending);
        // Compares counts only, so `selectedEvidence` must hold ids of the evidence shown and
        // nothing else. With 5 rows, 5 ticks offer to untick all and 4 offer to tick all.
        m_tickAll->setTitle(ticked == m_ids.size() ? QStringLiteral("全不选") : QStringLiteral("全选"));
        m_tickAll->setEnabled(!state.task);
        // Stop and send take turns: exactly one of them is visible, depending on `sending`.
        m_stop->setVisible(state.sending);
        m_send->setVisible(!state.sending);
        m_send->setTitle(ticked == 0 ? kSendTitle : QStringLiteral("发送提问和 %1 条证据").arg(ticked));
        // Being visible is not enough: sending also waits for a running task and for the key to be
        // free.
        m_send->setEnabled(!state.task && !state.keyBusy);
        // The note names the turns that really go along: with fewer than the limit all of them,
        // otherwise the limit.
        const qsizetype turns = std::min<qsizetype>(state.history.size(), DeepSeekClient::historyLimit);
        m_historyNote->setVisible(!state.history.isEmpty());
        m_historyNote->setFullText(QStringLiteral("将同时发送最近 %1 轮对话及当时勾选的证据。").arg(turns));
        for (QCheckBox* check : m_checks) {
            // The state has the last word: a tick the box gave itself on a click is undone here if
            // the state did not take it over.
            check->setChecked(state.selectedEvidence.contains(check->property("evidenceID").toLongLong()));
            check->setEnabled(!state.task);
        }
    }

private:
    Actions m_actions;
    QList<qint64> m_ids;
    KitButton* m_tickAll = nullptr;
    KitButton* m_stop = nullptr;
    KitButton* m_send = nullptr;
    KitLabel* m_historyNote = nullptr;
    QList<QCheckBox*> m_checks;
};

// --- the area ---

DeepSeekConversation::DeepSeekConversation(Actions actions, QWidget* parent)
    : QScrollArea(parent), m_actions(std::move(actions)) {
    setObjectName(QStringLiteral("assistantConversation"));
    setAccessibleName(QStringLiteral("对话"));
    // The column takes the viewport's width and grows in height with its content, so the answers
    // wrap to the area and only vertical scrolling remains.
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Always there, so the conversation keeps its width when an answer first outgrows the sheet; appearing, the
    // bar would have every line shown laid out and drawn again, narrower, while the answer streams in.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* column = new Column(InventoryAppearance::canvas, this);
    m_column = column;
    m_layout = new QVBoxLayout(m_column);
    m_layout->setContentsMargins(18, 18, 18, 18);
    m_layout->setSpacing(18);
    // This stretch stays the last item and holds short conversations at the top. Widgets are
    // inserted before it, and follow counts on it being last.
    m_layout->addStretch(1);
    setWidget(m_column);
    AnswerText::loadFonts(this);
}

void DeepSeekConversation::rebuildExamples(const State& state) {
    const std::pair<bool, bool> scope{state.hasInventory, state.hasProject};
    // The examples depend only on these two flags, so the cards are kept as long as neither
    // changes.
    if (m_examples && m_examplesFor == scope) {
        return;
    }
    delete m_examples;
    m_examplesFor = scope;
    m_examples = new QWidget(m_column);
    m_examples->setObjectName(kExamplesName);
    auto* column = new QVBoxLayout(m_examples);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(label(QStringLiteral("快速开始"), TextStyle::callout, InventoryAppearance::secondary,
                            m_examples, QFont::DemiBold));
    struct Example {
        QString question;
        Mode mode;
        QString symbol;
        KitColor tint;
        // The search words passed on with the question. Only the example that looks for files has
        // any; the others leave them empty.
        QString keywords;
    };
    QList<Example> examples;
    if (state.hasInventory) {
        examples.append({QStringLiteral("哪几个目录占用最多？把最大文件列出来。"), Mode::disk,
                         QStringLiteral("chart.bar.xaxis"), InventoryAppearance::teal, QString()});
        examples.append({QStringLiteral("帮我找最近修改的报价，并说明怎样判断版本。"), Mode::files,
                         QStringLiteral("doc.text.magnifyingglass"), InventoryAppearance::info, QStringLiteral("报价")});
    }
    // The conditions add up: with an inventory and a project there are three cards, with only a
    // project one. The general question appears only when both are missing.
    if (state.hasProject) {
        examples.append({QStringLiteral("这个项目用了哪些语言和版本？有哪些依赖目录占空间？"), Mode::project,
                         QStringLiteral("terminal"), InventoryAppearance::indigo, QString()});
    }
    if (!state.hasInventory && !state.hasProject) {
        examples.append({QStringLiteral("帮我梳理 Linux 上常见开发目录缓存和清理注意事项。"), Mode::chat,
                         QStringLiteral("sparkles"), InventoryAppearance::purple, QString()});
    }
    for (const Example& example : examples) {
        auto* card = new ExampleCard(example.mode, example.question, example.symbol, example.tint, m_examples);
        // Each handler keeps its own copy of the example, since the list ends with this function.
        connect(card, &QAbstractButton::clicked, this, [this, example] {
            m_actions.example(example.mode, example.keywords, example.question);
        });
        column->addWidget(card);
    }
    // Always position 0. follow counts one place for the examples as long as the widget exists.
    m_layout->insertWidget(0, m_examples);
}

// Brings the column in line with `state`. From the top it holds the examples, the turns, the
// preview, the streaming answer and the stretch. The blocks below work out positions from what
// stands above and hand the streaming view over to the turns, so they must run in this order.
void DeepSeekConversation::follow(const State& state) {
    // The examples, first in the column.
    const bool examples = state.history.isEmpty() && !state.evidence;
    if (examples) {
        rebuildExamples(state);
        m_examples->setEnabled(!state.task);
        m_examples->show();
    } else if (m_examples) {
        m_examples->hide();
    }

    // The finished turns; a shorter history is a new conversation.
    if (state.history.size() < m_turns.size()) {
        // Turns already shown are matched with the history by count alone, so a history may only
        // grow or start over shorter. After this the loop below builds the whole new one.
        qDeleteAll(m_turns);
        m_turns.clear();
    }
    // Hidden examples still hold their place in the layout, so it is the widget's existence that
    // counts, not whether it is visible.
    const int turnsAt = m_examples ? 1 : 0;
    for (qsizetype index = m_turns.size(); index < state.history.size(); ++index) {
        const DeepSeekClient::Turn& turn = state.history.at(index);
        TurnView* view = nullptr;
        // Only the newest turn can be the answer that was streaming. With 3 turns shown and a
        // history of 4, index 3 takes over that view; turns before the last are built new.
        if (m_streaming && index == state.history.size() - 1) {
            // The answer just finished: drawn once already, it is not drawn again.
            view = std::exchange(m_streaming, nullptr);
            // Takes the view out of its place below the preview. The widget itself lives on and is
            // inserted again among the turns.
            m_layout->removeWidget(view);
            view->finish(turn.question);
            // What it has not drawn yet goes on in steps.
            view->setAnswer(turn.answer, true);
        } else {
            view = newTurn(turn.question);
            view->setAnswer(turn.answer, false);
        }
        // The turn's own evidence now comes from the history, where while streaming it came from
        // the ticked rows.
        view->setSources(sources(state.history, index));
        m_layout->insertWidget(int(turnsAt + index), view);
        m_turns.append(view);
    }
    for (TurnView* turn : std::as_const(m_turns)) {
        turn->setPro(state.pro);
    }

    // The preview, after the turns.
    if (m_preview && !m_preview->shows(state)) {
        delete m_preview;
        m_preview = nullptr;
    }
    // A new card has already followed the state in its constructor; only one that was kept needs
    // the update.
    if (state.evidence && !m_preview) {
        m_preview = new PreviewCard(state, m_actions, m_column);
        m_layout->insertWidget(int(turnsAt + m_turns.size()), m_preview);
    } else if (m_preview) {
        m_preview->follow(state);
    }

    // The answer that streams, or stopped or failed, under the preview.
    if (state.answer.isEmpty()) {
        // If the answer has just finished, the turns above took the view over and left null here,
        // so this deletes only a view that did not become a turn.
        delete m_streaming;
        m_streaming = nullptr;
    } else {
        QList<DeepSeekEvidence> ticked;
        if (state.evidence) {
            for (const DeepSeekEvidence& item : *state.evidence) {
                if (state.selectedEvidence.contains(item.id)) {
                    ticked.append(item);
                }
            }
        }
        if (!m_streaming) {
            m_streaming = newTurn(std::nullopt);
            // The last item is the stretch, so one before the end puts the answer below the
            // preview when there is one.
            m_layout->insertWidget(m_layout->count() - 1, m_streaming);
        }
        // An index equal to the history's size marks the answer as still streaming, which adds the
        // ticked evidence to the sources.
        m_streamingSources = sources(state.history, state.history.size(), ticked);
        // Set before the text, so marks found as it is drawn are matched with the current sources.
        m_streaming->setSources(m_streamingSources);
        m_streaming->setAnswer(state.answer, true);
        m_streaming->setPro(state.pro);
    }

    const bool evidence = state.evidence.has_value();
    const bool answer = !state.answer.isEmpty();
    // Scrolls when the preview comes or goes, when the number of turns changes and when an answer
    // begins, but not as it gets longer. A user who scrolls up to read meanwhile is left there.
    if (evidence != m_hadEvidence || state.history.size() != m_turnCount || (answer && !m_hadAnswer)) {
        scrollToLatest();
    }
    // Updated after the comparison, because they hold what the previous call saw.
    m_hadEvidence = evidence;
    m_turnCount = state.history.size();
    m_hadAnswer = answer;
}

void DeepSeekConversation::setStreamingAnswer(const QString& answer) {
    // Without a streaming view the text is ignored; follow creates one from the first state whose
    // answer is not empty.
    if (m_streaming) {
        m_streaming->setAnswer(answer, true);
    }
}

DeepSeekConversation::TurnView* DeepSeekConversation::newTurn(const std::optional<QString>& question) {
    auto* view = new TurnView(question, m_actions.locate, m_column);
    AnswerText* answer = view->answer();
    // Completes a scroll that scrollToLatest put off. TurnView connected to the same signal first,
    // in its constructor, so the citations for the new text are in place before this runs.
    // Clearing m_scrollAfter makes it happen once.
    connect(answer, &AnswerText::advanced, this, [this, answer] {
        if (answer == m_scrollAfter && answer->drawnLength() >= m_scrollAt) {
            m_scrollAfter = nullptr;
            scrollToEnd();
        }
    });
    return view;
}

void DeepSeekConversation::scrollToLatest() {
    TurnView* latest = m_streaming ? m_streaming : (m_turns.isEmpty() ? nullptr : m_turns.last());
    AnswerText* answer = latest ? latest->answer() : nullptr;
    // An answer that is still being drawn has not reached its full height, and scrolling now would
    // stop short. If 800 of 2000 characters are drawn, the scroll waits for the step that reaches
    // 2000. Text that arrives later does not move this mark.
    if (answer && !answer->caughtUp()) {
        m_scrollAfter = answer;
        m_scrollAt = answer->answer().size();
        return;
    }
    // Drops a scroll still waiting for an earlier answer, which would otherwise move the view a
    // second time.
    m_scrollAfter = nullptr;
    scrollToEnd();
}

void DeepSeekConversation::scrollToEnd() {
    // Once the column has its new height: its pending layout at its own width (resizing it to its size hint
    // would lay every answer out at another width and back).
    QTimer::singleShot(0, this, [this] {
        // Delivers the pending layout requests of all widgets now, so the bar's maximum already
        // counts the new height when it is read on the next line.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    });
}

} // namespace veldmark
