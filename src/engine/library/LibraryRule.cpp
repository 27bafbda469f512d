// The rule half of the library: chips, the resolver over folder sources and the phrase parser.
#include "engine/core/FileSystem.h"
#include "engine/library/Library.h"

#include "engine/core/TextRules.h"
#include "engine/inventory/FileScanner.h"

#include <QRegularExpression>
#include <cmath>

namespace veldmark {

namespace {

using Filters = InventoryFileFilters;

struct TimePhrase {
    const char16_t* phrase;
    Filters::Modified window;
};

// Table order decides, not the position in the text. "最近30天" stands before "近30天", which it contains,
// so that no stray "最" is left behind as a query.
constexpr TimePhrase kTimePhrases[] = {
    {u"上个月", Filters::Modified::lastMonth}, {u"上月", Filters::Modified::lastMonth},
    {u"这个月", Filters::Modified::thisMonth}, {u"本月", Filters::Modified::thisMonth},
    {u"今天", Filters::Modified::today},       {u"最近一周", Filters::Modified::week},
    {u"近一周", Filters::Modified::week},      {u"最近7天", Filters::Modified::week},
    {u"近7天", Filters::Modified::week},       {u"近 7 天", Filters::Modified::week},
    {u"最近一个月", Filters::Modified::month}, {u"最近30天", Filters::Modified::month},
    {u"最近 30 天", Filters::Modified::month}, {u"近30天", Filters::Modified::month},
    {u"一年前", Filters::Modified::older},
};

struct KindWord {
    const char16_t* word;
    Filters::Kind kind;
};

// The first entry found wins and only that word is removed: "PDF文档" matches "文档" first, so the
// kind is document and "PDF" stays behind as the query.
constexpr KindWord kKindWords[] = {
    {u"图片", Filters::Kind::image},       {u"视频", Filters::Kind::video},
    {u"表格", Filters::Kind::sheet},       {u"演示文稿", Filters::Kind::slides},
    {u"安装包", Filters::Kind::installer}, {u"文档", Filters::Kind::document},
    {u"PDF", Filters::Kind::pdf},          {u"Excel", Filters::Kind::sheet},
    {u"PPT", Filters::Kind::slides},       {u"照片", Filters::Kind::image},
};

// Longer fillers stand before the ones they contain. If "的" ran first, "里的" would leave a stray
// "里" in the query.
constexpr const char16_t* kFillers[] = {u"帮我找",   u"查找",   u"找",     u"里面的", u"里的",
                                        u"修改过的", u"改过的", u"修改的", u"所有",   u"的"};

} // namespace

// The chips come in a fixed order, and neither `source` nor the sort order gets one. For
// `directParent` and `filters.directory`, a set but empty text means the root, which is why they
// are tested for presence first and emptiness second.
QStringList LibraryRule::labels() const {
    QStringList chips;
    for (const QString& text : {query, type.toUpper(), location, project}) {
        if (!text.isEmpty()) {
            chips.append(text);
        }
    }
    if (filters.kind != Filters::Kind::any) {
        chips.append(Filters::rawValue(filters.kind));
    }
    if (filters.largerThan) {
        chips.append(QStringLiteral("> ") + formattedByteCount(*filters.largerThan));
    }
    if (filters.size != Filters::Size::any) {
        chips.append(Filters::rawValue(filters.size));
    }
    if (filters.modified != Filters::Modified::any) {
        chips.append(Filters::rawValue(filters.modified));
    }
    if (directParent) {
        chips.append(directParent->isEmpty() ? QStringLiteral("根目录本层")
                                             : *directParent + QStringLiteral(" · 仅本层"));
    }
    if (filters.directory) {
        chips.append(filters.directory->isEmpty() ? QStringLiteral("根目录文件") : *filters.directory);
    }
    return chips;
}

QList<LibraryReference> LibraryRule::resolve(const QList<InventorySource>& sources, Date now,
                                             const CancellationToken& token) const {
    return resolve(sources, now, QTimeZone::systemTimeZone(), token);
}

// Works in two passes: it gathers the matching records source by source, then lets `filters`
// narrow and order them together. The filters handle bare records, so `sourceOfUrl` remembers
// which source each one came from and the last loop uses it to build the references.
QList<LibraryReference> LibraryRule::resolve(const QList<InventorySource>& sources, Date now,
                                             const QTimeZone& zone, const CancellationToken& token) const {
    QHash<QString, QUuid> sourceOfUrl;
    QList<FileEntry> collected;
    // The trailing slash keeps the match to whole folder names: location "docs" accepts
    // "docs/a/b.txt" but not "docs2/b.txt".
    const QString locationPrefix = location + QLatin1Char('/');
    const QString projectPrefix = project + QLatin1Char('/');
    // A project of "." stands for the whole source, like an empty one, so no prefix is required.
    const bool wholeProject = project.isEmpty() || project == QStringLiteral(".");
    for (const InventorySource& candidate : sources) {
        if (source && *source != candidate.id) {
            continue;
        }
        token.throwIfCancelled();
        if (!candidate.snapshot) {
            continue;
        }
        for (const FileEntry& entry : candidate.snapshot->search(query)) {
            token.throwIfCancelled();
            // Only the immediate parent counts here, unlike the prefix tests below, which accept
            // records at any depth.
            if (directParent && FileSystem::parentPath(entry.relativePath) != *directParent) {
                continue;
            }
            // `type` is compared exactly with the lower-case extension, so it has to be stored in
            // lower case; `labels` raises it for display only.
            if (!type.isEmpty() && FileSystem::lowerExtension(entry.url) != type) {
                continue;
            }
            if (!location.isEmpty() && !entry.relativePath.startsWith(locationPrefix)) {
                continue;
            }
            if (!wholeProject && !entry.relativePath.startsWith(projectPrefix)) {
                continue;
            }
            // When sources overlap, the first one in order keeps the file. The test comes after
            // the others so that a record refused under one source can still be taken from a later
            // one, where its relative path differs.
            if (sourceOfUrl.contains(entry.url)) {
                continue;
            }
            sourceOfUrl.insert(entry.url, candidate.id);
            collected.append(entry);
        }
    }

    QList<LibraryReference> references;
    const QList<FileEntry> ordered = filters.apply(collected, now, zone, token);
    references.reserve(ordered.size());
    for (const FileEntry& entry : ordered) {
        const auto it = sourceOfUrl.constFind(entry.url);
        if (it != sourceOfUrl.constEnd()) {
            references.append(LibraryReference{it.value(), entry.relativePath});
        }
    }
    return references;
}

// Each step removes the phrase it recognises, and what remains becomes the query. A later step
// overrides the sort of an earlier one. "最近30天超过1.5GB的视频" gives the month window, then a threshold
// of 1500000000 bytes sorted by largest, then the video kind; the leftover "的" is a filler, so the
// query is empty.
LibraryRule LibraryRule::parse(const QString& typed) {
    LibraryRule rule;
    const QString trimmed = typed.trimmed();
    QString text = trimmed;

    for (const TimePhrase& entry : kTimePhrases) {
        const QString phrase = QString::fromUtf16(entry.phrase);
        if (text.contains(phrase)) {
            rule.filters.modified = entry.window;
            rule.filters.sort = Filters::Sort::newest;
            text.remove(phrase);
            break;
        }
    }

    // Units are decimal, and only MB and GB are recognised. The Unicode option lets `\s` accept a
    // full-width space, while the digits stay ASCII.
    static const QRegularExpression threshold(
        QStringLiteral("(?:超过|大于|>)\\s*([0-9]+(?:\\.[0-9]+)?)\\s*([MGmg])[bB]"),
        QRegularExpression::UseUnicodePropertiesOption);
    if (const QRegularExpressionMatch match = threshold.match(text); match.hasMatch()) {
        const double number = match.captured(1).toDouble();
        const double factor = match.captured(2).toLower() == QStringLiteral("g") ? 1e9 : 1e6;
        const double bytes = number * factor;
        // The bound is 2^63, the first value too large for qint64; converting it or anything above
        // would be undefined. A number that fails the test sets no threshold, and its phrase stays
        // in the text as search words.
        if (std::isfinite(bytes) && bytes < 9223372036854775808.0) {
            rule.filters.largerThan = qint64(bytes);
            rule.filters.sort = Filters::Sort::largest;
            text.remove(match.capturedStart(), match.capturedLength());
        }
    }

    if (text.contains(QStringLiteral("大文件"))) {
        rule.filters.size = Filters::Size::large;
        rule.filters.sort = Filters::Sort::largest;
        text.remove(QStringLiteral("大文件"));
    }

    // This runs after the size steps, so "大文件 最近修改" keeps the large-size filter but sorts by
    // newest.
    if (text.contains(QStringLiteral("最近修改")) || text.contains(QStringLiteral("最新修改"))) {
        text.remove(QStringLiteral("最近修改"));
        text.remove(QStringLiteral("最新修改"));
        rule.filters.sort = Filters::Sort::newest;
    }

    for (const KindWord& entry : kKindWords) {
        const QString word = QString::fromUtf16(entry.word);
        // Case alone is ignored here: a full-width "ＰＤＦ" typed in a Chinese input mode stays search text.
        if (text.contains(word, Qt::CaseInsensitive)) {
            rule.filters.kind = entry.kind;
            text.remove(word, Qt::CaseInsensitive);
            break;
        }
    }

    // Fillers are dropped only once something was recognised; otherwise a plain search such as
    // "我的文件" would lose its "的". Each becomes a space so that the words around it do not run
    // together.
    if (rule.filters.hasConstraints() || rule.filters.sort != Filters::Sort::path) {
        for (const char16_t* filler : kFillers) {
            text.replace(QString::fromUtf16(filler), QStringLiteral(" "));
        }
        text = TextRules::splitWhitespace(text).join(QLatin1Char(' '));
        // A bare "文件" left over names no particular file: "今天修改的文件" shrinks to it, and keeping it
        // would limit the results to records matching that word.
        if (text == QStringLiteral("文件")) {
            text.clear();
        }
        rule.query = text;
    } else {
        rule.query = trimmed;
    }
    return rule;
}

} // namespace veldmark
