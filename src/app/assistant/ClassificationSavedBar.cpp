#include "app/assistant/ClassificationSavedBar.h"

#include "app/assistant/AIClassificationView.h"
#include "app/kit/InventoryStatusPill.h"
#include "app/kit/KitButton.h"
#include "app/kit/KitMenuButton.h"

#include <QActionGroup>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>

namespace veldmark {

namespace {

QString choiceText(const QString& name, qsizetype count) {
    return name + QStringLiteral("（本次 ") + QString::number(count) + QStringLiteral(" 项）");
}

} // namespace

ClassificationSavedBar::ClassificationSavedBar(AIClassificationView& view, QWidget* parent)
    : QWidget(parent), m_view(view) {
    setAccessibleName(QStringLiteral("已保存合集"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(10);
    row->addWidget(new InventoryStatusPill(QStringLiteral("已保存合集"), QStringLiteral("checkmark.circle.fill"),
                                           InventoryAppearance::success, this));
    m_picker = new KitMenuButton(QString(), std::nullopt, this);
    m_picker->setObjectName(kPickerName);
    m_picker->setAccessibleName(QStringLiteral("已保存合集"));
    m_picker->setMaximumWidth(235);
    m_menu = new QMenu(m_picker);
    m_picker->setMenu(m_menu);
    m_picker->setPopupMode(QToolButton::InstantPopup);
    row->addWidget(m_picker);
    row->addStretch(1);
    m_show = new KitButton(QStringLiteral("查看合集"), QStringLiteral("folder"), KitButton::Style::bordered,
                           KitButton::ControlSize::regular, this);
    m_show->setObjectName(kShowName);
    connect(m_show, &QAbstractButton::clicked, this,
            [this] { m_view.requestDestination(ClassificationDestination::collection); });
    row->addWidget(m_show);
    m_archive = new KitButton(QStringLiteral("归档本次文件…"), QStringLiteral("archivebox"), KitButton::Style::bordered,
                              KitButton::ControlSize::regular, this);
    m_archive->setObjectName(kArchiveName);
    connect(m_archive, &QAbstractButton::clicked, this,
            [this] { m_view.requestDestination(ClassificationDestination::archive); });
    row->addWidget(m_archive);
}

QStringList ClassificationSavedBar::choices() const {
    QStringList texts;
    for (const QAction* action : m_menu->actions()) {
        texts.append(action->text());
    }
    return texts;
}

void ClassificationSavedBar::follow() {
    const ClassificationState& state = m_view.state();
    const QHash<QString, QList<qsizetype>> saved = ClassificationRules::savedGroups(state);
    const QStringList names = ClassificationRules::savedNames(state);
    m_menu->clear();
    auto* exclusive = new QActionGroup(m_menu);
    for (const QString& name : names) {
        QAction* choice = m_menu->addAction(choiceText(name, saved.value(name).size()));
        choice->setCheckable(true);
        choice->setChecked(name == state.savedCollection);
        exclusive->addAction(choice);
        connect(choice, &QAction::triggered, this, [this, name] {
            m_view.edit([&name](ClassificationState& edited) { edited.savedCollection = name; });
        });
    }
    const QString shown = saved.contains(state.savedCollection)
                              ? choiceText(state.savedCollection, saved.value(state.savedCollection).size())
                              : QString();
    m_picker->setTitle(shown);
    // The screen reader hears what the button shows; what it is for is its description.
    m_picker->setAccessibleName(shown.isEmpty() ? QStringLiteral("已保存合集") : shown);
    m_picker->setAccessibleDescription(QStringLiteral("已保存合集"));
    const qsizetype documents = ClassificationRules::archiveDocuments(state).size();
    m_archive->setEnabled(documents > 0);
    m_archive->setToolTip(documents > 0 ? QStringLiteral("预览 %1 份文档的归档").arg(documents)
                                        : QStringLiteral("此合集的本次结果中没有可归档文档"));
}

void ClassificationSavedBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), InventoryAppearance::success.opacity(0.07).color());
}

} // namespace veldmark
