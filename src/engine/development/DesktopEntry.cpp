#include "engine/development/DesktopEntry.h"

#include "engine/core/DevelopmentMetadata.h"
#include "engine/core/Error.h"

#include <QRegularExpression>

namespace veldmark {
namespace {

const QString kSuffix = QStringLiteral(".desktop");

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
    return parse(DevelopmentMetadata::text(path, kSizeLimit), path);
}

DesktopEntry DesktopEntry::parse(const QString& text, const QString& path) {
    DesktopEntry entry;
    entry.path = path;
    entry.id = fileId(path);
    bool inGroup = false;
    for (QStringView line : QStringView(text).split(u'\n')) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(u'#')) {
            continue;
        }
        if (line.startsWith(u'[')) {
            if (inGroup) {
                break; // the next group: only the first one is the entry
            }
            if (line != u"[Desktop Entry]") {
                break;
            }
            inGroup = true;
            continue;
        }
        if (!inGroup) {
            break;
        }
        const qsizetype equals = line.indexOf(u'=');
        if (equals <= 0) {
            continue;
        }
        const QString key = line.left(equals).trimmed().toString();
        if (!key.isEmpty() && !entry.values.contains(key)) {
            entry.values.insert(key, unescape(line.mid(equals + 1).trimmed()));
        }
    }
    if (!inGroup) {
        throw FileError(FileError::ReadCorruptFile, path);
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
