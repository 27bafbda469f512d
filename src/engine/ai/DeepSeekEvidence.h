// Local evidence for the assistant: numbered lines of Chinese text about the current folder's files, its disk
// usage, a project or one chosen file, and the one rule that decides which paths never leave the machine.
// Thread rules: the builders read only their arguments (project() inspects its folder) and may run on any
// thread; run them off the main thread.
#pragma once

#include "engine/core/CancellationToken.h"
#include "engine/core/Date.h"
#include "engine/inventory/FileInventory.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace veldmark {

struct DeepSeekEvidence {
    // A byte count or a time inside `text`, written there plainly ("48213 字节", "2024-05-01T08:30:00Z") for the
    // service; the window writes the same span in the local way.
    struct Figure {
        enum class Kind { bytes, time };
        Kind kind = Kind::bytes;
        qsizetype start = 0;  // where the span starts in `text`
        qsizetype length = 0; // its length
        qint64 bytes = 0;     // for bytes
        Date time;            // for a time
        bool operator==(const Figure&) const = default;
    };

    qint64 id = 0;                 // builders number their items from 1 in list order
    QString text;                  // the line as sent
    std::optional<FileEntry> file; // the file the item is about, when it is about one
    QList<Figure> figures;         // the byte counts and times in `text`, in order

    // "[" + id + "] " + text: the form in the question.
    QString labeledText() const;
    // A copy with another number.
    DeepSeekEvidence numbered(qint64 newID) const;

    // Splits a search text into word tokens.
    using Tokenizer = std::function<QStringList(const QString& text)>;
    // The words of `text` by ICU's word break rules (Chinese by its dictionary), punctuation and spaces left
    // out.
    static QStringList wordTokens(const QString& text);

    // At most 8 items, one per matching file, best first. The search terms are the tokens of `keywords` of
    // at least 2 characters that are no stop word ("帮我", "文件", "find", …), without duplicates, in code-point
    // order; with none kept, the trimmed text is the one query. A term in the relative path scores 3, else
    // one in a searchable document section 1. Equal scores: the newest first when the text asks for recent
    // files ("最近", "最新", "recent", "latest"), then by relative path. Sensitive paths are skipped. Each line:
    // path · size " 字节" · UTC time · with `includeExcerpts` the document's excerpt behind its place label; the
    // size and the time are figures.
    // Throws Cancelled (tested before every entry).
    static QList<DeepSeekEvidence> files(const FileInventory& inventory, const QString& keywords,
                                         bool includeExcerpts,
                                         const CancellationToken& token = CancellationToken::none(),
                                         const Tokenizer& tokenizer = wordTokens);
    // One summary item (levels loaded, files, logical and verified allocated bytes, entries without
    // allocation data, unreadable items), at most 5 first-level folders by size and at most 8 of the
    // largest non-empty files, sensitive paths left out; each byte count a figure. Throws Cancelled.
    static QList<DeepSeekEvidence> disk(const FileInventory& inventory,
                                        const CancellationToken& token = CancellationToken::none());
    // The facts of the project at `folder`, inspected with its dependency folders measured: languages,
    // manifests, lock files, up to 20 declared versions whose value looks like a version, up to 8 measured
    // folders (their byte counts figures) and the number of interpreters. Throws the errors of
    // DevelopmentProject::inspect.
    static QList<DeepSeekEvidence> project(const QString& folder,
                                           const CancellationToken& token = CancellationToken::none());
    // One item with the entry's relative path; nullopt when that path is sensitive.
    static std::optional<DeepSeekEvidence> selectedFile(const FileEntry& entry);

    // Whether a path must never be sent: some component, lower-cased, is hidden, contains "credential",
    // "secret", "password", "id_rsa" or "id_ed25519", or has the extension pem, key, p12, pfx or env.
    // An empty path is not sensitive.
    static bool isSensitivePath(const QString& path);
    // Whether a file may be handed to the assistant: its relative path is not sensitive.
    static bool canShare(const FileEntry& entry);
};

} // namespace veldmark
