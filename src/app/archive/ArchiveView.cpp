// The archive sheet's frame, its history tab and the runs that carry batches out or undo them.
#include "app/archive/ArchiveView.h"

#include "app/archive/ArchiveViewParts.h"
#include "app/kit/FolderChooser.h"
#include "app/kit/Formatting.h"
#include "app/kit/InventoryCard.h"
#include "app/kit/InventoryEmptyState.h"
#include "app/kit/InventoryIconBadge.h"
#include "app/kit/InventorySheetHeader.h"
#include "app/kit/InventoryStatusBanner.h"
#include "app/kit/InventoryStatusPill.h"
#include "app/kit/KitButton.h"
#include "app/kit/KitSegmentedControl.h"
#include "app/kit/KitPainting.h"
#include "app/kit/KitWidgets.h"
#include "app/kit/TextStyles.h"
#include "app/model/ModelTasks.h"
#include "app/model/Settings.h"
#include "engine/core/Error.h"
#include "engine/core/FileSystem.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent>
#include <QtMath>

#include <algorithm>

namespace veldmark {

namespace {

using State = ArchiveBatch::State;

// The disclosure says what it does next, to the eye and to a screen reader.
void showDisclosure(KitSymbolButton* disclosure, bool open) {
    // The symbol shows the present state and the title names the next action, so an open row gets
    // the down chevron together with "收起".
    disclosure->setSymbol(open ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"));
    disclosure->setTitle(open ? QStringLiteral("收起") : QStringLiteral("展开"));
}

// States other than moved and failed, such as ready, share the neutral tint, so a newly added
// state is drawn neutral until it gets a case here.
KitColor stateTint(State state) {
    switch (state) {
    case State::moved:
        return InventoryAppearance::success;
    case State::failed:
        return InventoryAppearance::danger;
    default:
        return InventoryAppearance::secondary;
    }
}

// The pointers lead into batch.items, so the result holds only while that batch lives and its item
// list is not changed. Order follows the batch, and a batch with nothing selected gives an empty
// list.
QList<const ArchiveBatch::Item*> selectedItems(const ArchiveBatch& batch) {
    QList<const ArchiveBatch::Item*> items;
    for (const ArchiveBatch::Item& item : batch.items) {
        if (item.selected) {
            items.append(&item);
        }
    }
    return items;
}

// Counts only what the caller hands over. Both callers pass the selected items, so unselected ones
// never reach the totals shown in the pills and the banner.
int countState(const QList<const ArchiveBatch::Item*>& items, State state) {
    return int(std::count_if(items.begin(), items.end(),
                             [state](const auto* item) { return item->state == state; }));
}

// The lines of one opened history row: "source → destination" over its issue, and the state on the right.
// Painted in one widget, so a batch of thousands of documents costs no widget per line.
class ItemLines : public QWidget {
public:
    // Takes its own copy of the items, so the widget stays valid after a reload replaces
    // m_batches. The vertical policy is Fixed, which makes sizeHint() the exact height; the
    // offsets must therefore be computed before a layout asks for it.
    ItemLines(QList<ArchiveBatch::Item> items, QWidget* parent) : QWidget(parent), m_items(std::move(items)) {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        layoutLines();
    }

    // The last bottom edge is the total height, because layoutLines() accumulates downwards from
    // 0.
    QSize sizeHint() const override { return {200, m_bottoms.isEmpty() ? 0 : m_bottoms.last()}; }

protected:
    // Font metrics and pill height can change with the appearance, so the offsets are rebuilt
    // first. Only then is the layout told that sizeHint() differs, and the widget repainted.
    void changeEvent(QEvent* event) override {
        QWidget::changeEvent(event);
        if (isAppearanceChange(event)) {
            layoutLines();
            updateGeometry();
            update();
        }
    }

    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QFont text = pathFont();
        const QFont issue = issueFont();
        const QFontMetrics textMetrics(text);
        const QFontMetrics issueMetrics(issue);
        // Only the lines the exposed area reaches are drawn.
        const auto first = std::upper_bound(m_bottoms.begin(), m_bottoms.end(), event->rect().top());
        // Finds the first line whose bottom lies below the exposed top. With bottoms 28, 68 and 96
        // and an exposed top of 30, the search lands on 68, so painting starts at index 1, whose
        // top is 28. An exposed top of exactly 28 also starts there, since a bottom edge is the
        // first pixel of the next line.
        for (qsizetype i = first - m_bottoms.begin(); i < m_items.size(); ++i) {
            const int top = i == 0 ? 0 : m_bottoms[i - 1];
            // Tops only grow, so once one line starts below the exposed area the rest do too.
            if (top > event->rect().bottom()) {
                break;
            }
            const ArchiveBatch::Item& item = m_items[i];
            // The padding is taken off both ends. The 6 extra pixels that layoutLines() adds stay
            // inside this rectangle and become the gap between lines, as the contents are centred
            // in it.
            const QRect line(0, top + kPadding, width(), m_bottoms[i] - top - 2 * kPadding);
            const QString stateText = label(item.state);
            const QSizeF pill = InventoryStatusPill::measure(stateText, std::nullopt);
            // QRect::right() is x + width - 1, hence the + 1. In a widget 200 wide, a pill
            // measuring 41.3 is rounded up to 42 and starts at 199 - 42 + 1 = 158, ending flush
            // with the right edge.
            const QRectF pillRect(line.right() - qCeil(pill.width()) + 1,
                                  line.center().y() - pill.height() / 2, qCeil(pill.width()), pill.height());
            InventoryStatusPill::paint(painter, pillRect, stateText, std::nullopt, stateTint(item.state));
            // Leaves 8 pixels between the text and the pill. A widget narrower than its pill would
            // give a negative width, so that case is held at 0.
            const int textWidth = qMax(0, int(pillRect.left()) - 8);
            const int textHeight = textMetrics.height();
            const int issueHeight = item.issue ? 2 + issueMetrics.height() : 0;
            // Path and issue are centred as one block, so a line without an issue puts its path
            // level with the middle of the pill.
            const int y = line.center().y() - (textHeight + issueHeight) / 2;
            painter.setFont(text);
            painter.setPen(InventoryAppearance::primary.color());
            // Eliding in the middle keeps the start of the source and the end of the destination
            // readable; the issue below loses its end instead.
            painter.drawText(QRect(0, y, textWidth, textHeight), Qt::AlignLeft | Qt::AlignVCenter,
                             textMetrics.elidedText(item.source + QStringLiteral(" → ") + item.destination,
                                                    Qt::ElideMiddle, textWidth));
            if (item.issue) {
                painter.setFont(issue);
                painter.setPen(InventoryAppearance::danger.textColor());
                painter.drawText(QRect(0, y + textHeight + 2, textWidth, issueMetrics.height()),
                                 Qt::AlignLeft | Qt::AlignVCenter,
                                 issueMetrics.elidedText(*item.issue, Qt::ElideRight, textWidth));
            }
        }
    }

private:
    static constexpr int kPadding = 2;
    static QFont pathFont() { return TextStyles::monospaced(TextStyles::font(TextStyle::caption)); }
    static QFont issueFont() { return TextStyles::font(TextStyle::caption2); }

    // Must be repeated whenever fonts change, and must use the same fonts and the same 2 pixel gap
    // above the issue as paintEvent(), or the text would not fit the room reserved for it.
    void layoutLines() {
        const int text = QFontMetrics(pathFont()).height();
        const int issue = QFontMetrics(issueFont()).height();
        // Only the height is used, so one sample label stands in for the pill of each line.
        const int pill = int(InventoryStatusPill::measure(QStringLiteral("已归档"), std::nullopt).height());
        m_bottoms.clear();
        int bottom = 0;
        for (const ArchiveBatch::Item& item : std::as_const(m_items)) {
            // The taller of pill and text decides the line. With a pill of 18, a path of 15 and an
            // issue of 13, a plain line takes 18 + 4 + 6 = 28, and one with an issue takes 15 + 2
            // + 13 + 4 + 6 = 40, giving bottoms 28 and 68.
            bottom += qMax(pill, text + (item.issue ? 2 + issue : 0)) + 2 * kPadding + 6;
            m_bottoms.append(bottom);
        }
    }

    // Parallel to m_bottoms: entry i of one describes entry i of the other.
    QList<ArchiveBatch::Item> m_items;
    QList<int> m_bottoms; // the bottom edge of every line
};

// The head of a history row: clicking anywhere on it opens or closes the row.
class RowHead : public QWidget {
public:
    RowHead(std::function<void()> toggle, QWidget* parent) : QWidget(parent), m_toggle(std::move(toggle)) {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        // Acts on release, and only while the pointer is still over the head, so dragging off
        // before letting go cancels the click.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
            m_toggle();
        }
    }

private:
    std::function<void()> m_toggle;
};

} // namespace

QString ArchiveView::title(Tab tab) {
    return tab == Tab::prepare ? QStringLiteral("归档文件") : QStringLiteral("归档记录");
}

ArchiveFeedback ArchiveView::feedback() {
    return ArchiveFeedback::standard();
}

// The base class is initialised before m_in, so the title and path are read from inputs while it
// is still whole; the move into m_in comes last.
ArchiveView::ArchiveView(Inputs inputs, QWidget* parent)
    : SheetDialog(inputs.collectionName
                      ? QStringLiteral("归档「") + *inputs.collectionName + QStringLiteral("」")
                      : QStringLiteral("整理与归档"),
                  Formatting::tildePath(inputs.source.directory), QStringLiteral("archivebox"),
                  InventoryAppearance::accent, QStringLiteral("完成"), parent),
      m_in(std::move(inputs)) {
    setObjectName(QStringLiteral("showsArchive"));
    setMinimumSize(780, 540);
    // The default chooser, kept behind a replaceable function so that setFolderChooser() can
    // supply another without a dialog of this kind opening.
    m_chooser = [](QWidget* owner, const QString& start) {
        return chooseFolder(owner, QStringLiteral("选择目标目录"), start, QStringLiteral("选择目标"));
    };
    buildFrame();
    // Turning the feedback setting on or off changes what may be suggested, so the suggestions are
    // loaded again before the preparation tab is refreshed. Other settings keys are ignored.
    connect(&Settings::shared(), &Settings::changed, this, [this](const QString& key) {
        if (key == Settings::kArchiveFeedbackEnabled) {
            loadSuggestions();
            updatePreparation();
        }
    });
    // Needs the widgets made by buildFrame(), since it writes to the picker, both banners and the
    // tab stack.
    updateFrame();
}

ArchiveView::~ArchiveView() = default;

void ArchiveView::setFolderChooser(FolderChooser chooser) {
    m_chooser = std::move(chooser);
}

// --- the frame ---

void ArchiveView::buildFrame() {
    m_picker = new KitSegmentedControl(QStringLiteral("归档视图"), KitButton::ControlSize::regular, header());
    m_picker->setFixedWidth(200);
    m_picker->addSegment(title(Tab::prepare), std::nullopt, kTabPrepareName);
    m_picker->addSegment(title(Tab::history), std::nullopt, kTabHistoryName);
    // Segment order is the contract here: 0 is prepare and 1 is history, as updateFrame() assumes
    // when it writes the index back. setTab() stores m_tab before refreshing, so the index written
    // back equals the one just picked.
    connect(m_picker, &KitSegmentedControl::currentChanged, this,
            [this](int index) { setTab(index == 0 ? Tab::prepare : Tab::history); });
    header()->addControl(m_picker);

    auto* body = new KitBackdrop(InventoryAppearance::canvas, this);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_successBanner = new InventoryStatusBanner(
        InventoryStatusBanner::Kind::success, QString(),
        [this] {
            // Dismissing clears the stored message rather than just hiding the banner; otherwise
            // the next updateFrame() would show it again.
            m_statusBanner.reset();
            updateFrame();
        },
        body);
    m_successBanner->setObjectName(kSuccessBannerName);
    column->addWidget(m_successBanner);
    m_tabs = new QStackedWidget(body);
    // The preparation page has to be added first, because buildHistory() appends its own page to
    // m_tabs and updateFrame() addresses the two as 0 and 1.
    m_tabs->addWidget(buildPreparation());
    buildHistory();
    column->addWidget(m_tabs, 1);
    m_errorBanner = new InventoryStatusBanner(
        InventoryStatusBanner::Kind::error, QString(),
        [this] {
            m_error.reset();
            updateFrame();
        },
        body);
    m_errorBanner->setObjectName(kErrorBannerName);
    column->addWidget(m_errorBanner);
    setContent(body);
}

void ArchiveView::showEvent(QShowEvent* event) {
    SheetDialog::showEvent(event);
    // A dialog can be shown more than once; the flag keeps later shows from loading everything
    // again.
    if (!m_started) {
        m_started = true;
        // After the sheet is on screen, so its first frame does not wait for the learning file.
        QTimer::singleShot(0, this, [this] { start(); });
    }
}

// The history loads in the background while the suggestions are requested straight away, so
// neither waits for the other.
void ArchiveView::start() {
    reload([this] {
        // Runs after the reload has ended, so a folder chosen in the meantime wins over the
        // initial one. With no files to archive, no destination is preset.
        if (!m_folder && m_in.initialFolder && !m_in.files.isEmpty()) {
            setDestination(*m_in.initialFolder, true);
        }
    });
    loadSuggestions();
    updateFrame();
}

void ArchiveView::setTab(Tab tab) {
    m_tab = tab;
    updateFrame();
}

// The one place that turns the stored state into what the frame shows. Code that changes m_tab,
// m_error, m_statusBanner, m_running or m_reloading calls it afterwards, and repeated calls are
// harmless because it only writes current values.
void ArchiveView::updateFrame() {
    header()->setBusy(busy());
    m_picker->setCurrentIndex(m_tab == Tab::prepare ? 0 : 1);
    m_picker->setEnabled(!busy());
    m_successBanner->setMessage(m_statusBanner.value_or(QString()));
    m_successBanner->setVisible(m_statusBanner.has_value());
    m_errorBanner->setMessage(m_error.value_or(QString()));
    m_errorBanner->setVisible(m_error.has_value());
    m_tabs->setCurrentIndex(m_tab == Tab::prepare ? 0 : 1);
    updatePreparation();
    updateHistory();
}

// --- loading the history ---

QString ArchiveView::resolvedRoot() const {
    return FileSystem::realPath(m_in.source.resolve(*m_in.locator).path);
}

// Replaces m_batches with the batches of the present folder and then calls then, if given, whether
// or not the listing succeeded. On failure the earlier batches and rows stay and the error goes to
// the banner.
void ArchiveView::reload(std::function<void()> then) {
    m_reloading = true;
    updateFrame();
    struct Listing {
        std::optional<QList<ArchiveBatch>> batches;
        std::optional<QString> error;
    };
    // Reconciling may read whole files, so listing and settling run off the main thread, holding the
    // journal's lock across both.
    QFuture<Listing> future = QtConcurrent::run(
        [source = m_in.source, locator = m_in.locator, journal = m_in.journal]() -> Listing {
            // The worker uses only the copies it captured, never a member of the view, and turns
            // exceptions into a message so that none has to cross threads.
            try {
                const QString root = FileSystem::realPath(source.resolve(*locator).path);
                const ArchiveJournal::Lock held = journal.lock();
                QList<ArchiveBatch> kept;
                for (ArchiveBatch& batch : journal.batches()) {
                    QString batchRoot;
                    try {
                        batchRoot = FileSystem::realPath(batch.root);
                    } catch (const Error&) {
                        continue; // a folder that is gone is not this one
                    }
                    // Roots are compared in resolved form, so a batch recorded through a link
                    // still matches the folder it leads to.
                    if (batchRoot == root) {
                        kept.append(std::move(batch));
                    }
                }
                // Filtering comes first, so batches belonging to other folders are neither read
                // through nor settled.
                for (ArchiveBatch& batch : kept) {
                    journal.reconcile(batch);
                }
                return Listing{std::move(kept), std::nullopt};
            } catch (const std::exception& error) {
                return Listing{std::nullopt, errorMessage(error)};
            }
        });
    whenFinished(this, future, [this, then = std::move(then)](const Listing& listing) {
        // Lowered before updateFrame(), so that the controls are judged by the finished state.
        m_reloading = false;
        if (listing.batches) {
            m_batches = *listing.batches;
            rebuildHistoryRows();
        } else {
            m_error = listing.error;
        }
        updateFrame();
        // The follow-up may start new work of its own, which is why busy() is asked only after it
        // returns.
        if (then) {
            then();
        }
        if (!busy()) {
            emit idle();
        }
    });
}

// --- running batches ---

void ArchiveView::addError(const QString& text) {
    // One run can fail in more than one place (the journal, then the model); both are shown.
    m_error = m_error ? *m_error + QStringLiteral(" · ") + text : text;
}

// Runs work on a pool thread and handles its Outcome back in the view. completion is called only
// for a batch without an error. finish is called for failures too, but only when m_refreshOnFinish
// is set. work must not touch the view's members.
void ArchiveView::run(Work work, std::function<void(const ArchiveBatch&)> completion,
                      std::function<void(const Outcome&)> finish) {
    m_running = true;
    // Clears the message of the previous run, so addError() joins only errors that belong
    // together.
    m_error.reset();
    updateFrame();
    whenFinished(
        this, QtConcurrent::run(std::move(work)),
        [this, completion = std::move(completion), finish = std::move(finish)](const Outcome& outcome) {
            m_running = false;
            if (outcome.error) {
                m_error = outcome.error;
            } else if (outcome.batch && completion) {
                completion(*outcome.batch);
            }
            if (m_refreshOnFinish) {
                // Cleared before use, so one request brings one refresh and a later run does not
                // inherit it.
                m_refreshOnFinish = false;
                if (finish) {
                    finish(outcome);
                }
                // finish comes before the reload and the caller's refresh, so moved paths are
                // already passed on when the lists are read again.
                reload();
                if (m_in.refresh) {
                    m_in.refresh();
                }
            }
            updateFrame();
            // reload() has raised m_reloading again by this point, so after a refreshing run the
            // idle signal is left to the end of the reload.
            if (!busy()) {
                emit idle();
            }
        });
}

// Carries out or continues a batch, or moves its files back when undo is set. The batch is copied
// into the worker, so the caller's reference need not outlive this call.
void ArchiveView::execute(const ArchiveBatch& batch, bool undo) {
    // Remembers what was already moved before the run. Afterwards this separates the run's own
    // work from that of an earlier, interrupted one.
    QSet<QString> movedBefore;
    for (const ArchiveBatch::Item& item : batch.items) {
        if (item.state == State::moved) {
            movedBefore.insert(item.source);
        }
    }
    Work work = [batch, undo, source = m_in.source, locator = m_in.locator,
                 journal = m_in.journal]() -> Outcome {
        ArchiveBatch copy = batch;
        try {
            const QString root = FileSystem::realPath(source.resolve(*locator).path);
            // Stays empty when the batch's root cannot be resolved, which then counts as a
            // mismatch below and stops the run.
            QString batchRoot;
            try {
                batchRoot = FileSystem::realPath(batch.root);
            } catch (const Error&) {
            }
            // The folder was moved or replaced since the batch was planned: nothing of it is touched.
            if (batchRoot != root) {
                throw FileError(FileError::WriteNoPermission, QString());
            }
        } catch (const std::exception& error) {
            // No batch is returned here, so neither completion nor finish acts on it and only the
            // error is shown.
            return Outcome{std::nullopt, errorMessage(error)};
        }
        try {
            // Settles the recorded states first, so that undo or execute starts from them and not
            // from the copy as it was last listed.
            journal.reconcile(copy);
            if (undo) {
                journal.undo(copy);
            } else {
                journal.execute(copy);
            }
            return Outcome{copy, std::nullopt};
        } catch (const std::exception& error) {
            // The copy holds what was done before the journal failed; its moves are still reported.
            return Outcome{copy, errorMessage(error)};
        }
    };
    // Follows a run without an error: drops the used plan, shows the history and words the result.
    // The row is marked as expanded before the reload, so it is already open when the rows are
    // rebuilt.
    const auto completion = [this, undo, movedBefore](const ArchiveBatch& done) {
        m_preview.reset();
        planChanged(true);
        m_tab = Tab::history;
        m_expanded.insert(done.id);
        const QList<const ArchiveBatch::Item*> selected = selectedItems(done);
        const int moved = countState(selected, State::moved);
        // Every selected item left with an issue counts: failed, left moved after a failed move back, or
        // left undecided by reconciling.
        const int problems = int(std::count_if(selected.begin(), selected.end(),
                                               [](const auto* item) { return item->issue.has_value(); }));
        if (undo) {
            // Whatever was moved before and is no longer moved has been restored: 5 moved before
            // and 2 still moved gives 3. If reconciling finds more moved items than were known,
            // the difference would go negative and is held at 0.
            const int restored = qMax(0, int(movedBefore.size()) - moved);
            m_statusBanner =
                problems > 0 ? QStringLiteral("已撤销 %1 份文档，%2 项遇到问题。").arg(restored).arg(problems)
                             : QStringLiteral("已撤销 %1 份文档的归档。").arg(restored);
        } else {
            m_statusBanner =
                problems > 0
                    ? QStringLiteral("归档完成：成功移动 %1 份，%2 项失败或跳过。").arg(moved).arg(problems)
                    : QStringLiteral("已完成归档：成功移动 %1 份文档。").arg(moved);
            if (Settings::shared().archiveFeedbackEnabled()) {
                // A continued batch teaches only what this run handled. With 5 items of which 2
                // were moved earlier, those 2 are dropped and 3 are recorded, so no choice is
                // learned twice.
                ArchiveBatch learned = done;
                learned.items.removeIf(
                    [&](const ArchiveBatch::Item& item) { return movedBefore.contains(item.source); });
                try {
                    feedback().record(m_in.source.id, learned, m_suggestedFolder, false);
                } catch (const std::exception& error) {
                    // Failing to learn does not undo the archiving: the success message stays and
                    // the error appears beside it.
                    addError(errorMessage(error));
                }
            }
        }
        // Reset only after record() has read it, and before new suggestions are loaded.
        m_suggestedFolder.reset();
        loadSuggestions();
    };
    // Whatever the run's end, the files it moved keep their collections, albums and shelf places.
    const auto finish = [this, undo, batch](const Outcome& outcome) {
        if (!outcome.batch || !m_in.pathsMoved) {
            return;
        }
        // Compares the result with the batch as it was before the run, so moves made by an earlier
        // run are not reported again. This also covers a run that stopped halfway, since its copy
        // comes back with the error.
        const QHash<QString, QString> moves = outcome.batch->movedSince(batch, undo);
        if (moves.isEmpty()) {
            return;
        }
        try {
            m_in.pathsMoved(moves, outcome.batch->root);
        } catch (const std::exception& error) {
            addError(errorMessage(error));
        }
    };
    run(std::move(work), completion, finish);
    // Read by the handler in run() once the worker has ended; it is what makes that handler call
    // finish and reload the history.
    m_refreshOnFinish = true;
}

// --- the history tab ---

void ArchiveView::buildHistory() {
    m_historyStack = new QStackedWidget(m_tabs);
    auto* empty = new InventoryEmptyState(QStringLiteral("此目录暂无归档记录"), QStringLiteral("archivebox"),
                                          std::nullopt, InventoryAppearance::accent, m_historyStack);
    empty->setObjectName(kHistoryEmptyName);
    // Page 0 is the empty notice and page 1 the scrolling list; updateHistory() picks between them
    // by these positions.
    m_historyStack->addWidget(empty);

    m_historyScroll = new QScrollArea(m_historyStack);
    m_historyScroll->setFrameShape(QFrame::NoFrame);
    m_historyScroll->setWidgetResizable(true);
    m_historyScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new KitBackdrop(InventoryAppearance::canvas, m_historyScroll);
    m_historyColumn = new QVBoxLayout(content);
    m_historyColumn->setContentsMargins(16, 16, 16, 16);
    m_historyColumn->setSpacing(10);
    // The trailing stretch keeps a short list at the top. It must remain the last entry, since
    // rows are inserted just before it.
    m_historyColumn->addStretch(1);
    m_historyScroll->setWidget(content);
    m_historyStack->addWidget(m_historyScroll);
    m_tabs->addWidget(m_historyStack);
}

// Builds each row anew from m_batches. Which rows are open is kept in m_expanded by batch id and
// not in the widgets, so it survives the rebuild.
void ArchiveView::rebuildHistoryRows() {
    const int scrolled = m_historyScroll->verticalScrollBar()->value();
    for (QWidget* row : std::as_const(m_historyRows)) {
        m_historyColumn->removeWidget(row);
        // deleteLater() leaves the old row alive until the event loop runs, so it is hidden at
        // once to keep it from showing among the new ones.
        row->hide();
        row->deleteLater();
    }
    m_historyRows.clear();
    QWidget* content = m_historyScroll->widget();
    for (const ArchiveBatch& batch : std::as_const(m_batches)) {
        const QList<const ArchiveBatch::Item*> selected = selectedItems(batch);
        const int moved = countState(selected, State::moved);
        const int failed = countState(selected, State::failed);

        auto* card = new InventoryCard(12, 10, InventoryAppearance::elevated, InventoryAppearance::cardBorder,
                                       content);
        card->setObjectName(kBatchRowName + batch.id.toString(QUuid::WithoutBraces));
        auto* body = new QWidget(card);
        auto* bodyColumn = new QVBoxLayout(body);
        bodyColumn->setContentsMargins(0, 0, 0, 0);
        bodyColumn->setSpacing(6);

        const QUuid id = batch.id;
        auto* disclosure =
            new KitSymbolButton(QStringLiteral("chevron.right"), InventoryAppearance::secondary,
                                QStringLiteral("展开"), 14, card);
        disclosure->setObjectName(kDisclosureName);
        const auto toggle = [this, id, body, disclosure] {
            // remove() reports whether the id was present, so a single call closes an open row and
            // otherwise falls through to opening it.
            if (!m_expanded.remove(id)) {
                m_expanded.insert(id);
            }
            const bool open = m_expanded.contains(id);
            body->setVisible(open);
            showDisclosure(disclosure, open);
        };
        // The button and the rest of the head share one toggle, so both keep m_expanded, the body
        // and the chevron in step.
        connect(disclosure, &QAbstractButton::clicked, this, toggle);
        auto* head = new RowHead(toggle, card);
        auto* headRow = new QHBoxLayout(head);
        headRow->setContentsMargins(0, 0, 0, 0);
        headRow->setSpacing(8);
        headRow->addWidget(disclosure);
        headRow->addWidget(
            new InventoryIconBadge(QStringLiteral("archivebox"), InventoryAppearance::accent, 28, head));
        headRow->addWidget(ArchiveParts::label(Formatting::dateTime(batch.createdAt), head, [] {
            return TextStyles::tabularDigits(TextStyles::font(TextStyle::callout, QFont::DemiBold));
        }));
        headRow->addWidget(
            new InventoryStatusPill(QString::number(selected.size()) + QStringLiteral(" 份文档"),
                                    std::nullopt, InventoryAppearance::secondary, head));
        if (moved > 0) {
            headRow->addWidget(new InventoryStatusPill(QStringLiteral("已移动 ") + QString::number(moved),
                                                       std::nullopt, InventoryAppearance::success, head));
        }
        if (failed > 0) {
            headRow->addWidget(new InventoryStatusPill(QStringLiteral("失败 ") + QString::number(failed),
                                                       std::nullopt, InventoryAppearance::danger, head));
        }
        headRow->addStretch(1);
        card->addContent(head);

        bodyColumn->addSpacing(4);
        bodyColumn->addWidget(new KitDivider(Qt::Horizontal, body));
        bodyColumn->addSpacing(4);
        QList<ArchiveBatch::Item> lines;
        // Copies the items out of the batch, because the pointers in selected would not survive
        // the next reload.
        for (const ArchiveBatch::Item* item : selected) {
            lines.append(*item);
        }
        bodyColumn->addWidget(new ItemLines(lines, body));
        // Continuing is offered when a selected item is still ready. Undo instead looks at the
        // whole batch, so a moved item counts there even when it is not selected.
        const bool resumable = std::any_of(selected.begin(), selected.end(),
                                           [](const auto* item) { return item->state == State::ready; });
        const bool undoable =
            std::any_of(batch.items.begin(), batch.items.end(),
                        [](const ArchiveBatch::Item& item) { return item.state == State::moved; });
        if (resumable || undoable) {
            auto* buttons = new QHBoxLayout;
            buttons->setContentsMargins(0, 6, 0, 0);
            buttons->setSpacing(8);
            if (resumable) {
                auto* resume =
                    new KitButton(QStringLiteral("继续中断的归档"), std::nullopt, KitButton::Style::prominent,
                                  KitButton::ControlSize::small, body);
                resume->setObjectName(kContinueName);
                // Captures the id and looks the batch up at click time, since a reload replaces
                // m_batches and would leave a captured reference dangling. If the id is no longer
                // listed, the click does nothing.
                connect(resume, &QAbstractButton::clicked, this, [this, id] {
                    for (const ArchiveBatch& b : std::as_const(m_batches)) {
                        if (b.id == id) {
                            execute(b, false);
                            return;
                        }
                    }
                });
                buttons->addWidget(resume);
            }
            if (undoable) {
                auto* undo =
                    new KitButton(QStringLiteral("撤销已归档项"), QStringLiteral("arrow.uturn.backward"),
                                  KitButton::Style::bordered, KitButton::ControlSize::small, body);
                undo->setObjectName(kUndoName);
                connect(undo, &QAbstractButton::clicked, this, [this, id] {
                    for (const ArchiveBatch& b : std::as_const(m_batches)) {
                        if (b.id == id) {
                            execute(b, true);
                            return;
                        }
                    }
                });
                buttons->addWidget(undo);
            }
            buttons->addStretch(1);
            bodyColumn->addLayout(buttons);
        }
        card->addContent(body);
        const bool open = m_expanded.contains(id);
        // Must follow addContent(), which completes the card, and restores the row to how the user
        // left it before the rebuild.
        body->setVisible(open);
        showDisclosure(disclosure, open);

        // Inserts ahead of the stretch: with only the stretch present the count is 1 and the first
        // card goes to 0, the next to 1, so the order of m_batches is kept.
        m_historyColumn->insertWidget(m_historyColumn->count() - 1, card);
        m_historyRows.append(card);
    }
    m_historyScroll->verticalScrollBar()->setValue(scrolled);
}

// Disables continue and undo while work is going on, so a second run cannot be started from a row.
// The disclosure buttons are left alone, and rows can still be opened and closed. Freshly built
// rows get their state here too, as reload() refreshes the frame after rebuilding them.
void ArchiveView::updateHistory() {
    m_historyStack->setCurrentIndex(m_batches.isEmpty() ? 0 : 1);
    for (QWidget* row : std::as_const(m_historyRows)) {
        for (QAbstractButton* button : row->findChildren<QAbstractButton*>()) {
            if (button->objectName() == kContinueName || button->objectName() == kUndoName) {
                button->setEnabled(!busy());
            }
        }
    }
}

} // namespace veldmark
