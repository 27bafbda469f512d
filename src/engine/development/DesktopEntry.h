// A desktop entry: the "[Desktop Entry]" group of a "*.desktop" file, the form an application takes on Linux.
// Thread rules: plain value; read() blocks on the file system and may run on any thread.
#pragma once

#include "engine/core/TextRules.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>

namespace veldmark {

struct DesktopEntry {
    // The largest entry read: 1 MiB.
    static constexpr qint64 kSizeLimit = 1'048'576;

    QString path; // the file read (links followed)
    QString id;   // the desktop-file ID
    // The keys of the "[Desktop Entry]" group with their values, escapes decoded; localized keys keep their
    // "[locale]" suffix ("Name[zh_CN]"). The first line of a key wins.
    QHash<QString, QString> values;

    // Reads the regular file at `path` (at most kSizeLimit bytes, strict UTF-8), its ID from fileId(path).
    // Throws FileError 260 (missing), 256 (not a regular file), 263 (too large), 259 (not UTF-8, or the file
    // does not open with the "[Desktop Entry]" group after blank and comment lines), SystemError otherwise.
    static DesktopEntry read(const QString& path);
    // The same over text already read; throws FileError 259 naming `path` when the group is missing.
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
    // True when the key holds "true" (or "1").
    bool boolean(const QString& key) const;

    // Type=Application.
    bool isApplication() const;
    // Neither Hidden nor NoDisplay: an entry the desktop shows (a hidden one still claims its ID).
    bool isShown() const;
    // The program Exec runs: its first argument with the quoting undone ("\"/opt/my app/run\" %U" gives
    // "/opt/my app/run"); nullopt when Exec is missing, blank or its quote is not closed.
    std::optional<QString> program() const;
    // The localized Name that is not blank, else the plain Name, else the ID.
    QString name(const QStringList& languages = TextRules::uiLanguages()) const;

    // The locale suffixes tried for `languages`, in order, without repeats ("zh-Hans-CN" gives zh_CN, zh).
    static QStringList localeKeys(const QStringList& languages);
};

} // namespace veldmark
