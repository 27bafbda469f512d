// The prompt that saves the search results, or the files the browser handed over, as a collection: a name
// field with "保存" and "取消". Either button closes it; the chosen one's action runs once it has closed.
// Thread rules: main thread only.
#pragma once

#include <QDialog>
#include <functional>

class QLineEdit;
class QPushButton;

namespace veldmark {

class KitLabel;

class CollectionPrompt : public QDialog {
    Q_OBJECT
public:
    static inline const QString kNameFieldName = QStringLiteral("collectionName");
    static inline const QString kSaveName = QStringLiteral("saveCollection");
    static inline const QString kCancelName = QStringLiteral("cancelCollection");

    CollectionPrompt(const QString& title, const QString& name, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    // Shows the model's name; the cursor stays where it is when the text is what the field holds already.
    void setName(const QString& name);
    void setSaveEnabled(bool enabled);
    void setActions(std::function<void(const QString&)> edited, std::function<void()> save,
                    std::function<void()> cancel);

    QLineEdit* nameField() const { return m_field; }
    QPushButton* saveButton() const { return m_save; }
    QPushButton* cancelButton() const { return m_cancel; }

    // Runs the action of the button (or Escape, for "取消") that closed the prompt; nothing otherwise.
    void runChosenAction();

public slots:
    void reject() override;

private:
    enum class Choice { none, save, cancel };

    KitLabel* m_title;
    QLineEdit* m_field;
    QPushButton* m_save;
    QPushButton* m_cancel;
    std::function<void(const QString&)> m_edited;
    std::function<void()> m_saveAction;
    std::function<void()> m_cancelAction;
    Choice m_choice = Choice::none;
};

} // namespace veldmark
