// The one-line field at the top of the search panel: shows the panel's query, writes the user's edits back,
// takes focus when its owner hands it a new token, and turns Down, Up, Return and Escape into the owner's
// callbacks, except while an input method is composing, when those keys belong to the input method.
// Thread rules: main thread only.
#pragma once

#include <QLineEdit>
#include <QUuid>
#include <functional>
#include <optional>

namespace veldmark {

class LauncherField : public QLineEdit {
    Q_OBJECT
public:
    struct Actions {
        std::function<void(const QString&)> edited; // every edit by the user
        std::function<void()> close;                // Escape
        std::function<void()> submit;               // Return
        std::function<void(int)> move;              // +1 Down, -1 Up
    };

    explicit LauncherField(Actions actions, QWidget* parent = nullptr);

    // Brings the field up to the owner's state: its text only when it differs (so the caret stays), and one
    // focus attempt, after the current event, for each token it has not seen.
    void update(const QString& text, const QUuid& focusRequest);

    // Whether an input method shows an uncommitted composition.
    bool composing() const { return !m_preedit.isEmpty(); }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    bool event(QEvent* event) override;

private:
    // The callback a key stands for outside a composition, if any.
    std::function<void()> command(int key) const;

    Actions m_actions;
    std::optional<QUuid> m_focusRequest;
    QString m_preedit;
};

} // namespace veldmark
