/*
 * Copies an Office document's bytes into a private temporary folder and turns the archive's XML
 * members into text sections. extract hands over to Extraction::run, which lists the member names
 * and then follows the path for the format; a member that is read goes through one unzip child and
 * one pass of parse. Two budgets, one for unpacked bytes and one for resulting text, are shared by
 * the members of a document. Refusals come out as Failure, and the folder is removed however the
 * call ends.
 */
#include "engine/documents/OfficeText.h"

#include "engine/core/FileSystem.h"
#include "engine/core/Json.h"
#include "engine/core/ProcessRunner.h"
#include "engine/core/TextRules.h"

#include <QDir>
#include <QHash>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>
#include <QUuid>
#include <QXmlStreamReader>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace veldmark {

namespace {

constexpr qint64 kListingLimit = 262144;
// Shared by the members read from one document, so many moderate members stop at the same total as
// one huge one; the name listing has its own limit and is not charged here.
constexpr qint64 kOutputBudget = 16 * 1024 * 1024;
constexpr qint64 kTextBudget = 16 * 1024 * 1024;
constexpr qsizetype kReadChunk = 32768;
constexpr qsizetype kMaxParts = 500;
// Office XML nests a few dozen levels; the reader keeps every open element, so a member of millions of
// unclosed ones would cost gigabytes before it fails.
constexpr int kMaxDepth = 256;
// A member is small and unzip is quick; a child still running after this is stuck, not busy.
constexpr std::chrono::seconds kChildTimeLimit{60};

using Kind = OfficeText::Failure::Kind;

[[noreturn]] void fail(Kind kind) {
    throw OfficeText::Failure(kind);
}

// Collects the text of the few elements that carry it.
struct ElementText {
    // `shared` means that `text` is not the cell's text but an index into the shared strings,
    // which workbook resolves.
    struct Cell {
        QString text;
        bool shared = false;
    };
    QStringList paragraphs;
    QList<Cell> cells;
    QList<std::pair<QString, QString>> sheets; // name, relationship id
    QHash<QString, QString> relations;         // id -> target
    bool invalid = false;
    // Name of the open `t` or `v` element, unset outside one; character data counts only while it
    // is set, so formulas and white space between elements stay out.
    std::optional<QString> capture;
    QString text;
    bool shared = false;

    // Compares the name with its prefix, unlike start and end, which get local names; that is why
    // the relationship id is asked for as "r:id".
    static std::optional<QString> attribute(const QXmlStreamAttributes& attributes, QStringView key) {
        for (const QXmlStreamAttribute& a : attributes)
            if (a.qualifiedName() == key)
                return a.value().toString();
        return std::nullopt;
    }

    // `name` comes without its prefix, so one set of tests serves the three formats: "w:t" in
    // Word, "a:t" in PowerPoint and "t" in Excel arrive as "t".
    void start(QStringView name, const QXmlStreamAttributes& attributes) {
        if (name == u"t" || name == u"v") {
            capture = name.toString();
        } else if (name == u"c") {
            text.clear();
            shared = attribute(attributes, u"t") == QStringLiteral("s");
        } else if (name == u"p" || name == u"si") {
            text.clear();
        } else if (name == u"sheet") {
            const auto sheetName = attribute(attributes, u"name");
            const auto id = attribute(attributes, u"r:id");
            if (sheetName && id)
                sheets.append({*sheetName, *id});
        } else if (name == u"Relationship") {
            const auto id = attribute(attributes, u"Id");
            const auto target = attribute(attributes, u"Target");
            const auto mode = attribute(attributes, u"TargetMode");
            // An absent TargetMode passes, as nullopt differs from "External"; an external target
            // lies outside the archive and cannot name a member.
            if (id && target && mode != QStringLiteral("External"))
                relations.insert(*id, *target);
        }
    }

    void characters(QStringView data) {
        if (capture)
            text.append(data);
    }

    void end(QStringView name) {
        if (capture == name)
            capture.reset();
        if (name == u"p" || name == u"si") {
            // Empty paragraphs are dropped but empty shared strings are kept, because cells refer
            // to those by position: with "A", "" and "B", index 2 must still find "B".
            if (!text.isEmpty() || name == u"si") {
                paragraphs.append(text);
                text.clear();
            }
        } else if (name == u"c") {
            if (!text.isEmpty()) {
                cells.append({text, shared});
                text.clear();
            }
        }
    }
};

// Feeds one member to an ElementText in document order. Malformed, truncated or empty XML leaves
// the reader with an error, and the text gathered so far is then discarded, not returned in part.
ElementText parse(const QByteArray& bytes) {
    ElementText delegate;
    QXmlStreamReader reader(bytes);
    reader.setNamespaceProcessing(true);
    int depth = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD:
            // Entities are refused before any could be expanded, also parameter entities the reader keeps
            // no record of.
            if (!reader.entityDeclarations().isEmpty() || reader.text().contains(u"<!ENTITY"))
                fail(Kind::invalid);
            break;
        case QXmlStreamReader::StartElement:
            if (++depth > kMaxDepth)
                fail(Kind::invalid);
            delegate.start(reader.name(), reader.attributes());
            break;
        case QXmlStreamReader::Characters:
            if (!reader.isCDATA())
                delegate.characters(reader.text());
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            delegate.end(reader.name());
            break;
        default:
            break;
        }
    }
    if (reader.hasError() || delegate.invalid)
        fail(Kind::invalid);
    return delegate;
}

class Extraction {
public:
    Extraction(QString archive, const CancellationToken& token)
        : m_archive(std::move(archive)), m_token(token) {}

    QList<DocumentText::Section> run(const QString& format) {
        const QByteArray listingBytes =
            unzip({QStringLiteral("-Z"), QStringLiteral("-1"), m_archive}, kListingLimit);
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString listing = decoder.decode(listingBytes);
        if (decoder.hasError())
            fail(Kind::invalid);
        static const QRegularExpression lineBreak(
            QStringLiteral("[\\n\\r\\x{0B}\\x{0C}\\x{85}\\x{2028}\\x{2029}]"));
        m_names = listing.split(lineBreak, Qt::SkipEmptyParts);
        // Members are later asked for by name alone, so a name that occurs twice would not say
        // which content is meant.
        if (QSet<QString>(m_names.cbegin(), m_names.cend()).size() != m_names.size())
            fail(Kind::invalid);

        if (format == u"docx")
            return {section(join(xml(QStringLiteral("word/document.xml")).paragraphs), std::nullopt)};
        if (format == u"pptx")
            return presentation();
        if (format == u"xlsx")
            return workbook();
        fail(Kind::invalid);
    }

private:
    static DocumentText::Section section(QString text, std::optional<QString> location) {
        return DocumentText::Section{std::move(text), std::nullopt, std::move(location)};
    }

    // Hands back the child's output only when it exited with code 0. Too much output or time
    // becomes Kind::limit; a signal or a nonzero code, as for a missing member, becomes
    // Kind::invalid.
    QByteArray unzip(const QStringList& arguments, qint64 limit) {
        ProcessRunner::Request request;
        request.program = ProcessRunner::programPath(QStringLiteral("unzip"));
        request.arguments = arguments;
        request.environment = {{QStringLiteral("LC_ALL"), QStringLiteral("C")},
                               {QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")}};
        request.errorStream = ProcessRunner::ErrorStream::discard;
        request.outputLimit = limit;
        request.chunkSize = kReadChunk;
        request.timeLimit = kChildTimeLimit;
        ProcessRunner::Result result = ProcessRunner::run(request, m_token);
        switch (result.ending) {
        case ProcessRunner::Result::Ending::outputLimit:
        case ProcessRunner::Result::Ending::timedOut:
            fail(Kind::limit);
        case ProcessRunner::Result::Ending::exited:
            if (result.exitCode == 0)
                return std::move(result.standardOutput);
            break;
        case ProcessRunner::Result::Ending::signalled:
        case ProcessRunner::Result::Ending::stopped:
            break;
        }
        fail(Kind::invalid);
    }

    // Unpacks and parses one member under what earlier members left of the budget: after 10 MiB,
    // the next has 6 MiB.
    ElementText xml(const QString& member) {
        m_token.throwIfCancelled();
        // "-P" with an empty value: an encrypted member fails instead of asking for a password.
        const QByteArray bytes =
            unzip({QStringLiteral("-p"), QStringLiteral("-P"), QString(), m_archive, member}, m_outputBudget);
        m_outputBudget -= bytes.size();
        return parse(bytes);
    }

    // Orders the matches by TextRules::compare instead of by their place in the archive; this
    // becomes the order of the sections. Callers anchor `pattern` at both ends, so that it tests
    // the full member name.
    QStringList sequence(const QString& pattern) const {
        const QRegularExpression expression(pattern);
        QStringList names;
        for (const QString& name : m_names)
            if (expression.match(name).hasMatch())
                names.append(name);
        std::stable_sort(names.begin(), names.end(),
                         [](const QString& a, const QString& b) { return TextRules::compare(a, b) < 0; });
        return names;
    }

    void spend(const QString& piece) {
        m_token.throwIfCancelled();
        // The extra byte stands for the line break between pieces and gives empty pieces a cost:
        // "图表" is charged 6 + 1 = 7, an empty string 1.
        const qint64 cost = piece.toUtf8().size() + 1;
        if (cost > m_textBudget)
            fail(Kind::limit);
        m_textBudget -= cost;
    }

    QString join(const QStringList& paragraphs) {
        QString text;
        for (const QString& paragraph : paragraphs) {
            spend(paragraph);
            if (!text.isEmpty())
                text.append(QLatin1Char('\n'));
            text.append(paragraph);
        }
        return text;
    }

    QList<DocumentText::Section> presentation() {
        const QStringList slides = sequence(QStringLiteral("^ppt/slides/slide[0-9]+\\.xml$"));
        if (slides.size() > kMaxParts)
            fail(Kind::limit);
        QList<DocumentText::Section> sections;
        for (const QString& slide : slides) {
            const QString file = slide.section(QLatin1Char('/'), -1);
            // Cuts off "slide" (5) and ".xml" (4), which the pattern guarantees: "slide12.xml" has
            // 11 characters, so mid(5, 2) gives "12".
            const QString number = file.mid(5, file.size() - 9);
            sections.append(section(join(xml(slide).paragraphs), QStringLiteral("幻灯片 ") + number));
        }
        return sections;
    }

    // Shared strings come first because cells need them. workbook.xml and its relationships must
    // be readable even when there is no sheet; sharedStrings.xml may be absent, which leaves
    // indexes unresolved.
    QList<DocumentText::Section> workbook() {
        const QStringList sheets = sequence(QStringLiteral("^xl/worksheets/sheet[0-9]+\\.xml$"));
        if (sheets.size() > kMaxParts)
            fail(Kind::limit);
        const QStringList shared = m_names.contains(QStringLiteral("xl/sharedStrings.xml"))
                                       ? xml(QStringLiteral("xl/sharedStrings.xml")).paragraphs
                                       : QStringList();
        const ElementText book = xml(QStringLiteral("xl/workbook.xml"));
        const ElementText relationships = xml(QStringLiteral("xl/_rels/workbook.xml.rels"));
        QHash<QString, QString> sheetNames; // member path -> sheet name
        // Joins two tables through the relationship id: workbook.xml gives name and id, the
        // relationships give id and target. A sheet whose id has no target falls back to its file
        // name below, "sheet3.xml" giving "sheet3".
        for (const auto& [name, id] : book.sheets) {
            const auto target = relationships.relations.constFind(id);
            if (target == relationships.relations.cend())
                continue;
            // A leading slash counts from the archive's root, anything else from xl/:
            // "/xl/worksheets/sheet1.xml" and "worksheets/sheet1.xml" give the same path.
            const QString path =
                target->startsWith(QLatin1Char('/')) ? target->mid(1) : QStringLiteral("xl/") + *target;
            if (!sheetNames.contains(path))
                sheetNames.insert(path, name);
        }
        if (sheets.isEmpty())
            return {};

        static const QRegularExpression decimal(QStringLiteral("^[+-]?[0-9]+$"));
        QList<DocumentText::Section> sections;
        for (const QString& sheet : sheets) {
            const ElementText content = xml(sheet);
            QString text;
            for (const ElementText::Cell& cell : content.cells) {
                QString value = cell.text;
                if (cell.shared && decimal.match(cell.text).hasMatch()) {
                    bool ok = false;
                    const qlonglong index = cell.text.toLongLong(&ok);
                    // An index that overflows, is negative or lies past the table is not fatal;
                    // the cell keeps its digits. With three shared strings, "2" gives the third
                    // and "3" stays "3".
                    if (ok && index >= 0 && index < shared.size())
                        value = shared.at(static_cast<qsizetype>(index));
                }
                // Charged after the lookup, so a long shared string used by a thousand cells costs
                // its full length a thousand times.
                spend(value);
                if (!text.isEmpty())
                    text.append(QLatin1Char('\n'));
                text.append(value);
            }
            const QString file = sheet.section(QLatin1Char('/'), -1);
            sections.append(section(text, sheetNames.value(sheet, file.left(file.size() - 4))));
        }
        return sections;
    }

    QString m_archive;
    const CancellationToken& m_token;
    QStringList m_names;
    qint64 m_outputBudget = kOutputBudget;
    qint64 m_textBudget = kTextBudget;
};

void writeArchive(const QString& path, const QByteArray& bytes) {
    FileSystem::UniqueFd fd(::open(FileSystem::encode(path).constData(),
                                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid())
        throwErrno(errno, path);
    FileSystem::writeAll(fd.get(), bytes, path);
    // Closed by hand because a write error may surface only here; release keeps UniqueFd from
    // closing the same number again.
    if (::close(fd.release()) != 0)
        throwErrno(errno, path);
}

} // namespace

OfficeText::Failure::Failure(Kind kind)
    : Error(kind == Kind::invalid ? QStringLiteral("Office 文件加密、损坏或结构不受支持")
                                  : QStringLiteral("Office 文件超出正文索引处理范围")),
      m_kind(kind) {}

QList<DocumentText::Section> OfficeText::extract(const QByteArray& bytes, const QString& format,
                                                 const CancellationToken& token) {
    token.throwIfCancelled();
    const QString folder = FileSystem::temporaryFolder() + QLatin1Char('/') + Json::uuidText(QUuid::createUuid());
    // mkdir fails when the name already exists, so the folder is new and belongs to this call;
    // mode 0700 closes it to other users.
    if (::mkdir(FileSystem::encode(folder).constData(), 0700) != 0)
        throwErrno(errno, folder);
    // Set up only after mkdir succeeded, so a failed creation removes nothing. It is destroyed
    // after the Extraction below, which still reads the archive.
    struct Cleanup {
        QString folder;
        ~Cleanup() { QDir(folder).removeRecursively(); }
    } cleanup{folder};

    const QString archive = folder + QStringLiteral("/document.zip");
    writeArchive(archive, bytes);
    return Extraction(archive, token).run(format);
}

} // namespace veldmark
