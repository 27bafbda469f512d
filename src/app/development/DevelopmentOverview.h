// The overview of the development sheet: two titled groups of links, one per other section, each naming what
// its section is for. It loads nothing and counts nothing.
// Thread rules: main thread only.
#pragma once

#include "app/development/DevelopmentView.h"

#include <QAbstractButton>
#include <QWidget>
#include <functional>

namespace veldmark {

// One link: the section's badge, its subtitle and a chevron; the whole row is the button.
class DevelopmentOverviewLink : public QAbstractButton {
    Q_OBJECT
public:
    DevelopmentOverviewLink(WorkspaceSection section, QWidget* parent = nullptr);
    WorkspaceSection section() const { return m_section; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    WorkspaceSection m_section;
    bool m_hovering = false;
};

class DevelopmentOverview : public QWidget {
    Q_OBJECT
public:
    // A link is named by this and its section's position.
    static inline const QString kLinkName = QStringLiteral("developmentOverviewLink-");

    // `open`: shows the section of the link activated.
    explicit DevelopmentOverview(std::function<void(WorkspaceSection)> open, QWidget* parent = nullptr);

    DevelopmentOverviewLink* link(WorkspaceSection section) const;

private:
    QList<DevelopmentOverviewLink*> m_links;
};

} // namespace veldmark
