// The engine side of AI file classification: which files are described to the model and how, the batch's
// JSON message, the check of the model's answer, category names, and the same-unchanged-file test.
// Thread rules: pure functions; safe on any thread.
#pragma once

#include "engine/core/Error.h"
#include "engine/inventory/FileInventory.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace veldmark::AIFileClassification {

// The most files sent in one classification request.
constexpr int batchSize = 20;
// The category the model is told to use when the clues are not enough.
QString pending();

// What the model learns about one file.
struct Evidence {
    qint64 id = 0;                  // the file's number within its candidate list, from 1
    QString name;                   // the file name with its extension
    QString type;                   // the extension in lower case; empty when the name has none
    std::optional<QString> excerpt; // at most 240 characters of the document text, white space folded
    friend bool operator==(const Evidence&, const Evidence&) = default;
};

// One file offered for classification.
struct Candidate {
    FileEntry file;
    Evidence evidence;
    qint64 id() const { return evidence.id; }
};

// The model's answer for one file.
struct Suggestion {
    qint64 id = 0; // the file's evidence number
    QString category;
    QString reason;
    friend bool operator==(const Suggestion&, const Suggestion&) = default;
};

// An answer that cannot be used; each sentence asks the user to run the batch again.
class Failure : public Error {
public:
    enum class Kind {
        invalidJSON,       // "DeepSeek 返回的分类结果无法读取，请重试此批。"
        invalidFiles,      // "DeepSeek 返回的文件编号与本批不一致，请重试此批。"
        invalidSuggestion, // "DeepSeek 返回了无效的类别或依据，请重试此批。"
    };
    explicit Failure(Kind kind);
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

// The entries that may be described to the model, in the order given and numbered from 1; a sensitive
// relative path (DeepSeekEvidence::isSensitivePath) takes no number. With `includeExcerpts`, a searchable
// document's first section gives the excerpt: its first 240 characters, split at white space and joined with
// single spaces; none when that leaves nothing.
QList<Candidate> candidates(const QList<FileEntry>& entries, bool includeExcerpts);

// The user message of a classification request: compact JSON {"files":[…],"existingCategories":[…]}, the
// files in batch order ("excerpt" left out when there is none), the categories exactly as given.
QString input(const QList<Evidence>& batch, const QStringList& categories);

// The suggestions of `answer`, a JSON object whose "items" answer every file of `batch` exactly once, ordered
// by id. Throws Failure: invalidJSON (not that shape; an "id" must be a JSON integer, "category" and "reason"
// strings), invalidFiles (the numbers differ from the batch's), invalidSuggestion (a category category()
// refuses, or a reason empty or over 120 characters once trimmed). No partial result.
QList<Suggestion> decode(const QString& answer, const QList<Evidence>& batch);

// `name` trimmed of white space and line ends; nullopt when that is empty, longer than 40 characters, "." or
// "..", or holds a control or format character, a line end, "/", "\" or ":".
std::optional<QString> category(const QString& name);

// Whether two records still denote the same unchanged file: relative path, url, filesystem identity,
// change time, modification time and size all equal (a missing value equals only a missing value).
bool sameFile(const FileEntry& a, const FileEntry& b);

} // namespace veldmark::AIFileClassification
