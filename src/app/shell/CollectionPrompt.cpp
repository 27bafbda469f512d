#include "app/shell/CollectionPrompt.h"

#include "app/kit/KitWidgets.h"
#include "app/kit/TextStyles.h"

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace veldmark {

CollectionPrompt::CollectionPrompt(const QString& title, const QString& name, QWidget* parent) : QDialog(parent) {
    setWindowTitle(title);
    setMinimumWidth(340);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 18, 20, 16);
    layout->setSpacing(12);

    // The title is the alert's heading; there is no message under it.
    m_title = new KitLabel(this);
    m_title->setFontFactory([] { return TextStyles::font(TextStyle::headline); });
    m_title->setFullText(title);
    layout->addWidget(m_title);

    m_field = new QLineEdit(name, this);
    m_field->setObjectName(kNameFieldName);
    m_field->setPlaceholderText(QStringLiteral("合集名称"));
    m_field->setAccessibleName(QStringLiteral("合集名称"));
    layout->addWidget(m_field);

    auto* buttons = new QDialogButtonBox(this);
    m_save = buttons->addButton(QStringLiteral("保存"), QDialogButtonBox::AcceptRole);
    m_save->setObjectName(kSaveName);
    m_save->setDefault(true);
    m_cancel = buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    m_cancel->setObjectName(kCancelName);
    layout->addWidget(buttons);

    connect(m_field, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (m_edited) {
            m_edited(text);
        }
    });
    connect(m_save, &QPushButton::clicked, this, [this] {
        m_choice = Choice::save;
        accept();
    });
    connect(m_cancel, &QPushButton::clicked, this, &CollectionPrompt::reject);
}

void CollectionPrompt::setTitle(const QString& title) {
    setWindowTitle(title);
    m_title->setFullText(title);
}

void CollectionPrompt::setName(const QString& name) {
    if (m_field->text() != name) {
        m_field->setText(name);
    }
}

void CollectionPrompt::setSaveEnabled(bool enabled) {
    m_save->setEnabled(enabled);
}

void CollectionPrompt::setActions(std::function<void(const QString&)> edited, std::function<void()> save,
                                  std::function<void()> cancel) {
    m_edited = std::move(edited);
    m_saveAction = std::move(save);
    m_cancelAction = std::move(cancel);
}

void CollectionPrompt::reject() {
    m_choice = Choice::cancel;
    QDialog::reject();
}

void CollectionPrompt::runChosenAction() {
    const Choice choice = std::exchange(m_choice, Choice::none);
    if (choice == Choice::save && m_saveAction) {
        m_saveAction();
    } else if (choice == Choice::cancel && m_cancelAction) {
        m_cancelAction();
    }
}

} // namespace veldmark
