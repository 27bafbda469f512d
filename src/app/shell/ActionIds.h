// The object names of the main window's actions and controls, and its keyboard shortcuts, declared once so
// that menus, tooltips and tests agree.
// Thread rules: constants.
#pragma once

#include <QKeySequence>
#include <QString>

namespace veldmark {

namespace ActionIds {

inline const QString browseFiles = QStringLiteral("browseFiles");
inline const QString backHome = QStringLiteral("backHome");
inline const QString tools = QStringLiteral("tools");
inline const QString globalSearch = QStringLiteral("globalSearch");
inline const QString addFolder = QStringLiteral("addFolder");
inline const QString closeWindow = QStringLiteral("closeWindow");
inline const QString quit = QStringLiteral("quit");
inline const QString launcherSettings = QStringLiteral("launcherSettings");
inline const QString usageGuide = QStringLiteral("usageGuide");
inline const QString toolbar = QStringLiteral("windowToolbar");
inline const QString faces = QStringLiteral("faces");
inline const QString homeFace = QStringLiteral("homeFace");
inline const QString browserFace = QStringLiteral("browserFace");
inline const QString folderChooser = QStringLiteral("folderChooser");
inline const QString dropHighlight = QStringLiteral("dropHighlight");

} // namespace ActionIds

namespace WindowKeys {

inline QKeySequence browseFiles() { return QKeySequence(Qt::CTRL | Qt::Key_2); }
inline QKeySequence backHome() { return QKeySequence(Qt::CTRL | Qt::Key_1); }
inline QKeySequence globalSearch() { return QKeySequence(Qt::CTRL | Qt::Key_K); }
inline QKeySequence addFolder() { return QKeySequence(Qt::CTRL | Qt::Key_O); }
inline QKeySequence closeWindow() { return QKeySequence(Qt::CTRL | Qt::Key_W); }
inline QKeySequence quit() { return QKeySequence(Qt::CTRL | Qt::Key_Q); }
inline QKeySequence launcherSettings() { return QKeySequence(Qt::CTRL | Qt::Key_Comma); }

// A help text with its key in the platform's own writing: "添加扫描目录 (Ctrl+O)".
inline QString withKey(const QString& text, const QKeySequence& key) {
    return text + QStringLiteral(" (") + key.toString(QKeySequence::NativeText) + QLatin1Char(')');
}

} // namespace WindowKeys

} // namespace veldmark
