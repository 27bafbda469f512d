// The launcher's global search over folder sources, and the one text filter every list view shares.
// Thread rules: stateless functions; safe on any thread.
#pragma once

#include "engine/core/CancellationToken.h"
#include "engine/development/DevelopmentInventory.h"
#include "engine/development/InstalledTool.h"
#include "engine/inventory/FileInventory.h"
#include "engine/inventory/InventorySource.h"
#include "engine/shellenv/ShellDiagnostics.h"
#include "engine/shellenv/ShellVariable.h"

#include <QList>
#include <QProcessEnvironment>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>
#include <variant>

namespace veldmark::GlobalSearch {

struct Hit {
    // What a hit points at.
    struct FileTarget {
        QUuid source;
        FileEntry entry;
    };
    struct CollectionTarget {
        QUuid source;
        QString name;
    };
    struct ProjectTarget {
        QUuid source;
        QString path; // relative to the source; "." for the source's own folder
    };
    struct ToolTarget {
        InstalledTool tool;
    };
    struct ShellTarget {
        ShellDiagnostics::Shell shell = ShellDiagnostics::Shell::zsh;
        ShellVariable variable;
    };
    using Target = std::variant<FileTarget, CollectionTarget, ProjectTarget, ToolTarget, ShellTarget>;

    QString id;
    QString title;
    QString detail;
    Target target;
};

struct Results {
    QList<Hit> hits;
    // One display line per source whose search failed.
    QStringList issues;
};

// True when every term of `query` (TextRules::splitTerms) occurs in at least one field (case- and
// diacritic-insensitive); true for a query without terms, false for an empty field list otherwise.
bool matches(const QString& query, const QStringList& fields);

// The hits of one folder source: its matching collections, the files whose relative paths are in `paths`
// (the full-text matches), then its matching project folders. Throws only Cancelled (checked per entry).
QList<Hit> directoryHits(const InventorySource& source, const QString& query, const QSet<QString>& paths,
                         const CancellationToken& token = CancellationToken::none());

// The parts of `directoryHits`, for callers that find the files another way.
// The source's collections whose names match `query`, by code point.
QList<Hit> collectionHits(const InventorySource& source, const QString& query);
// The hit of one of the source's files.
Hit fileHit(const InventorySource& source, const FileEntry& entry);
// The source's project folders whose path (the folder's name for its own folder) matches `query`, by code
// point. The folders are found once per level of the snapshot and kept with its records.
QList<Hit> projectHits(const InventorySource& source, const QString& query);

// The label of a tool's kind in hits: "应用", "Homebrew", "npm 全局包", "pipx" or "工具链".
QString kindLabel(InstalledTool::Kind kind);

// The hit of one installed tool: id "tool:" + kind label + ":" + location, the name over the kind label, the
// version when there is one and the location.
Hit toolHit(const InstalledTool& tool);
// The inventory's tools whose search fields match `query`, in the inventory's order.
QList<Hit> tools(const DevelopmentInventory& inventory, const QString& query);

// The hit of one declaration: id "shell:" + shell + ":" + alias flag + ":" + file + ":" + line, the name over
// the shell, the file and the line.
Hit shellHit(ShellDiagnostics::Shell shell, const ShellVariable& declaration);
// Every variable and alias of the user's zsh, bash and fish start-up files below `home` (each shell's folder as
// `environment` gives it; system files are not read): zsh variables, zsh aliases, then bash, then fish; the
// files that could not be read as issues "path · message", in shell order. Throws only Cancelled (checked
// before each shell), with no partial result.
Results shell(const QString& home, const QProcessEnvironment& environment,
              const CancellationToken& token = CancellationToken::none());

} // namespace veldmark::GlobalSearch
