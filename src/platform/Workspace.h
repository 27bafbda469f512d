// The workspace service: opens files and addresses with their default application, starts applications from
// their desktop entries, and shows files selected in the desktop's file manager.
// Thread rules: main thread only; calls return at once and the desktop answers later.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <QUrl>
#include <memory>
#include <optional>

namespace veldmark {

class Workspace {
public:
    virtual ~Workspace() = default;

    // Shows `paths` (absolute paths of files or folders) selected in a file-manager window, all in one request.
    // When no file manager answers, opens the folder that holds the first of them instead. Nothing for an empty
    // list.
    virtual void reveal(const QStringList& paths) = 0;
    // Opens `url`: a file with its default application, or any other address. False when nothing could.
    virtual bool open(const QUrl& url) = 0;
    // Starts the application of the desktop entry `desktopEntry` (a "*.desktop" file) as the desktop would:
    // its Exec line, Terminal and D-Bus activation as the freedesktop rules say (GIO does it; nothing here
    // reads Exec). The reason in the desktop's words when it cannot; nullopt once it started.
    virtual std::optional<QString> launchApplication(const QString& desktopEntry);

    // The workspace of the running program.
    static Workspace& system();
};

// The Linux workspace: reveal is the org.freedesktop.FileManager1 ShowItems call on the session bus; opening goes
// through QDesktopServices (xdg-open and the desktop portal).
class FreedesktopWorkspace final : public Workspace {
public:
    // `bus`: where the file manager is asked; `timeoutMs`: how long its answer may take before the fallback.
    explicit FreedesktopWorkspace(QDBusConnection bus = QDBusConnection::sessionBus(), int timeoutMs = 10000);
    ~FreedesktopWorkspace() override;

    void reveal(const QStringList& paths) override;
    bool open(const QUrl& url) override;

private:
    QDBusConnection m_bus;
    int m_timeoutMs;
    std::unique_ptr<QObject> m_replies; // parent of the pending answers, so none outlives this object
};

} // namespace veldmark
