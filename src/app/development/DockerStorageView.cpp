#include "app/development/DockerStorageView.h"

#include "app/browser/SheetParts.h"
#include "app/kit/Formatting.h"
#include "app/kit/InventoryEmptyState.h"
#include "app/kit/InventorySpinner.h"
#include "app/kit/InventoryStatusBanner.h"
#include "app/kit/InventoryStatusPill.h"
#include "app/kit/KitAlert.h"
#include "app/kit/KitButton.h"
#include "app/kit/TextStyles.h"
#include "app/model/ModelTasks.h"
#include "engine/core/Error.h"

#include <QAbstractListModel>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QHash>
#include <QRegularExpression>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <QtConcurrent>
#include <cmath>

namespace veldmark {

namespace {

// Ended once, when the program quits: a clean-up runs to its end otherwise.
const CancellationToken& quitToken() {
    static const CancellationToken token = [] {
        CancellationToken made;
        if (QCoreApplication* application = QCoreApplication::instance()) {
            QObject::connect(application, &QCoreApplication::aboutToQuit, [made] { made.cancel(); });
        }
        return made;
    }();
    return token;
}

const QString kPolicy = QStringLiteral("持久数据 · 默认保留");

struct Reading {
    std::optional<DockerStorage> storage;
    std::optional<QString> text;
    std::optional<QString> failure;
    bool cancelled = false;
    // The command is there but no engine answers on a socket the user may use.
    bool offline = false;
};

template <typename F>
Reading attempt(F&& work) {
    try {
        return work();
    } catch (const Cancelled&) {
        return {std::nullopt, std::nullopt, std::nullopt, true};
    } catch (const DockerStorageError& error) {
        return {std::nullopt, std::nullopt, error.message(), false, error.kind() == DockerStorageError::Kind::offline};
    } catch (const std::exception& error) {
        return {std::nullopt, std::nullopt, errorMessage(error), false};
    }
}

// Docker's English names of its kinds of objects; a kind it adds later keeps Docker's word.
QString kindLabel(const QString& kind) {
    static const QHash<QString, QString> names{{QStringLiteral("images"), QStringLiteral("镜像")},
                                               {QStringLiteral("containers"), QStringLiteral("容器")},
                                               {QStringLiteral("local volumes"), QStringLiteral("本地卷")},
                                               {QStringLiteral("build cache"), QStringLiteral("构建缓存")}};
    return names.value(kind.trimmed().toLower(), kind);
}

// Docker writes sizes in decimal units without a space ("3.1GB", "1.2GB (40%)"); they are shown in the
// program's own size format. Text that is not such a size stays as Docker wrote it.
QString sizeText(const QString& docker) {
    static const QRegularExpression pattern(
        QStringLiteral("^\\s*([0-9]+(?:\\.[0-9]+)?)\\s*(B|kB|KB|MB|GB|TB|PB)(.*)$"));
    const QRegularExpressionMatch match = pattern.match(docker);
    if (!match.hasMatch()) {
        return docker;
    }
    static const QHash<QString, double> units{{QStringLiteral("B"), 1.0},   {QStringLiteral("kB"), 1e3},
                                              {QStringLiteral("KB"), 1e3},  {QStringLiteral("MB"), 1e6},
                                              {QStringLiteral("GB"), 1e9},  {QStringLiteral("TB"), 1e12},
                                              {QStringLiteral("PB"), 1e15}};
    const double bytes = match.captured(1).toDouble() * units.value(match.captured(2));
    return Formatting::fileSize(qint64(std::llround(bytes))) + match.captured(3);
}

// Volumes hold data that stays until the user removes it: no estimate of what could go.
bool isVolume(const DockerStorage::Row& row) {
    return row.kind.contains(QStringLiteral("volume"), Qt::CaseInsensitive);
}

} // namespace

// One header row per kind of object, then its labelled values.
class DockerRowsModel : public QAbstractListModel {
public:
    enum class RowKind { header, value, policy };
    static constexpr int kRowKindRole = Qt::UserRole + 1;
    static constexpr int kValueRole = Qt::UserRole + 2;

    struct Line {
        RowKind kind;
        QString label;
        QString value;
    };

    using QAbstractListModel::QAbstractListModel;

    void setRows(const QList<DockerStorage::Row>& rows) {
        beginResetModel();
        m_lines.clear();
        for (const DockerStorage::Row& row : rows) {
            m_lines.append({RowKind::header, kindLabel(row.kind), {}});
            m_lines.append({RowKind::value, QStringLiteral("资源数"), row.total});
            m_lines.append({RowKind::value, QStringLiteral("使用中"), row.active});
            m_lines.append({RowKind::value, QStringLiteral("逻辑用量"), sizeText(row.size)});
            if (isVolume(row)) {
                m_lines.append({RowKind::policy, QStringLiteral("回收策略"), kPolicy});
            } else {
                m_lines.append({RowKind::value, QStringLiteral("Docker 估算可释放"), sizeText(row.reclaimable)});
            }
        }
        endResetModel();
    }

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(m_lines.size()); }

    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= m_lines.size()) {
            return {};
        }
        const Line& line = m_lines.at(index.row());
        switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            return line.kind == RowKind::header ? line.label : line.label + QStringLiteral(" · ") + line.value;
        case Qt::AccessibleDescriptionRole: return line.kind == RowKind::header ? QStringLiteral("标题") : QVariant();
        case kRowKindRole: return int(line.kind);
        case kValueRole: return line.value;
        default: return {};
        }
    }

private:
    QList<Line> m_lines;
};

namespace {

using RowKind = DockerRowsModel::RowKind;

class RowsDelegate : public KitCardList::Delegate {
public:
    explicit RowsDelegate(SheetListView* list) : KitCardList::Delegate(list) {
        measure();
        QObject::connect(list, &SheetListView::appearanceChanged, list, [this] { measure(); });
    }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
        switch (RowKind(index.data(DockerRowsModel::kRowKindRole).toInt())) {
        case RowKind::header: return {0, (index.row() == 0 ? 6 : 18) + m_heading + 6};
        case RowKind::policy: return {0, qMax(m_body, m_pill) + 10};
        case RowKind::value: break;
        }
        return {0, m_body + 10};
    }

    QList<KitCardList::Button> buttons(const QModelIndex&) const override { return {}; }
    QList<QRect> buttonRects(const QRect&, const QModelIndex&) const override { return {}; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const RowKind kind = RowKind(index.data(DockerRowsModel::kRowKindRole).toInt());
        const QString text = index.data().toString();
        const QString value = index.data(DockerRowsModel::kValueRole).toString();
        const QRect content = option.rect.adjusted(4, 0, -4, 0);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        if (kind == RowKind::header) {
            painter->setFont(headingFont());
            painter->setPen(InventoryAppearance::primary.color());
            const QRect line(content.left(), content.bottom() - 6 - m_heading + 1, content.width(), m_heading);
            draw(*painter, line, Qt::AlignLeft, text);
        } else {
            const QString label = text.left(text.size() - value.size() - 3);
            painter->setFont(bodyFont());
            painter->setPen(InventoryAppearance::secondary.color());
            draw(*painter, content, Qt::AlignLeft, label);
            if (kind == RowKind::policy) {
                const QSizeF size = InventoryStatusPill::measure(value, QStringLiteral("lock.fill"));
                const QRectF pill(content.right() + 1 - size.width(), content.center().y() - size.height() / 2 + 0.5,
                                  size.width(), size.height());
                InventoryStatusPill::paint(*painter, pill, value, QStringLiteral("lock.fill"), InventoryAppearance::warning);
            } else {
                painter->setPen(InventoryAppearance::primary.color());
                draw(*painter, content, Qt::AlignRight, value);
            }
        }
        painter->restore();
    }

private:
    static QFont headingFont() { return TextStyles::font(TextStyle::callout, QFont::DemiBold); }
    static QFont bodyFont() { return TextStyles::tabularDigits(TextStyles::font(TextStyle::body)); }

    static void draw(QPainter& painter, const QRect& rect, Qt::Alignment alignment, const QString& text) {
        painter.drawText(rect, alignment | Qt::AlignVCenter,
                         painter.fontMetrics().elidedText(text, Qt::ElideMiddle, rect.width()));
    }

    void measure() {
        m_heading = QFontMetrics(headingFont()).height();
        m_body = QFontMetrics(bodyFont()).height();
        m_pill = int(std::ceil(InventoryStatusPill::measure(kPolicy, QStringLiteral("lock.fill")).height()));
    }

    int m_heading = 0;
    int m_body = 0;
    int m_pill = 0;
};

} // namespace

DockerStorageView::DockerStorageView(DockerStorage::Setup setup, QWidget* parent)
    : QWidget(parent), m_setup(std::move(setup)) {
    quitToken();
    // Quitting ends the reading's child as well, before the view goes.
    if (QCoreApplication* application = QCoreApplication::instance()) {
        connect(application, &QCoreApplication::aboutToQuit, this, [this] { m_readToken.cancel(); });
    }
    m_faces = new QStackedLayout(this);

    m_reportFace = new QWidget(this);
    auto* column = new QVBoxLayout(m_reportFace);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    m_clean = new KitButton(QStringLiteral("清理未使用的构建缓存…"), QStringLiteral("trash"), KitButton::Style::bordered,
                            KitButton::ControlSize::regular, m_reportFace);
    m_clean->setObjectName(kCleanName);
    connect(m_clean, &QAbstractButton::clicked, this, &DockerStorageView::confirmPrune);
    actions->addWidget(m_clean);
    m_spinner = new InventorySpinner(m_reportFace, 14);
    m_spinner->setAccessibleName(QStringLiteral("正在清理"));
    actions->addWidget(m_spinner);
    actions->addStretch(1);
    column->addLayout(actions);
    m_resultBanner = new InventoryStatusBanner(InventoryStatusBanner::Kind::success, QString(), [this] {
        m_state.result.reset();
        refresh();
    }, m_reportFace);
    m_resultBanner->setObjectName(kResultName);
    column->addWidget(m_resultBanner);
    m_errorBanner = new InventoryStatusBanner(InventoryStatusBanner::Kind::error, QString(), [this] {
        m_state.error.reset();
        refresh();
    }, m_reportFace);
    m_errorBanner->setObjectName(kErrorName);
    column->addWidget(m_errorBanner);
    m_list = new SheetListView(kListName, m_reportFace);
    m_list->setAccessibleName(QStringLiteral("Docker 用量"));
    m_model = new DockerRowsModel(m_list);
    m_list->setModel(m_model);
    m_list->setCardDelegate(new RowsDelegate(m_list));
    column->addWidget(m_list, 1);
    m_faces->addWidget(m_reportFace);

    m_empty = new InventoryEmptyState(QStringLiteral("Docker 用量不可用"), QStringLiteral("externaldrive.badge.exclamationmark"),
                                      std::nullopt, InventoryAppearance::warning, this);
    m_empty->setObjectName(kEmptyName);
    m_retry = new KitButton(QStringLiteral("重新读取"), QStringLiteral("arrow.clockwise"), KitButton::Style::bordered,
                            KitButton::ControlSize::regular, m_empty);
    m_retry->setObjectName(kRetryName);
    connect(m_retry, &QAbstractButton::clicked, this, [this] {
        if (!isWorking()) {
            scan();
        }
    });
    m_empty->addControl(m_retry);
    m_faces->addWidget(m_empty);
    m_loading = loadingPanel(kLoadingName, QStringLiteral("正在读取 Docker 用量…"), this);
    m_faces->addWidget(m_loading);
    refresh();
}

DockerStorageView::~DockerStorageView() {
    m_readToken.cancel();
}

void DockerStorageView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!m_started) {
        m_started = true;
        scan();
    }
}

void DockerStorageView::scan(std::function<void()> then) {
    m_state.reading = true;
    refresh();
    QFuture<Reading> future = QtConcurrent::run([setup = m_setup, token = m_readToken] {
        return attempt([&] { return Reading{DockerStorage::inspect(setup, token), std::nullopt, std::nullopt, false}; });
    });
    whenFinished(this, std::move(future), [this, then = std::move(then)](const Reading& reading) {
        m_state.reading = false;
        if (reading.storage) {
            m_state.report = reading.storage;
            m_state.error.reset();
            m_model->setRows(reading.storage->rows);
        } else if (reading.failure) {
            // An earlier reading stays on screen.
            m_state.error = reading.failure;
        }
        m_state.offline = reading.storage ? false : reading.offline;
        if (then) {
            then();
        }
        refresh();
    });
}

void DockerStorageView::confirmPrune() {
    if (m_state.pruning || !m_state.report) {
        return;
    }
    auto* box = new KitAlert(
        QStringLiteral("清理 Docker 构建缓存"),
        QStringLiteral("清理本机 Docker 的未使用构建缓存。后续构建可能需要重新下载和编译。"), this);
    box->setObjectName(kConfirmationName);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton* confirm = box->addAction(QStringLiteral("确认清理"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box->addAction(QStringLiteral("取消"), QMessageBox::RejectRole);
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    connect(box, &QMessageBox::finished, this, [this, box, confirm] {
        if (box->clickedButton() == confirm) {
            prune();
        }
    });
    box->open();
}

void DockerStorageView::prune() {
    if (m_state.pruning) {
        return;
    }
    m_state.pruning = true;
    m_state.result.reset();
    m_state.error.reset();
    refresh();
    // Not bound to the view: once started, Docker finishes its clean-up.
    QFuture<Reading> future = QtConcurrent::run([setup = m_setup, token = quitToken()] {
        return attempt(
            [&] { return Reading{std::nullopt, DockerStorage::pruneUnusedBuildCache(setup, token), std::nullopt, false}; });
    });
    whenFinished(this, std::move(future), [this](const Reading& outcome) {
        if (outcome.text) {
            m_state.result = outcome.text;
            // The button comes back once the usage has been read again.
            scan([this] { m_state.pruning = false; });
            return;
        }
        m_state.error = outcome.failure;
        m_state.pruning = false;
        refresh();
    });
}

void DockerStorageView::refresh() {
    if (m_state.report) {
        m_faces->setCurrentWidget(m_reportFace);
    } else if (m_state.error && m_state.offline) {
        m_empty->setTitle(QStringLiteral("Docker 守护进程未运行"));
        m_empty->setMessage(QStringLiteral("已找到 Docker 命令，但没有正在运行、当前用户可以使用的 Docker 守护进程。"
                                           "请先启动它（例如运行 systemctl start docker，或打开 Docker Desktop），"
                                           "再点按「重新读取」。"));
        m_faces->setCurrentWidget(m_empty);
    } else if (m_state.error) {
        m_empty->setTitle(QStringLiteral("Docker 用量不可用"));
        m_empty->setMessage(*m_state.error);
        m_faces->setCurrentWidget(m_empty);
    } else {
        m_faces->setCurrentWidget(m_loading);
    }
    m_clean->setEnabled(!m_state.pruning);
    m_retry->setEnabled(!m_state.reading);
    m_spinner->setVisible(m_state.pruning);
    m_resultBanner->setVisible(m_state.result.has_value());
    m_resultBanner->setMessage(m_state.result.value_or(QString()));
    m_errorBanner->setVisible(m_state.error.has_value());
    m_errorBanner->setMessage(m_state.error.value_or(QString()));
    emit stateChanged();
}

} // namespace veldmark
