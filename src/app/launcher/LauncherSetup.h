// The welcome and launcher settings face of the main window: the first-run welcome ("欢迎使用 Lumaro") or the
// launcher settings ("启动器设置"), both setting the global hot key through the launcher controller. It holds no
// state of its own: it redraws from the controller and hands the decision to leave back through `finish`.
// Thread rules: main thread only.
#pragma once

#include <QWidget>
#include <functional>

class QComboBox;
class QLabel;

namespace veldmark {

class KitButton;
class KitLabel;
class KitPictureSlot;
class KitSwitch;
class LauncherController;

class LauncherSetup : public QWidget {
    Q_OBJECT
public:
    // `finish(true)`: leave and choose a folder to add; `finish(false)`: just leave.
    LauncherSetup(LauncherController& launcher, std::function<void(bool chooseFolder)> finish,
                  QWidget* parent = nullptr);

    // The welcome form (notes, "跳过" and "选取目录…") or the settings form ("完成").
    void setWelcoming(bool welcoming);
    bool welcoming() const { return m_welcoming; }
    // Whether the store is open: only the welcome's folder button depends on it.
    void setReady(bool ready);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    // Escape: leave without choosing a folder.
    void leave();
    // Return: the default button of the form, when it can be pressed.
    void submit();

    LauncherController& m_launcher;
    std::function<void(bool)> m_finish;
    bool m_welcoming = false;
    bool m_ready = false;

    QWidget* m_page;
    KitPictureSlot* m_icon; // decorative: painted here, off the accessibility bus
    QLabel* m_title;
    QLabel* m_subtitle;
    QWidget* m_notes;
    QComboBox* m_shortcut;
    KitLabel* m_bound; // the desktop's own name of the bound keys, or that its answer is awaited
    QWidget* m_errorRow;
    KitLabel* m_error;
    KitSwitch* m_menuBar;
    KitLabel* m_noTray; // "当前桌面没有系统托盘。"
    KitButton* m_skip;
    KitButton* m_chooseFolder;
    KitButton* m_done;
};

} // namespace veldmark
