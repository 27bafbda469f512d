// The program's one alert: a heading, a plain-text message and buttons, each with the action it stands for,
// over the window or a sheet (window-modal). Its text takes at least kTextWidth, so a Chinese sentence with a
// quoted name does not break inside a word; a question in a Chinese title ends in the full-width "？"; beside
// a destructive button "取消" is the default, so Return never confirms what cannot be taken back. Thread
// rules: main thread only.
#pragma once

#include <QList>
#include <QMessageBox>
#include <functional>

namespace veldmark {

class KitAlert : public QMessageBox {
    Q_OBJECT
public:
    static constexpr int kTextWidth = 360;

    KitAlert(const QString& title, const QString& message, QWidget* parent);

    // A destructive button is drawn in red and hands the default to "取消".
    QPushButton* addAction(const QString& text, ButtonRole role, std::function<void()> action = {});
    // Runs the action of the button that closed the alert; nothing when it closed otherwise.
    void runChosenAction();

    // `title` with a half-width "?" after Chinese text written full-width.
    static QString chineseTitle(QString title);

private:
    QList<std::pair<QAbstractButton*, std::function<void()>>> m_actions;
    QPushButton* m_cancel = nullptr;
    bool m_destructive = false;
};

} // namespace veldmark
