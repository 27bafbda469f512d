// What a project's Visual Studio Code workspace settings say: the settings files read, the Python interpreter
// they name and the extensions they recommend. Only the project's own ".vscode" folder is read.
// Thread rules: stateless and blocking; run on a background task beside the project inspection.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

namespace veldmark {

struct EditorEvidence {
    QStringList files;                 // ".vscode/settings.json", then ".vscode/extensions.json", when read
    std::optional<QString> python;     // as written; neither tested nor resolved
    QStringList recommendedExtensions; // "publisher.name" entries in file order, duplicates kept

    friend bool operator==(const EditorEvidence&, const EditorEvidence&) = default;

    // The largest settings file read: 1 MiB. A file of exactly this size is accepted.
    static constexpr qint64 kSizeLimit = 1'048'576;

    // Reads ".vscode/settings.json" and ".vscode/extensions.json" of `project`, each opened without following a
    // link and only as a regular file; a missing folder or file is not listed. Throws the errors of
    // FileScanner::canonicalDirectory(project); SystemError for a ".vscode" or settings file that is a link,
    // not a folder or cannot be opened; FileError 262 for a settings file that is no regular file; FileError
    // 259 naming the file when it is over kSizeLimit, not UTF-8 or holds no object at the top; and
    // Json5::SyntaxError naming the file, line and column when it is not JSON5 after its comments are removed.
    static EditorEvidence inspect(const QString& project);

    // `text` without its "//" and "/* */" comments, read one character (grapheme) at a time: a line comment
    // goes up to its line break, which stays; a block comment becomes one space; one without its end is kept
    // as text. Double-quoted strings are skipped, escapes included.
    static QString stripComments(const QString& text);

    // stripComments() and, for each place where text was dropped, the offset in the result at which the
    // kept text goes on and the offset in `text` it came from.
    using Splice = std::pair<qsizetype, qsizetype>;
    static QString stripComments(const QString& text, QList<Splice>& splices);
};

} // namespace veldmark
