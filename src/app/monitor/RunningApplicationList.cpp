#include "app/monitor/RunningApplicationList.h"

#include "app/kit/InventoryIconBadge.h"
#include "app/kit/TextStyles.h"
#include "app/kit/ThemeIcon.h"
#include "app/monitor/MonitorTexts.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHelpEvent>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <algorithm>

namespace veldmark {

namespace {

constexpr int kRowInset = 3;     // above and below the cells
constexpr int kCellHeight = 36;  // the name cell at least
constexpr int kCellPadding = 8;  // inside the name cell, left and right
constexpr int kIconSide = 24;
constexpr int kIconGap = 10;
constexpr qint64 kLargestIconFile = 1024 * 1024; // an entry's icon file; anything larger is not read

QFont nameFont() {
    return TextStyles::font(TextStyle::body);
}

QFont memoryFont() {
    return TextStyles::tabularDigits(TextStyles::font(TextStyle::callout));
}

KitButton::Look quitLook(bool enabled) {
    KitButton::Look look;
    look.title = QStringLiteral("退出…");
    look.style = KitButton::Style::bordered;
    look.size = KitButton::ControlSize::small;
    look.enabled = enabled;
    return look;
}

// The cells of a row drawn in `row`.
struct Cells {
    QRect name;
    QRect memory;
    QRect quit;
};

Cells cells(const QRect& row) {
    const int top = row.top() + kRowInset;
    const int height = std::max(kCellHeight, row.height() - 2 * kRowInset);
    const int right = row.right() - RunningApplicationList::kInset;
    Cells found;
    found.quit = QRect(right - RunningApplicationList::kQuitWidth + 1, top, RunningApplicationList::kQuitWidth, height);
    found.memory = QRect(found.quit.left() - RunningApplicationList::kSpacing - RunningApplicationList::kMemoryWidth,
                         top, RunningApplicationList::kMemoryWidth, height);
    const int left = row.left() + RunningApplicationList::kInset;
    found.name = QRect(left, top, std::max(0, found.memory.left() - RunningApplicationList::kSpacing - left), height);
    return found;
}

QRect quitButton(const QRect& cell) {
    const QSize size = KitButton::measure(quitLook(true));
    const int width = std::min(size.width(), cell.width());
    return QRect(cell.right() - width + 1, cell.center().y() - size.height() / 2, width, size.height());
}

// One application: the icon (or a badge) and name over the peak bar, the memory, and "退出…".
class ApplicationDelegate : public KitCardList::Delegate {
public:
    using KitCardList::Delegate::Delegate;

    QList<KitCardList::Button> buttons(const QModelIndex& index) const override {
        return {{QStringLiteral("quit"), quitLook(index.data(ApplicationListModel::QuitEnabledRole).toBool()),
                 QStringLiteral("退出 ") + index.data(Qt::DisplayRole).toString()}};
    }
    QList<QRect> buttonRects(const QRect& row, const QModelIndex&) const override {
        return {quitButton(cells(row).quit)};
    }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        const int text = QFontMetrics(nameFont()).height();
        return QSize(list()->viewport()->width(), std::max(kCellHeight, text) + 2 * kRowInset);
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const Cells at = cells(option.rect);

        const double share = index.data(ApplicationListModel::ShareRole).toDouble();
        if (share > 0) {
            QPainterPath bar;
            bar.addRoundedRect(QRectF(at.name.left(), at.name.top(), at.name.width() * share, at.name.height()), 6, 6);
            painter->fillPath(bar, InventoryAppearance::teal.opacity(0.13).color());
        }

        const QRectF icon(at.name.left() + kCellPadding, at.name.center().y() - kIconSide / 2.0 + 0.5, kIconSide,
                          kIconSide);
        const QPixmap picture = iconPixmap(index.data(ApplicationListModel::IconRole).toString(),
                                           painter->device() ? painter->device()->devicePixelRatioF() : 1.0);
        if (!picture.isNull()) {
            // The row stands on the sheet's canvas, its share bar under the icon when it has one.
            const QColor canvas = InventoryAppearance::canvas.color();
            ThemeIcon::paint(*painter, icon, picture,
                             share > 0 ? InventoryAppearance::composite(
                                             InventoryAppearance::teal.opacity(0.13).color(), canvas)
                                       : canvas);
        } else {
            InventoryIconBadge::paint(*painter, icon, QStringLiteral("app.dashed"), InventoryAppearance::teal);
        }

        const int textLeft = int(icon.right()) + kIconGap;
        const QRect text(textLeft, at.name.top(), std::max(0, at.name.right() - kCellPadding - textLeft), at.name.height());
        painter->setFont(nameFont());
        painter->setPen(InventoryAppearance::primary.color());
        painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetrics(nameFont()).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight,
                                                              text.width()));

        painter->setFont(memoryFont());
        painter->setPen(InventoryAppearance::secondary.color());
        painter->drawText(at.memory, Qt::AlignRight | Qt::AlignVCenter,
                          index.data(ApplicationListModel::MemoryRole).toString());

        paintButtons(*painter, option, index);
        painter->restore();
    }

    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
        if (event->type() != QEvent::ToolTip) {
            return QStyledItemDelegate::helpEvent(event, view, option, index);
        }
        if (cells(option.rect).name.contains(event->pos())) {
            QToolTip::showText(event->globalPos(), index.data(Qt::DisplayRole).toString(), view);
        } else {
            QToolTip::hideText();
        }
        return true;
    }

private:
    // The entry's icon at 24 points: a theme icon name, or an absolute file of bounded size. Read once per name.
    QPixmap iconPixmap(const QString& name, qreal ratio) const {
        if (name.isEmpty()) {
            return {};
        }
        const QString key = name + QLatin1Char('|') + QString::number(ratio);
        const auto cached = m_icons.constFind(key);
        if (cached != m_icons.cend()) {
            return *cached;
        }
        QIcon icon;
        if (QFileInfo(name).isAbsolute()) {
            const QFileInfo file(name);
            if (file.isFile() && file.size() <= kLargestIconFile) {
                icon = QIcon(name);
            }
        } else if (!name.contains(QLatin1Char('/'))) {
            icon = QIcon::fromTheme(name);
        }
        QPixmap picture;
        if (!icon.isNull()) {
            picture = icon.pixmap(QSize(kIconSide, kIconSide), ratio);
        }
        m_icons.insert(key, picture);
        return picture;
    }

    mutable QHash<QString, QPixmap> m_icons;
};

} // namespace

// --- the model ---

void ApplicationListModel::setApplications(QList<ApplicationMemory> applications) {
    beginResetModel();
    m_applications = std::move(applications);
    endResetModel();
}

quint64 ApplicationListModel::peak() const {
    return m_applications.isEmpty() ? 0 : m_applications.first().bytes.value_or(0);
}

int ApplicationListModel::rowOf(qint32 pid) const {
    for (int row = 0; row < m_applications.size(); ++row) {
        if (m_applications.at(row).id() == pid) {
            return row;
        }
    }
    return -1;
}

double ApplicationListModel::share(const ApplicationMemory& application, quint64 peak) {
    if (peak == 0 || !application.bytes) {
        return 0;
    }
    return std::clamp(double(*application.bytes) / double(peak), 0.0, 1.0);
}

bool ApplicationListModel::canQuit(const RunningApplication& application) {
    return application.activationPolicy == RunningApplication::ActivationPolicy::regular &&
           application.processIdentifier != qint32(QCoreApplication::applicationPid());
}

QString ApplicationListModel::memoryText(const std::optional<quint64>& bytes) {
    return bytes ? MonitorTexts::memory(*bytes) : QStringLiteral("无法读取");
}

int ApplicationListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_applications.size());
}

QVariant ApplicationListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_applications.size()) {
        return {};
    }
    const ApplicationMemory& application = m_applications.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return application.name();
    case Qt::AccessibleTextRole:
        return application.name() + QStringLiteral("，") + memoryText(application.bytes);
    case PidRole:
        return application.id();
    case MemoryRole:
        return memoryText(application.bytes);
    case ShareRole:
        return share(application, peak());
    case IconRole:
        return application.process.icon;
    case QuitEnabledRole:
        return canQuit(application.process);
    default:
        return {};
    }
}

// --- the list ---

RunningApplicationList::RunningApplicationList(QWidget* parent) : KitCardList(parent) {
    setObjectName(kName);
    setAccessibleName(QStringLiteral("运行中的应用"));
    setUniformItemSizes(true);
    m_model = new ApplicationListModel(this);
    setModel(m_model);
    setCardDelegate(new ApplicationDelegate(this));
    connect(this, &KitCardList::buttonPressed, this, [this](const QModelIndex& index, const QString&) {
        // The record as the row showed it when it was pressed.
        if (index.row() < m_model->applications().size()) {
            emit quitRequested(m_model->applications().at(index.row()));
        }
    });
}

void RunningApplicationList::setApplications(QList<ApplicationMemory> applications) {
    std::optional<qint32> focused;
    if (const auto place = focusedButton()) {
        focused = m_model->applications().value(place->first).id();
    }
    m_model->setApplications(std::move(applications));
    if (focused) {
        if (const int row = m_model->rowOf(*focused); row >= 0) {
            setFocusedButton(row, 0);
        }
    }
}

QRect RunningApplicationList::nameCell(int row) const {
    const QRect area = visualRect(m_model->index(row, 0));
    return area.isValid() ? cells(area).name : QRect();
}

QRectF RunningApplicationList::barRect(int row) const {
    const QRect cell = nameCell(row);
    if (cell.isEmpty()) {
        return {};
    }
    const double share = m_model->index(row, 0).data(ApplicationListModel::ShareRole).toDouble();
    return QRectF(cell.left(), cell.top(), cell.width() * share, cell.height());
}

QRect RunningApplicationList::quitRect(int row) const {
    return buttonRect(row, 0);
}

} // namespace veldmark
