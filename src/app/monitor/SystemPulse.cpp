#include "app/monitor/SystemPulse.h"

#include "app/kit/EaseOut.h"
#include "app/kit/Formatting.h"
#include "app/kit/InventoryStatusBanner.h"
#include "app/kit/KitWidgets.h"
#include "app/kit/ReduceMotion.h"
#include "app/kit/SymbolTable.h"
#include "app/kit/TextStyles.h"
#include "app/monitor/SystemPulseLoop.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>
#include <QVBoxLayout>
#include <cmath>

namespace veldmark {

namespace {

constexpr int kDial = 138;
const QColor kWhite(255, 255, 255);

QColor white(qreal opacity) {
    QColor color = kWhite;
    color.setAlphaF(float(opacity));
    return color;
}

KitColor metricColor(SystemPulse::Metric metric) {
    switch (metric) {
    case SystemPulse::Metric::processor: return PulseColors::mint;
    case SystemPulse::Metric::memory: return PulseColors::coral;
    case SystemPulse::Metric::disk: return PulseColors::sky;
    }
    return PulseColors::mint;
}

std::optional<double> metricValue(SystemPulse::Metric metric, const SystemPulseReadings& readings) {
    switch (metric) {
    case SystemPulse::Metric::processor: return readings.load;
    case SystemPulse::Metric::memory:
        return readings.memory ? std::optional<double>(readings.memory->fraction()) : std::nullopt;
    case SystemPulse::Metric::disk:
        return readings.disk ? std::optional<double>(readings.disk->fraction()) : std::nullopt;
    }
    return std::nullopt;
}

QString percentText(std::optional<double> value) {
    return value ? Formatting::percent(*value) : QStringLiteral("—");
}

// Text inside the card lets the card take every click.
template <typename T>
T* passive(T* widget) {
    widget->setAttribute(Qt::WA_TransparentForMouseEvents);
    return widget;
}

KitLabel* whiteLabel(const QString& text, std::function<QFont()> font, qreal opacity, QWidget* parent) {
    auto* label = passive(new KitLabel(parent));
    label->setFontFactory(std::move(font));
    label->setColor(KitColor(white(opacity)));
    label->setFullText(text);
    return label;
}

// A small filled circle in a metric's colour.
class PulseDot : public QWidget {
public:
    PulseDot(const KitColor& color, QWidget* parent) : QWidget(parent), m_color(color) { setFixedSize(7, 7); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_color.color());
        painter.drawEllipse(QRectF(rect()));
    }

private:
    KitColor m_color;
};

} // namespace

// --- the dial ---

PulseDial::PulseDial(QWidget* parent) : QWidget(parent) {
    setFixedSize(kDial, kDial);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    for (int ring = 0; ring < 3; ++ring) {
        auto* animation = new QVariantAnimation(this);
        animation->setDuration(240);
        animation->setEasingCurve(easeOut());
        connect(animation, &QVariantAnimation::valueChanged, this, [this, ring](const QVariant& value) {
            m_shown[ring] = value.toDouble();
            update();
        });
        m_animations[ring] = animation;
    }
}

void PulseDial::setValues(std::optional<double> processor, std::optional<double> memory,
                          std::optional<double> disk) {
    const double targets[3] = {processor.value_or(0), memory.value_or(0), disk.value_or(0)};
    for (int ring = 0; ring < 3; ++ring) {
        const double target = std::clamp(targets[ring], 0.0, 1.0);
        QVariantAnimation* animation = m_animations[ring];
        animation->stop();
        if (ReduceMotion::enabled() || !isVisible() || target == m_shown[ring]) {
            m_shown[ring] = target;
            update();
            continue;
        }
        animation->setStartValue(m_shown[ring]);
        animation->setEndValue(target);
        animation->start();
    }
}

void PulseDial::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre(width() / 2.0, height() / 2.0);

    painter.setPen(Qt::NoPen);
    for (int i = 0; i < 60; ++i) {
        const bool major = i % 5 == 0;
        const qreal tall = major ? 5 : 2;
        painter.save();
        painter.translate(centre);
        painter.rotate(i * 6.0);
        painter.setBrush(white(major ? 0.65 : 0.28));
        painter.drawRoundedRect(QRectF(-0.5, -65 - tall / 2, 1, tall), 0.5, 0.5);
        painter.restore();
    }

    const KitColor colors[3] = {PulseColors::mint, PulseColors::coral, PulseColors::sky};
    const qreal diameters[3] = {110, 84, 58};
    for (int ring = 0; ring < 3; ++ring) {
        const QColor color = colors[ring].color();
        const qreal d = diameters[ring];
        const QRectF circle(centre.x() - d / 2, centre.y() - d / 2, d, d);
        QColor faint = color;
        faint.setAlphaF(0.15f);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(faint, 9));
        painter.drawEllipse(circle);
        const double value = m_shown[ring];
        if (value <= 0) {
            continue;
        }
        // Qt counts angles anticlockwise from three o'clock in sixteenths of a degree: start at the top and
        // grow clockwise.
        const int span = -int(std::lround(value * 360 * 16));
        QColor glow = color;
        glow.setAlphaF(0.32f);
        for (int spread = 3; spread >= 1; --spread) {
            QColor halo = glow;
            halo.setAlphaF(float(0.32 / (spread * 2)));
            painter.setPen(QPen(halo, 9 + 2.0 * spread, Qt::SolidLine, Qt::RoundCap));
            painter.drawArc(circle, 90 * 16, span);
        }
        painter.setPen(QPen(color, 9, Qt::SolidLine, Qt::RoundCap));
        painter.drawArc(circle, 90 * 16, span);
    }

    const qreal side = SymbolTable::sideForFontSize(20);
    SymbolTable::paint(painter, QRectF(centre.x() - side / 2, centre.y() - side / 2, side, side),
                       QStringLiteral("waveform.path.ecg"), kWhite);
}

// --- the card ---

// The button under everything the card shows: gradient, hover, click.
class PulseCard : public QAbstractButton {
public:
    explicit PulseCard(SystemPulse* owner) : QAbstractButton(owner), m_owner(owner) {
        setObjectName(QStringLiteral("pulse.card"));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        setToolTip(QStringLiteral("查看应用内存、网络、CPU 和硬件详情"));
        setAccessibleName(QStringLiteral("本机概览"));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QLinearGradient gradient(0, 0, width(), 0);
        gradient.setColorAt(0, QColor::fromRgbF(0.06f, 0.22f, 0.23f));
        gradient.setColorAt(0.5, QColor::fromRgbF(0.08f, 0.11f, 0.15f));
        gradient.setColorAt(1, QColor::fromRgbF(0.14f, 0.13f, 0.19f));
        painter.fillRect(rect(), gradient);
        if (hasFocus()) {
            painter.setPen(QPen(PulseColors::mint.opacity(0.6).color(), 2));
            painter.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
        }
    }
    void enterEvent(QEnterEvent* event) override {
        QAbstractButton::enterEvent(event);
        m_owner->setHovering(true);
    }
    void leaveEvent(QEvent* event) override {
        QAbstractButton::leaveEvent(event);
        m_owner->setHovering(false);
    }

private:
    SystemPulse* m_owner;
};

SystemPulse::SystemPulse(std::function<void()> open, std::shared_ptr<ModelClock> clock,
                         SystemPulseReadings::Readers readers, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("pulse"));
    m_loop = new SystemPulseLoop(this, std::move(clock), std::move(readers));
    connect(m_loop, &SystemPulseLoop::readingTaken, this, &SystemPulse::apply);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, &SystemPulse::followPhase);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_card = new PulseCard(this);
    m_openable = bool(open);
    if (m_openable) {
        connect(m_card, &QAbstractButton::clicked, this, [open = std::move(open)] { open(); });
    } else {
        // The readings show in full; only the click, and its link, wait for the monitor sheet.
        m_card->setCursor(Qt::ArrowCursor);
        m_card->setToolTip(QStringLiteral("此功能尚未提供"));
    }
    column->addWidget(m_card);

    auto* row = new QHBoxLayout(m_card);
    row->setContentsMargins(28, 10, 28, 10);
    row->setSpacing(24);
    m_dial = new PulseDial(m_card);
    row->addWidget(m_dial, 0, Qt::AlignVCenter);

    auto* text = new QVBoxLayout;
    text->setSpacing(18);
    auto* title = new QHBoxLayout;
    title->setSpacing(8);
    title->addWidget(whiteLabel(QStringLiteral("本机概览"), [] { return TextStyles::sized(20, QFont::DemiBold); }, 1,
                                m_card));
    title->addStretch(1);
    const auto callout = [] { return TextStyles::font(TextStyle::callout, QFont::Medium); };
    m_link = whiteLabel(QStringLiteral("系统监控"), callout, 0.86, m_card);
    m_link->setObjectName(QStringLiteral("pulse.link"));
    title->addWidget(m_link);
    m_linkSymbol = passive(new KitSymbolView(QStringLiteral("arrow.up.right"), KitColor(white(0.86)),
                                             SymbolTable::sideForFontSize(12), m_card));
    title->addWidget(m_linkSymbol);
    text->addLayout(title);

    auto* metrics = new QHBoxLayout;
    metrics->setSpacing(10);
    const std::pair<Metric, QString> titles[3] = {{Metric::processor, QStringLiteral("CPU")},
                                                  {Metric::memory, QStringLiteral("内存")},
                                                  {Metric::disk, QStringLiteral("系统磁盘")}};
    for (const auto& [metric, name] : titles) {
        const int index = int(metric);
        auto* box = passive(new QWidget(m_card));
        box->setObjectName(QStringLiteral("pulse.metric.%1").arg(index));
        box->setAccessibleName(name);
        auto* lines = new QVBoxLayout(box);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(3);
        auto* head = new QHBoxLayout;
        head->setSpacing(6);
        head->addWidget(new PulseDot(metricColor(metric), box), 0, Qt::AlignVCenter);
        head->addWidget(whiteLabel(name, callout, 1, box));
        head->addStretch(1);
        lines->addLayout(head);
        MetricViews& views = m_metrics[index];
        views.value = passive(new KitLabel(box));
        views.value->setObjectName(QStringLiteral("pulse.value.%1").arg(index));
        views.value->setFontFactory([] { return TextStyles::tabularDigits(TextStyles::sized(25, QFont::DemiBold)); });
        views.value->setColor(metricColor(metric));
        views.value->setFullText(QStringLiteral("—"));
        lines->addWidget(views.value);
        views.detail = whiteLabel(QString(), [] { return TextStyles::font(TextStyle::callout); }, 0.76, box);
        views.detail->setObjectName(QStringLiteral("pulse.detail.%1").arg(index));
        lines->addWidget(views.detail);
        views.roll = new QVariantAnimation(this);
        views.roll->setDuration(200);
        views.roll->setEasingCurve(easeOut());
        connect(views.roll, &QVariantAnimation::valueChanged, this, [label = views.value](const QVariant& value) {
            label->setFullText(Formatting::percent(value.toDouble()));
        });
        metrics->addWidget(box, 1);
    }
    text->addLayout(metrics);
    row->addLayout(text, 1);

    m_banner = new InventoryStatusBanner(InventoryStatusBanner::Kind::warning, QString(), {}, this);
    m_banner->setObjectName(QStringLiteral("pulse.banner"));
    m_banner->hide();
    column->addWidget(m_banner);

    setHovering(false);
    apply(SystemPulseReadings{});
}

SystemPulse::~SystemPulse() = default;

bool SystemPulse::sampling() const {
    return m_loop->running();
}

QString SystemPulse::valueText(Metric metric) const {
    return m_metrics[int(metric)].value->fullText();
}

QString SystemPulse::detailText(Metric metric) const {
    return m_metrics[int(metric)].detail->fullText();
}

QString SystemPulse::valueFor(Metric metric, const SystemPulseReadings& readings) {
    return percentText(metricValue(metric, readings));
}

QString SystemPulse::detailFor(Metric metric, const SystemPulseReadings& readings) {
    switch (metric) {
    case Metric::processor:
        if (readings.processor && !readings.load) {
            return QStringLiteral("采样中");
        }
        return QString::number(CPUUsage::activeProcessorCount()) + QStringLiteral(" 核");
    case Metric::memory:
        return readings.memory ? QStringLiteral("已用 ") + Formatting::memorySize(qint64(readings.memory->used))
                               : QStringLiteral("暂无读数");
    case Metric::disk:
        return readings.disk ? QStringLiteral("可用 ") + Formatting::fileSize(readings.disk->available)
                             : QStringLiteral("暂无读数");
    }
    return {};
}

void SystemPulse::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_shown = true;
    followPhase();
}

void SystemPulse::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_shown = false;
    followPhase();
}

void SystemPulse::followPhase() {
    const bool active = m_shown && QGuiApplication::applicationState() == Qt::ApplicationActive;
    // Every new phase is a new loop, so its first reading has no load again.
    if (active) {
        m_loop->start();
    } else {
        m_loop->stop();
    }
}

void SystemPulse::apply(const SystemPulseReadings& readings) {
    m_readings = readings;
    m_dial->setValues(readings.load, metricValue(Metric::memory, readings), metricValue(Metric::disk, readings));
    for (Metric metric : {Metric::processor, Metric::memory, Metric::disk}) {
        setMetricValue(metric, metricValue(metric, readings));
        m_metrics[int(metric)].detail->setFullText(detailFor(metric, readings));
    }
    m_banner->setMessage(readings.errors.join(QStringLiteral(" · ")));
    m_banner->setVisible(!readings.errors.isEmpty());
}

void SystemPulse::setMetricValue(Metric metric, std::optional<double> value) {
    MetricViews& views = m_metrics[int(metric)];
    const std::optional<double> before = std::exchange(views.shown, value);
    views.roll->stop();
    if (value && before && *value != *before && !ReduceMotion::enabled() && isVisible()) {
        views.roll->setStartValue(*before);
        views.roll->setEndValue(*value);
        views.roll->start();
        return;
    }
    views.value->setFullText(percentText(value));
}

void SystemPulse::setHovering(bool hovering) {
    const KitColor color = !m_openable ? KitColor(white(0.34)) : hovering ? PulseColors::mint : KitColor(white(0.86));
    m_link->setColor(color);
    m_linkSymbol->setTint(color);
}

} // namespace veldmark
