#include "platform/Workspace.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFileInfo>

namespace veldmark {

namespace {

const QString kService = QStringLiteral("org.freedesktop.FileManager1");
const QString kPath = QStringLiteral("/org/freedesktop/FileManager1");

void openParentFolder(const QString& path) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

} // namespace

Workspace& Workspace::system() {
    static FreedesktopWorkspace* workspace = new FreedesktopWorkspace; // lives as long as the process
    return *workspace;
}

FreedesktopWorkspace::FreedesktopWorkspace(QDBusConnection bus, int timeoutMs)
    : m_bus(std::move(bus)), m_timeoutMs(timeoutMs), m_replies(std::make_unique<QObject>()) {}

FreedesktopWorkspace::~FreedesktopWorkspace() = default;

void FreedesktopWorkspace::reveal(const QStringList& paths) {
    if (paths.isEmpty()) {
        return;
    }
    const QString first = paths.first();
    if (!m_bus.isConnected()) {
        openParentFolder(first);
        return;
    }
    QStringList uris;
    uris.reserve(paths.size());
    for (const QString& path : paths) {
        uris.append(QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded));
    }
    QDBusMessage message = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("ShowItems"));
    message << uris << QString();
    // Asynchronous, so a file manager that is slow to start never freezes the window.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(message, m_timeoutMs), m_replies.get());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [watcher, first] {
        if (watcher->isError()) {
            openParentFolder(first);
        }
        watcher->deleteLater();
    });
}

bool FreedesktopWorkspace::open(const QUrl& url) {
    return QDesktopServices::openUrl(url);
}

} // namespace veldmark
