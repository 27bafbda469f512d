#include "engine/ai/DeepSeekEvidence.h"

#include "engine/core/FileSystem.h"
#include "engine/core/TextRules.h"
#include "engine/development/DevelopmentProject.h"
#include "engine/inventory/InventoryFileFilters.h"
#include "engine/navigation/InventoryDiskAnalysis.h"

#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <limits>
#include <memory>
#include <unicode/ubrk.h>

namespace veldmark {

namespace {

constexpr qsizetype kFileItems = 8;
constexpr qsizetype kFolderItems = 5;
constexpr qsizetype kLargestFiles = 8;
constexpr qsizetype kVersionLines = 20;
constexpr qsizetype kUsageLines = 8;

const QString& separator() {
    static const QString text = QStringLiteral(" · ");
    return text;
}

QString number(qint64 value) {
    return QString::number(value);
}

QString fileName(const QString& path) {
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// One line put together piece by piece, its byte counts and times marked where they stand.
class Line {
public:
    Line() = default;
    explicit Line(const QString& words) : m_text(words) {}
    Line& operator<<(const QString& words) {
        m_text += words;
        return *this;
    }
    Line& bytes(qint64 count) { return figure(DeepSeekEvidence::Figure::Kind::bytes, number(count) + QStringLiteral(" 字节"), count, {}); }
    Line& time(const Date& date) {
        return figure(DeepSeekEvidence::Figure::Kind::time, date.toDateTime().toUTC().toString(Qt::ISODate), 0, date);
    }
    DeepSeekEvidence item(qint64 id, std::optional<FileEntry> file = std::nullopt) const {
        return DeepSeekEvidence{id, m_text, std::move(file), m_figures};
    }

private:
    Line& figure(DeepSeekEvidence::Figure::Kind kind, const QString& written, qint64 count, const Date& date) {
        m_figures.append(DeepSeekEvidence::Figure{kind, m_text.size(), written.size(), count, date});
        m_text += written;
        return *this;
    }

    QString m_text;
    QList<DeepSeekEvidence::Figure> m_figures;
};

QList<DeepSeekEvidence> numberedFromOne(const QList<Line>& lines) {
    QList<DeepSeekEvidence> out;
    for (const Line& line : lines) {
        out.append(line.item(out.size() + 1));
    }
    return out;
}

// The query of a search text: its kept tokens without duplicates in code-point order, else the trimmed text.
QString searchQuery(const QString& keywords, const DeepSeekEvidence::Tokenizer& tokenizer) {
    static const QSet<QString> stopWords{
        QStringLiteral("帮我"), QStringLiteral("查找"), QStringLiteral("找到"), QStringLiteral("搜索"),
        QStringLiteral("看看"), QStringLiteral("一下"), QStringLiteral("哪些"), QStringLiteral("哪个"),
        QStringLiteral("哪份"), QStringLiteral("文件"), QStringLiteral("最近"), QStringLiteral("修改"),
        QStringLiteral("对比"), QStringLiteral("请问"), QStringLiteral("find"), QStringLiteral("show"),
        QStringLiteral("files"), QStringLiteral("the")};
    QStringList kept;
    for (const QString& token : tokenizer(keywords)) {
        if (TextRules::graphemeCount(token) >= 2 && !stopWords.contains(token.toLower()) && !kept.contains(token)) {
            kept.append(token);
        }
    }
    if (kept.isEmpty()) {
        return keywords.trimmed();
    }
    std::sort(kept.begin(), kept.end(),
              [](const QString& a, const QString& b) { return TextRules::compareScalars(a, b) < 0; });
    return kept.join(QLatin1Char(' '));
}

bool asksForRecentFiles(const QString& keywords) {
    for (const QString& word : {QStringLiteral("最近"), QStringLiteral("最新"), QStringLiteral("recent"),
                                QStringLiteral("latest")}) {
        if (TextRules::contains(keywords, word)) {
            return true;
        }
    }
    return false;
}

// The score of one entry: 3 per term in its path, else 1 per term in some section. Each field is folded at
// most once, and the sections only when a term is missing from the path.
int score(const FileEntry& entry, const QStringList& termKeys) {
    const QString pathKey = TextRules::containmentKey(entry.relativePath);
    std::optional<QStringList> sectionKeys;
    int total = 0;
    for (const QString& term : termKeys) {
        if (pathKey.contains(term)) {
            total += 3;
            continue;
        }
        if (!entry.document || !entry.document->isSearchable()) {
            continue;
        }
        if (!sectionKeys) {
            sectionKeys.emplace();
            for (const DocumentText::Section& section : entry.document->sections()) {
                sectionKeys->append(TextRules::containmentKey(section.text));
            }
        }
        if (std::any_of(sectionKeys->cbegin(), sectionKeys->cend(),
                        [&term](const QString& key) { return key.contains(term); })) {
            total += 1;
        }
    }
    return total;
}

Line fileLine(const FileEntry& entry, const QString& query, bool includeExcerpts) {
    Line line(entry.relativePath);
    if (entry.size) {
        line << separator();
        line.bytes(*entry.size);
    }
    if (entry.modifiedAt) {
        line << separator();
        line.time(*entry.modifiedAt);
    }
    if (includeExcerpts) {
        if (const std::optional<DocumentMatch> match = entry.documentMatch(query)) {
            const QString place = match->location ? *match->location
                                  : match->page   ? QStringLiteral("第 %1 页").arg(*match->page)
                                                  : QStringLiteral("正文");
            line << separator() << place + QLatin1Char(' ') + match->excerpt;
        }
    }
    return line;
}

} // namespace

QString DeepSeekEvidence::labeledText() const {
    return QLatin1Char('[') + number(id) + QStringLiteral("] ") + text;
}

DeepSeekEvidence DeepSeekEvidence::numbered(qint64 newID) const {
    DeepSeekEvidence copy = *this;
    copy.id = newID;
    return copy;
}

QStringList DeepSeekEvidence::wordTokens(const QString& text) {
    QStringList tokens;
    if (text.isEmpty() || text.size() > std::numeric_limits<int32_t>::max()) {
        return tokens;
    }
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<UBreakIterator, decltype(&ubrk_close)> words(
        ubrk_open(UBRK_WORD, TextRules::localeName().toUtf8().constData(),
                  reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()), &status),
        &ubrk_close);
    if (U_FAILURE(status)) {
        return TextRules::splitWhitespace(text);
    }
    int32_t start = ubrk_first(words.get());
    for (int32_t end = ubrk_next(words.get()); end != UBRK_DONE; start = end, end = ubrk_next(words.get())) {
        if (ubrk_getRuleStatus(words.get()) >= UBRK_WORD_NONE_LIMIT) {
            tokens.append(text.mid(start, end - start));
        }
    }
    return tokens;
}

QList<DeepSeekEvidence> DeepSeekEvidence::files(const FileInventory& inventory, const QString& keywords,
                                                bool includeExcerpts, const CancellationToken& token,
                                                const Tokenizer& tokenizer) {
    const QString query = searchQuery(keywords, tokenizer);
    QStringList termKeys;
    for (const QString& term : TextRules::splitWhitespace(query)) {
        termKeys.append(TextRules::containmentKey(term));
    }
    if (termKeys.isEmpty()) {
        return {};
    }
    // A term that folds to nothing is contained nowhere.
    termKeys.removeAll(QString());

    struct Candidate {
        const FileEntry* entry;
        int score;
    };
    std::vector<Candidate> candidates;
    const FileInventory::Entries entries = inventory.entries();
    for (const FileEntry& entry : entries) {
        token.throwIfCancelled();
        if (isSensitivePath(entry.relativePath)) {
            continue;
        }
        if (const int total = score(entry, termKeys); total > 0) {
            candidates.push_back(Candidate{&entry, total});
        }
    }

    const bool recent = asksForRecentFiles(keywords);
    const auto before = [recent](const Candidate& a, const Candidate& b) {
        if (a.score != b.score) {
            return a.score > b.score;
        }
        const std::optional<Date>& dateA = a.entry->modifiedAt;
        const std::optional<Date>& dateB = b.entry->modifiedAt;
        if (recent && dateA != dateB) {
            return !dateB || (dateA && *dateA > *dateB); // a missing date is the most distant past
        }
        return TextRules::compareScalars(a.entry->relativePath, b.entry->relativePath) < 0;
    };
    const auto kept = candidates.begin() + std::min<qsizetype>(kFileItems, qsizetype(candidates.size()));
    std::partial_sort(candidates.begin(), kept, candidates.end(), before);

    QList<DeepSeekEvidence> out;
    for (auto it = candidates.begin(); it != kept; ++it) {
        out.append(fileLine(*it->entry, query, includeExcerpts).item(out.size() + 1, *it->entry));
    }
    return out;
}

QList<DeepSeekEvidence> DeepSeekEvidence::disk(const FileInventory& inventory, const CancellationToken& token) {
    const InventoryDiskAnalysis analysis(inventory, 0, token);
    const FileInventory::Entries entries = inventory.entries();
    Line summary;
    if (const auto levels = inventory.loadedDirectories()) {
        summary << QStringLiteral("已加载的 %1 个目录层级，未打开的子目录未计入。 ").arg(levels->size());
    }
    summary << QStringLiteral("%1 项已扫描文件，逻辑大小 ").arg(entries.size());
    summary.bytes(analysis.logicalBytes) << QStringLiteral("，已核实分配空间 ");
    summary.bytes(analysis.allocatedBytes) << QStringLiteral("，%1 项缺少占用数据，").arg(analysis.unknownAllocations);
    summary << QStringLiteral("%1 项未能读取。").arg(inventory.issues.size());

    QList<DeepSeekEvidence> out{summary.item(1)};
    qsizetype folders = 0;
    for (const InventoryDiskAnalysis::Directory& folder : analysis.directories) {
        if (folders == kFolderItems) {
            break;
        }
        if (isSensitivePath(folder.path)) {
            continue;
        }
        const QString name = folder.path.isEmpty() ? QStringLiteral("根目录直属文件") : folder.path;
        Line line(name + separator() + number(folder.count) + QStringLiteral(" 项") + separator());
        line.bytes(folder.logicalBytes);
        out.append(line.item(out.size() + 1));
        ++folders;
    }

    QList<qsizetype> positions;
    qsizetype position = 0;
    for (const FileEntry& entry : entries) {
        token.throwIfCancelled();
        if (entry.size && *entry.size >= 1 && !isSensitivePath(entry.relativePath)) {
            positions.append(position);
        }
        ++position;
    }
    InventoryFileFilters largest;
    largest.sort = InventoryFileFilters::Sort::largest;
    const QList<qsizetype> ordered = largest.apply(entries, positions, Date::now(), token);
    for (qsizetype i = 0; i < std::min(kLargestFiles, ordered.size()); ++i) {
        const FileEntry& entry = entries.at(ordered.at(i));
        Line line(entry.relativePath + separator());
        line.bytes(*entry.size);
        out.append(line.item(out.size() + 1, entry));
    }
    return out;
}

QList<DeepSeekEvidence> DeepSeekEvidence::project(const QString& folder, const CancellationToken& token) {
    const DevelopmentProject project = DevelopmentProject::inspect(folder, true, token);
    static const QRegularExpression versionLike(QStringLiteral("\\A[0-9vVxX.*~^<>=,| +_-]{1,60}\\z"));
    const auto names = [](const QStringList& paths) {
        QStringList out;
        for (const QString& path : paths) {
            out.append(fileName(path));
        }
        return out.join(QStringLiteral("、"));
    };

    QList<Line> lines;
    if (project.languages.isEmpty()) {
        lines.append(Line(QStringLiteral("未识别到语言清单")));
    } else {
        QStringList languages;
        for (const DevelopmentLanguage& language : project.languages) {
            languages.append(language.name);
        }
        lines.append(Line(QStringLiteral("语言 ") + languages.join(QStringLiteral("、"))));
    }
    if (!project.manifests.isEmpty()) {
        lines.append(Line(QStringLiteral("项目清单 ") + names(project.manifests)));
    }
    if (!project.locks.isEmpty()) {
        lines.append(Line(QStringLiteral("锁文件 ") + names(project.locks)));
    }
    for (const ProjectVersion& version : project.versions.mid(0, kVersionLines)) {
        if (versionLike.match(version.value).hasMatch()) {
            lines.append(Line(version.name + QStringLiteral(" 声明 ") + version.value + separator() +
                              fileName(version.evidence)));
        }
    }
    for (const ProjectUsage& usage : project.usage.mid(0, kUsageLines)) {
        Line line(fileName(usage.directory) + QStringLiteral(" 已核实分配空间 "));
        line.bytes(usage.allocatedBytes);
        lines.append(line);
    }
    if (!project.interpreters.isEmpty()) {
        lines.append(Line(QStringLiteral("已识别 %1 个解释器路径，实际终端命中仍需验证。").arg(project.interpreters.size())));
    }
    return numberedFromOne(lines);
}

std::optional<DeepSeekEvidence> DeepSeekEvidence::selectedFile(const FileEntry& entry) {
    if (!canShare(entry)) {
        return std::nullopt;
    }
    return Line(entry.relativePath).item(1, entry);
}

bool DeepSeekEvidence::isSensitivePath(const QString& path) {
    static const QStringList words{QStringLiteral("credential"), QStringLiteral("secret"), QStringLiteral("password"),
                                   QStringLiteral("id_rsa"), QStringLiteral("id_ed25519")};
    static const QStringList extensions{QStringLiteral("pem"), QStringLiteral("key"), QStringLiteral("p12"),
                                        QStringLiteral("pfx"), QStringLiteral("env")};
    for (const QString& part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        const QString component = part.toLower();
        if (component.startsWith(QLatin1Char('.')))
            return true;
        for (const QString& word : words) {
            if (component.contains(word))
                return true;
        }
        if (extensions.contains(FileSystem::lowerExtension(component)))
            return true;
    }
    return false;
}

bool DeepSeekEvidence::canShare(const FileEntry& entry) {
    return !isSensitivePath(entry.relativePath);
}

} // namespace veldmark
