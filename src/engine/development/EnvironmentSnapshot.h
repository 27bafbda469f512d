// A small, portable record of what is installed on a machine (applications, packages, runtimes and which
// shell start-up files exist), its exported JSON form, and the comparison of two such records.
// Thread rules: plain values. capture() blocks and runs on a background task; reading, encoding and
// comparing are bounded and may run on the main thread. Nothing here keeps state or writes files.
#pragma once

#include "engine/core/CancellationToken.h"
#include "engine/development/DevelopmentInventory.h"
#include "engine/development/InstalledTool.h"
#include "engine/inventory/FileInventory.h"
#include "engine/shellenv/ShellDiagnostics.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <utility>

namespace veldmark {

struct EnvironmentSnapshot {
    struct Item {
        QString kind;                   // an InstalledTool kind's raw value, or kStartupFileKind
        QString name;                   // package name, tool name, or the start-up file's name
        std::optional<QString> version; // never set for start-up files
        QString channel;                // origin, else language, else empty; a start-up file's shell

        // All four fields canonically equal (NFC); an absent version differs from an empty one.
        friend bool operator==(const Item& a, const Item& b);
        // [kind, channel, name]: items that share it are one tool in its versions.
        QStringList identityKey() const;
    };

    struct Difference {
        // Raw values are the display texts, in this order.
        enum class Status { missing, different, added };

        Item item;            // this machine's first item with the key, else the baseline's
        Status status = Status::missing;
        QStringList previous; // the baseline's versions ("未知" for none), unique, in text order
        QStringList current;  // this machine's, likewise

        QStringList id() const { return item.identityKey(); }
        static QString rawValue(Status status);
        friend bool operator==(const Difference&, const Difference&) = default;
    };

    using StartupFile = std::pair<ShellDiagnostics::Shell, QString>; // shell, file name
    struct Captured;
    // How capture() looks at one start-up file: lstat(2) of the path, answering 0 or the errno.
    using Examine = std::function<int(const QString& path, struct stat& status)>;

    static inline const QString kStartupFileKind = QStringLiteral("配置文件");
    static inline const QString kUnknownVersion = QStringLiteral("未知");
    static inline const QString kUnsupportedFormat = QStringLiteral("此环境清单的格式版本不受支持。");
    // The largest file read: 16 MiB. A file of exactly this size is parsed.
    static constexpr qint64 kSizeLimit = 16'777'216;

    qint64 format = 1;
    QList<Item> items;

    EnvironmentSnapshot() = default;
    // Format 1: one item per tool (npm and the like by package name), then one per start-up file, equal
    // items collapsed, sorted by [kind, channel, name, version] in code-point order of the NFC texts (an
    // absent version before an empty one). Never fails.
    EnvironmentSnapshot(const QList<InstalledTool>& tools, const QList<StartupFile>& configuration);

    // This machine for the user of `home`: the inventory of DevelopmentInventory::scanLocal with the default
    // application folders, and for zsh, bash and fish which user start-up files are regular files (looked at,
    // never read or followed). A start-up file that cannot be looked at for a reason other than not being
    // there is an issue with its full path. Throws Cancelled (checked before each shell, and by the
    // inventory) and the inventory's errors. Blocking; run it off the main thread.
    static Captured capture(const QString& home, const CancellationToken& token = CancellationToken::none(),
                            const DevelopmentInventory::Machine& machine = DevelopmentInventory::Machine::current(),
                            const Examine& examine = {});

    // The exported file: pretty-printed with two spaces, " : ", sorted keys, plain UTF-8 and "\/", the
    // "version" member only when present, nothing after the closing brace.
    QByteArray encoded() const;

    // The snapshot in the file at `path`, items in file order. Reads only a regular file, without waiting on
    // a pipe or device (FileError 256 otherwise, 260 when missing), at most kSizeLimit bytes (263 beyond).
    // Throws FileError 259 for nesting deeper than the parser allows, DecodingError for malformed text and
    // for a missing or mistyped member (naming it), and Error kUnsupportedFormat when "format" is not 1.
    static EnvironmentSnapshot read(const QString& path);

    // What this machine lacks, has in other versions or has in addition against `baseline`, one difference
    // per identity key where the version lists differ, in key order. Never fails.
    QList<Difference> differences(const EnvironmentSnapshot& baseline) const;
};

struct EnvironmentSnapshot::Captured {
    EnvironmentSnapshot snapshot;
    QList<ScanIssue> issues; // the inventory's, then the start-up files', in the order met
};

} // namespace veldmark
