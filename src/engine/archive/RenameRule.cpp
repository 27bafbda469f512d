#include "engine/archive/RenameRule.h"

#include "engine/archive/ArchiveJournal.h"
#include "engine/core/Error.h"
#include "engine/core/FileSystem.h"
#include "engine/core/TextRules.h"
#include "engine/inventory/FileAvailability.h"
#include "engine/inventory/FileScanner.h"
#include "engine/inventory/FileTrash.h"

#include <QHash>
#include <QRegularExpression>

#include <cmath>
#include <cstdio>
#include <ctime>

namespace veldmark {
namespace {

constexpr qsizetype kNameBytes = 255;

[[noreturn]] void invalidName() {
    throw FileError(FileError::WriteInvalidFileName, QString());
}

// Position of the last `c` in `text`, or -1.
qsizetype lastIndexOf(QStringView text, char16_t c) {
    for (qsizetype i = text.size() - 1; i >= 0; --i) {
        if (text[i].unicode() == c) {
            return i;
        }
    }
    return -1;
}

bool spaceOrTab(QChar c) {
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

// "yyyy-MM-dd" of the moment in the system's time zone, Gregorian. localtime_r reads the zone the process last
// loaded (planning reloads it once per batch); Qt's local time stats the zone file on every conversion.
QString localDate(const Date& date) {
    const time_t seconds = static_cast<time_t>(std::floor(date.toUnix()));
    struct tm local {};
    if (::localtime_r(&seconds, &local) == nullptr) {
        throw FileError(FileError::ReadUnknown, QString());
    }
    const int year = local.tm_year + 1900;
    if (year < 0 || year > 9999) {
        char text[32];
        const int length =
            std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, local.tm_mon + 1, local.tm_mday);
        return QString::fromLatin1(text, length);
    }
    // Written by hand: formatting through printf was a tenth of a name.
    const auto digit = [](int value) { return QChar(u'0' + value % 10); };
    const int month = local.tm_mon + 1;
    const QChar text[] = {digit(year / 1000),  digit(year / 100), digit(year / 10),
                          digit(year),         QChar(u'-'),       digit(month / 10),
                          digit(month),        QChar(u'-'),       digit(local.tm_mday / 10),
                          digit(local.tm_mday)};
    return QString(text, 10);
}

bool controlOrFormat(char32_t codePoint) {
    if (codePoint < 0x80) {
        return codePoint < 0x20 || codePoint == 0x7F; // ASCII has no format character
    }
    const QChar::Category category = QChar::category(codePoint);
    return category == QChar::Other_Control || category == QChar::Other_Format;
}

// Not blank, not hidden, no "/" or ":", no control or format character.
void checkName(const QString& name) {
    if (name.startsWith(QLatin1Char('.'))) {
        invalidName();
    }
    bool blank = true;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name[i];
        char32_t codePoint = c.unicode();
        if (c.isHighSurrogate() && i + 1 < name.size() && name[i + 1].isLowSurrogate()) {
            codePoint = QChar::surrogateToUcs4(c, name[i + 1]);
            ++i;
        }
        if (c == QLatin1Char('/') || c == QLatin1Char(':') || controlOrFormat(codePoint)) {
            invalidName();
        }
        blank = blank && c.isSpace();
    }
    if (blank) {
        invalidName();
    }
}

// Replaces each match of `runs` by one space. The expression refuses text that is not valid UTF-16, as a
// name holding a kept byte (a lone surrogate) is: then the valid pieces between such bytes are collapsed
// one by one and the bytes stay where they are.
void collapse(QString& base, const QRegularExpression& runs) {
    const auto lone = [&](qsizetype i) {
        const QChar c = base[i];
        return (c.isHighSurrogate() && (i + 1 == base.size() || !base[i + 1].isLowSurrogate())) ||
               (c.isLowSurrogate() && (i == 0 || !base[i - 1].isHighSurrogate()));
    };
    QString result;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= base.size(); ++i) {
        if (i < base.size() && !lone(i)) {
            continue;
        }
        result += base.mid(start, i - start).replace(runs, QStringLiteral(" "));
        if (i < base.size()) {
            result += base[i];
        }
        start = i + 1;
    }
    base = result;
}

// Every run of white space (line breaks included) or underscores becomes one space; spaces and tabs are then
// trimmed from both ends.
void tidyUp(QString& base) {
    static const QRegularExpression runs(QStringLiteral("[\\s_]+"), QRegularExpression::UseUnicodePropertiesOption);
    // The expression changes nothing unless some run is longer than one plain space or holds another
    // character of its class; every such character is white space to QChar, an underscore, or U+180E.
    const auto inClass = [](QChar c) { return c.isSpace() || c == QLatin1Char('_') || c.unicode() == 0x180E; };
    for (qsizetype i = 0; i < base.size(); ++i) {
        if (inClass(base[i]) && (base[i] != QLatin1Char(' ') || (i + 1 < base.size() && inClass(base[i + 1])))) {
            collapse(base, runs);
            break;
        }
    }
    qsizetype start = 0;
    qsizetype end = base.size();
    while (start < end && spaceOrTab(base[start])) {
        ++start;
    }
    while (end > start && spaceOrTab(base[end - 1])) {
        --end;
    }
    if (start > 0 || end < base.size()) {
        base = base.mid(start, end - start);
    }
}

} // namespace

QString RenameRule::destination(const FileEntry& entry, qsizetype index) const {
    const QStringView oldName = QStringView(entry.url).mid(lastIndexOf(entry.url, u'/') + 1);
    const qsizetype dot = lastIndexOf(oldName, u'.');
    const QStringView extension = dot > 0 ? oldName.mid(dot + 1) : QStringView();
    QString base;
    if (keepName) {
        base = (extension.isEmpty() ? oldName : oldName.left(dot)).toString();
    }
    if (!find.isEmpty()) {
        base.replace(find, replacement, Qt::CaseSensitive);
    }
    if (tidy) {
        tidyUp(base);
    }
    QString name;
    name.reserve(prefix.size() + base.size() + suffix.size() + 16);
    if (datePrefix) {
        if (!entry.modifiedAt) {
            throw FileError(FileError::ReadUnknown, QString());
        }
        name += localDate(*entry.modifiedAt);
        name += QLatin1Char(' ');
    }
    name += prefix;
    name += base;
    name += suffix;
    if (numbered) {
        const qsizetype number = index + 1;
        for (qsizetype width = number < 10 ? 2 : number < 100 ? 1 : 0; width > 0; --width) {
            name += QLatin1Char('0');
        }
        name += QString::number(number);
    }
    checkName(name);
    if (!extension.isEmpty()) {
        name += QLatin1Char('.');
        name += extension;
    } else if (const qsizetype last = lastIndexOf(name, u'.'); last > 0 && last + 1 < name.size()) {
        invalidName(); // a rule can neither change nor add an extension
    }
    // A UTF-16 unit never takes more than three bytes, so short names need no encoding to be measured.
    if (name.size() * 3 > kNameBytes && FileSystem::encode(name).size() > kNameBytes) {
        invalidName();
    }
    const qsizetype slash = lastIndexOf(entry.relativePath, u'/');
    if (slash > 0) {
        name.prepend(QStringView(entry.relativePath).left(slash + 1));
    }
    return name;
}

ArchiveBatch ArchiveJournal::previewRename(const QString& root, const QList<FileEntry>& entries,
                                           const RenameRule& rule, const CancellationToken& token) const {
    const QString canonical = FileScanner::canonicalDirectory(root);
    if (rule.datePrefix) {
        ::tzset(); // the zone as it is now, for every date of this batch
    }
    ArchiveBatch batch;
    batch.id = QUuid::createUuid();
    batch.root = canonical;
    batch.items.reserve(entries.size());
    // What stands at each new name, looked up while the file's folder is held; used once the batch is whole.
    QList<std::optional<QString>> targetIssues(entries.size());
    FileScanner::TrashCheck check(canonical);
    for (qsizetype index = 0; index < entries.size(); ++index) {
        token.throwIfCancelled();
        const FileEntry& entry = entries[index];
        ArchiveBatch::Item item;
        item.source = entry.relativePath;
        try {
            item.destination = rule.destination(entry, index);
            if (sameText(item.destination, item.source)) {
                item.selected = false;
                batch.items.append(item);
                continue;
            }
            if (FileAvailabilityRules::inspect(entry.url) != FileAvailability::local) {
                throw ArchiveError(ArchiveError::Kind::changed);
            }
            checkedComponents(item.source);
            // The check holds the file's folder (once per folder of the batch), reached from "/" without
            // following a link; the file is proven and its new name looked up in that very folder.
            const FileScanner::HeldFile held = check.validated(entry);
            item.identity = fingerprint(held.parent.get(), FileSystem::encode(held.name), token);
            const QByteArray newName = FileSystem::encode(item.destination.mid(lastIndexOf(item.destination, u'/') + 1));
            try {
                targetIssues[index] = nameIssue(held.parent.get(), newName);
            } catch (const Error& error) {
                targetIssues[index] = error.message();
            }
        } catch (const Cancelled&) {
            throw;
        } catch (const Error& error) {
            // The computed name is not kept: the item names its file only.
            item.destination = item.source;
            item.selected = false;
            item.state = ArchiveBatch::State::failed;
            item.issue = error.message();
            item.identity.reset();
        }
        batch.items.append(item);
    }
    // Names equal but for letter case would meet on a disk that ignores case, and confuse the user anyway.
    QHash<QString, int> destinations;
    for (const ArchiveBatch::Item& item : std::as_const(batch.items)) {
        if (item.selected) {
            ++destinations[textKey(item.destination).toLower()];
        }
    }
    batch.createdAt = Date::now();
    for (qsizetype index = 0; index < batch.items.size(); ++index) {
        ArchiveBatch::Item& item = batch.items[index];
        if (!item.selected) {
            continue;
        }
        const std::optional<QString> issue = destinations.value(textKey(item.destination).toLower()) > 1
                                                 ? QStringLiteral("批次中目标路径重复")
                                                 : targetIssues[index];
        if (issue) {
            item.selected = false;
            item.state = ArchiveBatch::State::failed;
            item.issue = issue;
        }
    }
    return batch;
}

} // namespace veldmark
