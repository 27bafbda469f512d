#include "app/kit/InventoryPathRow.h"

#include "app/kit/Formatting.h"
#include "app/kit/InventoryStatusPill.h"
#include "app/kit/KitWidgets.h"
#include "app/kit/SymbolTable.h"
#include "app/kit/TextStyles.h"
#include "platform/Workspace.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace veldmark {

InventoryPathRow::InventoryPathRow(const QString& label, const QString& url, const std::optional<QString>& detail,
                                   Workspace* workspace, QWidget* parent)
    : QWidget(parent), m_workspace(workspace ? workspace : &Workspace::system()) {
    m_label = new KitLabel(this);
    m_label->setFontFactory([] { return TextStyles::font(TextStyle::callout, QFont::Medium); });
    m_detail = new InventoryStatusPill(QString(), std::nullopt, InventoryAppearance::secondary, this);
    m_path = new KitLabel(this);
    m_path->setObjectName(kPathName);
    m_path->setFontFactory([] { return TextStyles::monospaced(TextStyles::font(TextStyle::caption)); });
    m_path->setColor(InventoryAppearance::secondary);
    m_path->setElideMode(Qt::ElideMiddle);
    m_path->setSelectable(true);
    m_path->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    const qreal side = SymbolTable::sideForFontSize(12);
    m_copy = new KitSymbolButton(QStringLiteral("doc.on.doc"), InventoryAppearance::secondary,
                                 QStringLiteral("复制路径"), side, this);
    m_copy->setObjectName(kCopyName);
    m_reveal = new KitSymbolButton(QStringLiteral("folder"), InventoryAppearance::secondary,
                                   QStringLiteral("在文件管理器中显示"), side, this);
    m_reveal->setObjectName(kRevealName);
    connect(m_copy, &QToolButton::clicked, this, &InventoryPathRow::copy);
    connect(m_reveal, &QToolButton::clicked, this, &InventoryPathRow::reveal);

    auto* title = new QHBoxLayout;
    title->setSpacing(6);
    title->addWidget(m_label);
    title->addWidget(m_detail);
    title->addStretch(1);
    auto* column = new QVBoxLayout;
    column->setSpacing(3);
    column->setContentsMargins(0, 0, 0, 0);
    column->addLayout(title);
    column->addWidget(m_path);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->addLayout(column, 1);
    row->addSpacing(8);
    row->addWidget(m_copy, 0, Qt::AlignVCenter);
    row->addWidget(m_reveal, 0, Qt::AlignVCenter);

    setLabel(label);
    setUrl(url);
    setDetail(detail);
}

void InventoryPathRow::setLabel(const QString& label) {
    m_label->setFullText(label);
}

void InventoryPathRow::setUrl(const QString& url) {
    m_url = url;
    m_path->setFullText(Formatting::tildePath(url));
    m_path->setToolTip(url);
}

void InventoryPathRow::setDetail(const std::optional<QString>& detail) {
    m_detail->setText(detail.value_or(QString()));
    m_detail->setVisible(detail && !detail->isEmpty());
}

QString InventoryPathRow::shownPath() const {
    return m_path->fullText();
}

bool InventoryPathRow::showsDetail() const {
    return !m_detail->isHidden();
}

void InventoryPathRow::copy() {
    // The whole path, not the shortened one; setting the text replaces what the clipboard held.
    QGuiApplication::clipboard()->setText(m_url);
}

void InventoryPathRow::reveal() {
    m_workspace->reveal({m_url});
}

} // namespace veldmark
