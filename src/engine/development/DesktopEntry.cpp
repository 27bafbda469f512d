#include "engine/development/DesktopEntry.h"

#include "engine/core/Error.h"
#include "engine/core/FileSystem.h"

#include <QRegularExpression>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include <glib.h>

namespace veldmark {
namespace {

const QString kSuffix = QStringLiteral(".desktop");
constexpr const char* kGroup = "Desktop Entry";

QString unescape(QStringView raw) {
    QString value;
    value.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const QChar c = raw.at(i);
        if (c != u'\\' || i + 1 == raw.size()) {
            value.append(c);
            continue;
        }
        const QChar next = raw.at(i + 1);
        switch (next.unicode()) {
        case u's': value.append(u' '); break;
        case u'n': value.append(u'\n'); break;
        case u't': value.append(u'\t'); break;
        case u'r': value.append(u'\r'); break;
        case u'\\': value.append(u'\\'); break;
        default:
            // Not an escape of single values ("\;" separates list items): kept as written.
            value.append(c);
            value.append(next);
            break;
        }
        ++i;
    }
    return value;
}

bool blank(const QString& text) {
    return text.trimmed().isEmpty();
}

} // namespace

DesktopEntry DesktopEntry::read(const QString& path) {
    return parse(FileSystem::readRegularFile(path, kSizeLimit), path);
}

DesktopEntry DesktopEntry::parse(const QString& text, const QString& path) {
    return parse(text.toUtf8(), path);
}

DesktopEntry DesktopEntry::parse(const QByteArray& bytes, const QString& path) {
    // GLib's own reader, so groups, repeated keys and comments read as the desktop reads them: a group written
    // twice is one group, and the last line of a key wins.
    const std::unique_ptr<GKeyFile, void (*)(GKeyFile*)> file(g_key_file_new(), &g_key_file_free);
    GError* error = nullptr;
    const bool loaded = g_key_file_load_from_data(file.get(), bytes.constData(), gsize(bytes.size()),
                                                  G_KEY_FILE_KEEP_TRANSLATIONS, &error);
    g_clear_error(&error);
    if (!loaded || !g_key_file_has_group(file.get(), kGroup)) {
        throw FileError(FileError::ReadCorruptFile, path);
    }
    DesktopEntry entry;
    entry.path = path;
    entry.id = fileId(path);
    gsize count = 0;
    const std::unique_ptr<gchar*, void (*)(gchar**)> keys(g_key_file_get_keys(file.get(), kGroup, &count, nullptr),
                                                          &g_strfreev);
    for (gsize i = 0; keys && i < count; ++i) {
        gchar* raw = g_key_file_get_value(file.get(), kGroup, keys.get()[i], nullptr);
        if (!raw) {
            continue;
        }
        const QByteArray value(raw);
        g_free(raw);
        const QByteArray key(keys.get()[i]);
        // A key or value that is not UTF-8 is lost on its own, as GLib drops it; the rest of the entry stands.
        if (!g_utf8_validate(key.constData(), key.size(), nullptr) ||
            !g_utf8_validate(value.constData(), value.size(), nullptr)) {
            continue;
        }
        entry.values.insert(QString::fromUtf8(key), unescape(QString::fromUtf8(value).trimmed()));
    }
    return entry;
}

QString DesktopEntry::fileId(const QString& path) {
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    qsizetype start = parts.size() - 1;
    for (qsizetype i = parts.size() - 2; i >= 0; --i) {
        if (parts.at(i) == QStringLiteral("applications")) {
            start = i + 1;
            break;
        }
    }
    QString id = parts.mid(std::max<qsizetype>(start, 0)).join(QLatin1Char('-'));
    if (id.endsWith(kSuffix)) {
        id.chop(kSuffix.size());
    }
    return id;
}

std::optional<QString> DesktopEntry::value(const QString& key) const {
    const auto it = values.constFind(key);
    if (it == values.cend()) {
        return std::nullopt;
    }
    return it.value();
}

QStringList DesktopEntry::localeKeys(const QStringList& languages) {
    static const QRegularExpression separator(QStringLiteral("[-_]"));
    QStringList keys;
    for (const QString& tag : languages) {
        const QStringList parts = tag.split(separator);
        const QString language = parts.value(0).toLower();
        if (language.isEmpty() || language == QStringLiteral("c") || language == QStringLiteral("posix")) {
            continue;
        }
        QString territory;
        for (qsizetype i = 1; i < parts.size(); ++i) {
            if (parts.at(i).size() == 2 || (parts.at(i).size() == 3 && parts.at(i).front().isDigit())) {
                territory = parts.at(i).toUpper();
            }
        }
        for (const QString& key : {territory.isEmpty() ? QString() : language + QLatin1Char('_') + territory, language}) {
            if (!key.isEmpty() && !keys.contains(key)) {
                keys.append(key);
            }
        }
    }
    return keys;
}

std::optional<QString> DesktopEntry::localizedValue(const QString& key, const QStringList& languages) const {
    for (const QString& locale : localeKeys(languages)) {
        if (const std::optional<QString> found = value(key + QLatin1Char('[') + locale + QLatin1Char(']'))) {
            return found;
        }
    }
    return value(key);
}

bool DesktopEntry::boolean(const QString& key) const {
    const std::optional<QString> text = value(key);
    return text && (*text == QStringLiteral("true") || *text == QStringLiteral("1"));
}

bool DesktopEntry::isApplication() const {
    return value(QStringLiteral("Type")) == QStringLiteral("Application");
}

bool DesktopEntry::isShown() const {
    return !boolean(QStringLiteral("Hidden")) && !boolean(QStringLiteral("NoDisplay"));
}

DesktopEntry::Session DesktopEntry::Session::of(const QProcessEnvironment& environment, const QString& systemRoot) {
    Session session;
    session.systemRoot = systemRoot;
    session.currentDesktops =
        environment.value(QStringLiteral("XDG_CURRENT_DESKTOP")).split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString& part : environment.value(QStringLiteral("PATH")).split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        if (part.startsWith(QLatin1Char('/'))) {
            session.pathFolders.append(part);
        }
    }
    return session;
}

bool DesktopEntry::isShown(const Session& session) const {
    if (!isShown()) {
        return false;
    }
    if (const std::optional<QString> tryExec = value(QStringLiteral("TryExec")); tryExec && !tryExec->isEmpty()) {
        const auto executable = [](const QString& file) {
            const QByteArray bytes = FileSystem::encode(file);
            struct stat status {};
            return ::stat(bytes.constData(), &status) == 0 && S_ISREG(status.st_mode) &&
                   ::access(bytes.constData(), X_OK) == 0;
        };
        bool found = false;
        if (tryExec->startsWith(QLatin1Char('/'))) {
            const QString root = session.systemRoot == QStringLiteral("/") ? QString() : session.systemRoot;
            found = executable(root + *tryExec);
        } else if (!tryExec->contains(QLatin1Char('/'))) {
            for (const QString& folder : session.pathFolders) {
                if (executable(folder + QLatin1Char('/') + *tryExec)) {
                    found = true;
                    break;
                }
            }
        }
        if (!found) {
            return false;
        }
    }
    const auto list = [this](const char* key) {
        QStringList items;
        for (const QString& item : value(QLatin1String(key)).value_or(QString()).split(QLatin1Char(';'))) {
            if (!item.isEmpty()) {
                items.append(item);
            }
        }
        return items;
    };
    const std::optional<QString> only = value(QStringLiteral("OnlyShowIn"));
    const QStringList onlyIn = list("OnlyShowIn");
    const QStringList notIn = list("NotShowIn");
    for (const QString& desktop : session.currentDesktops) {
        if (onlyIn.contains(desktop)) {
            return true;
        }
        if (notIn.contains(desktop)) {
            return false;
        }
    }
    return !only.has_value();
}

std::optional<QString> DesktopEntry::program() const {
    const std::optional<QString> exec = value(QStringLiteral("Exec"));
    if (!exec) {
        return std::nullopt;
    }
    const QString text = exec->trimmed();
    if (text.isEmpty()) {
        return std::nullopt;
    }
    if (!text.startsWith(QLatin1Char('"'))) {
        qsizetype end = 0;
        while (end < text.size() && text.at(end) != QLatin1Char(' ') && text.at(end) != QLatin1Char('\t')) {
            ++end;
        }
        return text.left(end);
    }
    // Inside quotes a backslash keeps the next character (", `, $ and \ are written so).
    QString argument;
    for (qsizetype i = 1; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('"')) {
            return argument.isEmpty() ? std::nullopt : std::optional<QString>(argument);
        }
        if (c == QLatin1Char('\\') && i + 1 < text.size()) {
            argument.append(text.at(++i));
        } else {
            argument.append(c);
        }
    }
    return std::nullopt;
}

QString DesktopEntry::name(const QStringList& languages) const {
    const QString key = QStringLiteral("Name");
    for (const QString& locale : localeKeys(languages)) {
        const std::optional<QString> found = value(key + QLatin1Char('[') + locale + QLatin1Char(']'));
        if (found && !blank(*found)) {
            return *found;
        }
    }
    const std::optional<QString> plain = value(key);
    return plain && !blank(*plain) ? *plain : id;
}

} // namespace veldmark
