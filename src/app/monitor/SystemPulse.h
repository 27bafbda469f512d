// The pulse card at the top of the home face: a dial of three rings (processor, memory, startup disk) beside
// the same readings as numbers, the whole card one button; a warning banner under it while a reader fails.
// It takes readings only while it is shown and the application is active.
// Thread rules: main thread only; the readings themselves are taken on the thread pool by its loop.
#pragma once

#include "app/kit/InventoryAppearance.h"
#include "engine/monitor/SystemPulseReadings.h"

#include <QAbstractButton>
#include <QWidget>
#include <functional>
#include <memory>

class QVariantAnimation;

namespace veldmark {

class InventoryStatusBanner;
class KitLabel;
class KitSymbolView;
class ModelClock;
class SystemPulseLoop;

// The three readings' colours, shared with the menu-bar popover.
namespace PulseColors {
inline const KitColor mint{QColor::fromRgbF(0.37f, 0.97f, 0.76f)};
inline const KitColor coral{QColor::fromRgbF(1.0f, 0.53f, 0.47f)};
inline const KitColor sky{QColor::fromRgbF(0.46f, 0.78f, 1.0f)};
} // namespace PulseColors

// The dial: sixty ticks and three rings whose arcs ease to each new value.
class PulseDial : public QWidget {
public:
    explicit PulseDial(QWidget* parent = nullptr);
    // Fractions 0...1; an absent value draws an empty ring.
    void setValues(std::optional<double> processor, std::optional<double> memory, std::optional<double> disk);
    // The arcs as drawn now (mid-animation values while one runs).
    double shownValue(int ring) const { return m_shown[ring]; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_shown[3] = {0, 0, 0};
    QVariantAnimation* m_animations[3];
};

class SystemPulse : public QWidget {
    Q_OBJECT
public:
    enum class Metric { processor, memory, disk };

    // `open` runs on a click (empty: the card shows but cannot be clicked); `clock` and `readers` drive the
    // readings loop (a null clock is the system clock).
    SystemPulse(std::function<void()> open, std::shared_ptr<ModelClock> clock, SystemPulseReadings::Readers readers,
                QWidget* parent = nullptr);
    ~SystemPulse() override;

    const SystemPulseReadings& readings() const { return m_readings; }
    // Whether the loop is taking readings now.
    bool sampling() const;

    QAbstractButton* card() const { return m_card; }
    // Whether a click opens anything (the monitor sheet may not exist yet).
    bool openable() const { return m_openable; }
    InventoryStatusBanner* banner() const { return m_banner; }
    PulseDial* dial() const { return m_dial; }
    KitLabel* link() const { return m_link; }
    // A metric's value ("43%", "—") as it will settle, and its detail line.
    QString valueText(Metric metric) const;
    QString detailText(Metric metric) const;

    // The texts a reading gives a metric.
    static QString valueFor(Metric metric, const SystemPulseReadings& readings);
    static QString detailFor(Metric metric, const SystemPulseReadings& readings);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    struct MetricViews {
        KitLabel* value = nullptr;
        KitLabel* detail = nullptr;
        QVariantAnimation* roll = nullptr;
        std::optional<double> shown;
    };

    void followPhase();
    void apply(const SystemPulseReadings& readings);
    void setHovering(bool hovering);
    void setMetricValue(Metric metric, std::optional<double> value);

    SystemPulseLoop* m_loop;
    SystemPulseReadings m_readings;
    QAbstractButton* m_card;
    PulseDial* m_dial;
    KitLabel* m_link;
    KitSymbolView* m_linkSymbol;
    MetricViews m_metrics[3];
    InventoryStatusBanner* m_banner;
    bool m_shown = false;
    bool m_openable = false;

    friend class PulseCard;
};

} // namespace veldmark
