// A desktop entry: the "[Desktop Entry]" group of a "*.desktop" file, the form an application takes on Linux.
// Thread rules: plain value; read() blocks on the file system and may run on any thread.
#pragma once

#include "engine/core/TextRules.h"

#include <QByteArray>
#include <QHash>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <optional>

namespace veldmark {

struct DesktopEntry {
    // The largest entry read: 1 MiB.
    static constexpr qint64 kSizeLimit = 1'048'576;

    // What a session's menu hides entries by: the desktops of XDG_CURRENT_DESKTOP (for OnlyShowIn and
    // NotShowIn) and the absolute folders of PATH a TryExec program is looked up in; an absolute TryExec path
    // is looked up below `systemRoot`.
    struct Session {
        QStringList currentDesktops;
        QStringList pathFolders;
        QString systemRoot = QStringLiteral("/");
        // The session of `environment` (XDG_CURRENT_DESKTOP split at ":", PATH's absolute parts).
        static Session of(const QProcessEnvironment& environment, const QString& systemRoot = QStringLiteral("/"));
    };

    QString path; // the file read (links followed)
    QString id;   // the desktop-file ID
    // The keys of the "[Desktop Entry]" group with their values, escapes decoded; localized keys keep their
    // "[locale]" suffix ("Name[zh_CN]"). Read as GLib's key-file reader reads them: the group written twice is
    // one group, the last line of a key wins, and a key or value that is not UTF-8 is left out on its own.
    QHash<QString, QString> values;

    // Reads the regular file at `path` (at most kSizeLimit bytes), its ID from fileId(path). Throws FileError
    // 260 (missing), 256 (not a regular file), 263 (too large), 259 (GLib refuses the file: a key before the
    // first group, a line that is neither a group, a key nor a comment; or it has no "[Desktop Entry]"
    // group), SystemError otherwise.
    static DesktopEntry read(const QString& path);
    // The same over bytes or text already read; throws FileError 259 naming `path` as read() does.
    static DesktopEntry parse(const QByteArray& bytes, const QString& path);
    static DesktopEntry parse(const QString& text, const QString& path);

    // The desktop-file ID of the entry at `path`: its path below the nearest enclosing "applications" folder,
    // "/" replaced by "-" and ".desktop" dropped ("applications/kde/x.desktop" gives "kde-x"); the file name
    // without ".desktop" when no folder of that name encloses it.
    static QString fileId(const QString& path);

    std::optional<QString> value(const QString& key) const;
    // `key`'s value for the first of `languages` (BCP 47 tags) the entry has, tried as "ll_CC" then "ll";
    // else the plain key's value.
    std::optional<QString> localizedValue(const QString& key,
                                          const QStringList& languages = TextRules::uiLanguages()) const;
    // True when the key holds "true" (or "1"); false for anything else, as GLib's boolean reads it.
    bool boolean(const QString& key) const;

    // Type=Application.
    bool isApplication() const;
    // Neither Hidden nor NoDisplay: an entry the desktop shows (a hidden one still claims its ID).
    bool isShown() const;
    // isShown(), and shown in `session` as its menu decides: a TryExec program that is found and executable,
    // and OnlyShowIn / NotShowIn against the current desktops (the first desktop named in either list
    // decides; with OnlyShowIn and no desktop of it, hidden).
    bool isShown(const Session& session) const;
    // The program Exec runs: its first argument with the quoting undone ("\"/opt/my app/run\" %U" gives
    // "/opt/my app/run"); nullopt when Exec is missing, blank or its quote is not closed.
    std::optional<QString> program() const;
    // The localized Name that is not blank, else the plain Name, else the ID.
    QString name(const QStringList& languages = TextRules::uiLanguages()) const;

    // The locale suffixes tried for `languages`, in order, without repeats ("zh-Hans-CN" gives zh_CN, zh).
    static QStringList localeKeys(const QStringList& languages);
};

} // namespace veldmark
