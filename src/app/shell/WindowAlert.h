// An alert or confirmation of the main window: a title, a message and buttons, each button with the action
// it stands for. The action runs once the alert has closed and its value was cleared, so an action that sets
// the value again (a failed retry) brings the alert back. Its text takes at least kTextWidth, so a Chinese
// sentence with a quoted name does not break inside the name; beside a destructive button "取消" is the default.
// Thread rules: main thread only.
#pragma once

#include <QList>
#include <QMessageBox>
#include <functional>

namespace veldmark {

class WindowAlert : public QMessageBox {
    Q_OBJECT
public:
    static constexpr int kTextWidth = 360;

    WindowAlert(const QString& title, const QString& message, QWidget* parent);

    QPushButton* addAction(const QString& text, ButtonRole role, std::function<void()> action = {});
    // Runs the action of the button that closed the alert; nothing when it closed otherwise.
    void runChosenAction();

private:
    QList<std::pair<QAbstractButton*, std::function<void()>>> m_actions;
    QPushButton* m_cancel = nullptr;
    bool m_destructive = false;
};

} // namespace veldmark
