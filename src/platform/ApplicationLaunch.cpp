// GIO first: its headers name members "signals", which Qt's headers define as a keyword.
#include <gio/gdesktopappinfo.h>

#include "platform/Workspace.h"

#include <QFile>

namespace veldmark {

// Returns nothing when GIO reports a successful launch, otherwise a message to show the user. A
// null info means the desktop entry could not be loaded, so there is nothing to release on that
// path.
std::optional<QString> Workspace::launchApplication(const QString& desktopEntry) {
    const QByteArray path = QFile::encodeName(desktopEntry);
    GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(path.constData());
    if (!info) {
        return QStringLiteral("无法读取应用的桌面项：%1").arg(desktopEntry);
    }
    GError* error = nullptr;
    const gboolean started = g_app_info_launch(G_APP_INFO(info), nullptr, nullptr, &error);
    g_object_unref(info);
    if (started) {
        return std::nullopt;
    }
    // GIO's own message is preferred; the fixed text covers a failure without one.
    const QString reason = error && error->message ? QString::fromUtf8(error->message)
                                                    : QStringLiteral("应用未能启动。");
    if (error) {
        g_error_free(error);
    }
    return reason;
}

} // namespace veldmark
