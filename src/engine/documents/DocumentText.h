// Searchable text of a document in sections, or the reason it has none; the stored JSON form and the
// extension tables that decide which files are documents.
// Thread rules: plain values; the extension sets are built once and read-only.
#pragma once

#include "engine/core/CancellationToken.h"
#include "engine/core/Error.h"
#include "engine/core/FileSystem.h"

#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <sys/stat.h>

namespace veldmark {

// An extraction error that describes the document itself (a name that cannot be opened as one, a file that is
// not a regular file), reported from the extraction child with the text the extraction gave it.
class DocumentReadError : public Error {
public:
    using Error::Error;
};

class DocumentText {
public:
    struct Section {
        QString text;
        std::optional<qint64> page;        // 1-based, PDF sections only
        std::optional<QString> location;   // "幻灯片 3" or a sheet name, Office sections only
        friend bool operator==(const Section&, const Section&) = default;
    };

    static DocumentText searchable(QList<Section> sections);
    static DocumentText unavailable(QString reason);

    DocumentText(const DocumentText& other);
    DocumentText(DocumentText&& other) noexcept;
    DocumentText& operator=(const DocumentText& other);
    DocumentText& operator=(DocumentText&& other) noexcept;
    ~DocumentText();

    bool isSearchable() const { return kind() != Kind::unavailable; }
    // Sections of a searchable value; empty for an unavailable one. Made on each call for a value of one
    // section: bind the list, not a part of it, where a part must outlive the expression.
    QList<Section> sections() const;
    qsizetype sectionCount() const;
    // The reason of an unavailable value; nullopt for a searchable one.
    std::optional<QString> reason() const;

    friend bool operator==(const DocumentText& a, const DocumentText& b);

    // Extension tables (lower case, compared exactly).
    static const QSet<QString>& images();
    static const QSet<QString>& supportedExtensions();

    // Opens the regular file at `components` below `root` for reading, one component at a time, never
    // following a symbolic link below the root. The caller owns the descriptor. Throws FileError 258 (empty
    // list, ".", "..", "/" or NUL in a component), FileError 262 (not a regular file), SystemError (errno of
    // a failed open). No descriptor stays open on failure. Any thread.
    static FileSystem::UniqueFd openFile(const QString& root, const QStringList& components);
    // The two halves of openFile, for callers that open many files of one folder: the checks of the
    // components with the folder holding the last one, opened from `rootFd`; then that file, opened from
    // the folder with `st` filled from its one fstat. Same errors as openFile.
    static FileSystem::UniqueFd openParentFolder(int rootFd, const QStringList& components);
    static FileSystem::UniqueFd openFileIn(int folderFd, const QString& name, struct stat& st);

    // The text of the document at `relativePath` below `root`; nullopt when `extension` (lower case, compared
    // exactly) is not supported. Content problems come back as unavailable(reason). Throws the errors of
    // openFile, SystemError for read errors, OfficeText::Failure, TextRecognition::RecognitionError, the
    // platform errors of the Office child process, and Cancelled. Any thread; blocks.
    // PDFs and images are decoded in the extraction child (ExtractionChild), with its limits; the errors of
    // the child's extraction come back as DocumentReadError or Error with the same text.
    static std::optional<DocumentText> extract(const QString& root, const QString& relativePath,
                                               const QString& extension,
                                               const CancellationToken& token = CancellationToken::none());
    // The same extraction in this process: what the child runs. `onStep` is called after each PDF page.
    static std::optional<DocumentText> extractInProcess(const QString& root, const QString& relativePath,
                                                        const QString& extension,
                                                        const CancellationToken& token = CancellationToken::none(),
                                                        const std::function<void()>& onStep = {});

private:
    // Most documents are one section without a location: that section's text and page are held here, with
    // no list around them. Every other searchable value holds its list; an unavailable one its reason.
    enum class Kind : quint64 { unavailable = 0, single = 1, list = 2 };
    static constexpr quint64 kKindMask = 3;
    static constexpr quint64 kHasPage = 4;
    static constexpr int kPageShift = 3;

    DocumentText() : m_text() {}
    Kind kind() const { return Kind(m_tag & kKindMask); }
    std::optional<qint64> singlePage() const;
    void copyFrom(const DocumentText& other);
    void moveFrom(DocumentText& other) noexcept;
    void destroy() noexcept;

    union {
        QString m_text;            // unavailable: the reason; single: the section's text
        QList<Section> m_sections; // list
    };
    quint64 m_tag = 0; // the kind, then for a single section whether it has a page, and the page
};

// One hit inside a file's document text.
struct DocumentMatch {
    QString excerpt;
    std::optional<qint64> page;
    std::optional<QString> location;
    friend bool operator==(const DocumentMatch&, const DocumentMatch&) = default;
};

class JsonWriter;

QJsonObject toJson(const DocumentText::Section& section);
DocumentText::Section sectionFromJson(const QJsonObject& object);
QJsonObject toJson(const DocumentText& text);
// The text of Json::compact(toJson(text)), written as it goes.
void writeJson(JsonWriter& writer, const DocumentText& text);
// Throws DecodingError ("Invalid number of keys found, expected one." when not exactly one case key).
DocumentText documentTextFromJson(const QJsonObject& object);

} // namespace veldmark
