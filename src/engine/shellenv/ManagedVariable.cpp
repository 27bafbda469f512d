#include "engine/shellenv/ManagedVariable.h"

#include "engine/core/FileSystem.h"
#include "engine/core/Json.h"
#include "engine/inventory/FileScanner.h"
#include "engine/shellenv/ShellText.h"

#include <QRegularExpression>
#include <QUuid>

#include <algorithm>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace veldmark {

namespace {

using FileSystem::UniqueFd;
using ShellDiagnostics::Shell;

constexpr qint64 kReadChunk = 64 * 1024;

[[noreturn]] void refuseChange() {
    throw ShellError(ShellErrorKind::modifiedFile);
}

// The folder opened from "/" one component at a time, never through a link; nullopt when a component is
// missing.
std::optional<UniqueFd> openFolder(ManagedEditSystem& system, const QString& path) {
    UniqueFd folder(system.openDirectory(AT_FDCWD, QByteArrayLiteral("/")));
    if (!folder.valid())
        throwErrno(errno, QStringLiteral("/"));
    for (const QString& component : FileSystem::components(path)) {
        UniqueFd next(system.openDirectory(folder.get(), FileSystem::encode(component)));
        if (!next.valid()) {
            if (errno == ENOENT)
                return std::nullopt;
            throwErrno(errno, path);
        }
        folder = std::move(next);
    }
    return folder;
}

// The whole content of the open regular file `fd`, read from its start; FileError 263 past 4 MiB.
QByteArray readHeld(ManagedEditSystem& system, int fd, const QString& path) {
    QByteArray bytes;
    for (;;) {
        const qsizetype offset = bytes.size();
        bytes.resize(offset + kReadChunk);
        const ssize_t count = system.readAt(fd, bytes.data() + offset, kReadChunk, offset);
        if (count < 0)
            throwErrno(errno, path);
        bytes.resize(offset + count);
        if (bytes.size() > ManagedVariableEdit::kFileLimit)
            throw FileError(FileError::ReadTooLarge, path);
        if (count == 0)
            return bytes;
    }
}

bool isEditableFile(const struct stat& status) {
    return S_ISREG(status.st_mode) && status.st_nlink == 1;
}

// A start-up file read from its held folder without following a link: absent, or its bytes with the open
// descriptor they were read from.
struct HeldContent {
    bool exists = false;
    QByteArray bytes;
    UniqueFd fd;
    struct stat status {};
};

HeldContent safeRead(ManagedEditSystem& system, int folder, const QByteArray& name, const QString& path) {
    HeldContent content;
    struct stat named {};
    if (system.nameStatus(folder, name, &named) != 0) {
        if (errno == ENOENT)
            return content;
        throwErrno(errno, path);
    }
    if (!isEditableFile(named))
        throw FileError(FileError::ReadNoPermission, path);
    content.fd = UniqueFd(system.openFile(folder, name));
    if (!content.fd.valid()) {
        if (errno == ENOENT)
            return content;
        if (errno == ELOOP)
            throw FileError(FileError::ReadNoPermission, path);
        throwErrno(errno, path);
    }
    if (system.fileStatus(content.fd.get(), &content.status) != 0)
        throwErrno(errno, path);
    if (!isEditableFile(content.status))
        throw FileError(FileError::ReadNoPermission, path);
    content.bytes = readHeld(system, content.fd.get(), path);
    content.exists = true;
    return content;
}

bool holds(const HeldContent& content, const std::optional<QByteArray>& expected) {
    return expected ? content.exists && content.bytes == *expected : !content.exists;
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether `name` in `folder` is still the held file with the held bytes.
bool stillHeld(ManagedEditSystem& system, int folder, const QByteArray& name, const HeldContent& held,
               const QByteArray& expected, const QString& path) {
    struct stat named {};
    if (system.nameStatus(folder, name, &named) != 0) {
        if (errno == ENOENT)
            return false;
        throwErrno(errno, path);
    }
    return sameFile(named, held.status) && readHeld(system, held.fd.get(), path) == expected;
}

// The hidden temporary sibling of a compare-then-swap; removed when it goes out of scope unless released.
class Temporary {
public:
    Temporary(ManagedEditSystem& system, int folder)
        : m_system(system), m_folder(folder),
          m_name(FileSystem::encode(QStringLiteral(".veldmark-") +
                                    QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper())) {}
    Temporary(const Temporary&) = delete;
    Temporary& operator=(const Temporary&) = delete;
    ~Temporary() {
        if (m_owned)
            m_system.unlink(m_folder, m_name);
    }
    const QByteArray& name() const { return m_name; }
    void own() { m_owned = true; }
    void release() { m_owned = false; }
    // Removes it now (failures ignored: the swap is done either way).
    void remove() {
        if (m_owned)
            m_system.unlink(m_folder, m_name);
        m_owned = false;
    }

private:
    ManagedEditSystem& m_system;
    int m_folder;
    QByteArray m_name;
    bool m_owned = false;
};

// Writes `data` into a new temporary in `folder` with `mode` (and the owner of `like` when it has one).
void writeTemporary(ManagedEditSystem& system, int folder, Temporary& temporary, const QByteArray& data,
                    mode_t mode, const struct stat* like, const QString& path) {
    UniqueFd fd(system.createFile(folder, temporary.name(), mode));
    if (!fd.valid())
        throwErrno(errno, path);
    temporary.own();
    qsizetype written = 0;
    while (written < data.size()) {
        const ssize_t count = system.write(fd.get(), data.constData() + written, static_cast<size_t>(data.size() - written));
        if (count < 0)
            throwErrno(errno, path);
        written += count;
    }
    if (like) {
        struct stat own {};
        if (system.fileStatus(fd.get(), &own) != 0)
            throwErrno(errno, path);
        // A rename hands the file to whoever made the temporary: keep the start-up file's owner and group.
        if ((own.st_uid != like->st_uid || own.st_gid != like->st_gid) &&
            system.changeOwner(fd.get(), like->st_uid, like->st_gid) != 0) {
            throwErrno(errno, path);
        }
    }
    // The creation mask may have narrowed the mode, and a change of owner clears set-id bits.
    if (system.changeMode(fd.get(), mode) != 0 || system.sync(fd.get()) != 0)
        throwErrno(errno, path);
    if (::close(fd.release()) != 0)
        throwErrno(errno, path);
}

// The compare-then-swap: `file` is replaced by `with` only while it holds exactly `expected`.
void replace(const QString& file, const std::optional<QByteArray>& expected, const std::optional<QByteArray>& with,
             FileScanner::Trash* trash, ManagedEditSystem& system) {
    const QString folderPath = FileSystem::parentPath(file);
    const QString fileName = file.mid(folderPath.size() + 1);
    const QByteArray name = FileSystem::encode(fileName);
    std::optional<UniqueFd> opened = openFolder(system, folderPath.isEmpty() ? QStringLiteral("/") : folderPath);
    if (!opened) {
        if (expected)
            refuseChange();
        throwErrno(ENOENT, folderPath);
    }
    const UniqueFd folder = std::move(*opened);
    const HeldContent current = safeRead(system, folder.get(), name, file);
    if (!holds(current, expected))
        refuseChange();

    if (!with) {
        // Undoing an edit that created the file: the file goes to the Trash, where the user can still find it.
        FileScanner::HeldFile held{file, UniqueFd(::fcntl(folder.get(), F_DUPFD_CLOEXEC, 0)), fileName, current.status};
        if (!held.parent.valid())
            throwErrno(errno, folderPath);
        try {
            trash->trashItem(held);
        } catch (const FileScanner::TrashError& error) {
            if (error.kind() == FileScanner::TrashError::Kind::fileChanged)
                refuseChange();
            throw;
        }
        return;
    }

    const mode_t mode = expected ? (current.status.st_mode & 07777) : 0600;
    Temporary temporary(system, folder.get());
    writeTemporary(system, folder.get(), temporary, *with, mode, expected ? &current.status : nullptr, file);

    if (!expected) {
        struct stat named {};
        if (system.nameStatus(folder.get(), name, &named) == 0)
            refuseChange();
        if (errno != ENOENT)
            throwErrno(errno, file);
        // Exclusive: a file someone else created meanwhile is never replaced.
        if (system.renameExclusive(folder.get(), temporary.name(), name) != 0) {
            if (errno == EEXIST)
                refuseChange();
            throwErrno(errno, file);
        }
        temporary.release();
    } else {
        if (!stillHeld(system, folder.get(), name, current, *expected, file))
            refuseChange();
        if (system.exchange(folder.get(), temporary.name(), name) == 0) {
            // Another writer may have acted between the comparison and the swap: what came out must be the
            // compared file with the compared bytes, or it goes back.
            if (!stillHeld(system, folder.get(), temporary.name(), current, *expected, file)) {
                if (system.exchange(folder.get(), temporary.name(), name) != 0) {
                    // Their file now sits under the temporary name: never remove it.
                    const int error = errno;
                    temporary.release();
                    throwErrno(error, file);
                }
                refuseChange();
            }
            // The temporary name now holds the old file.
            temporary.remove();
        } else if (errno == EINVAL) {
            // A file system without exchange: the plain rename, after which an in-place change of the old file
            // made in the gap is put back by a second swap.
            if (system.rename(folder.get(), temporary.name(), name) != 0)
                throwErrno(errno, file);
            temporary.release();
            const QByteArray old = readHeld(system, current.fd.get(), file);
            if (old != *expected) {
                Temporary restore(system, folder.get());
                writeTemporary(system, folder.get(), restore, old, mode, &current.status, file);
                if (system.rename(folder.get(), restore.name(), name) != 0)
                    throwErrno(errno, file);
                restore.release();
                refuseChange();
            }
        } else {
            throwErrno(errno, file);
        }
    }
    if (system.sync(folder.get()) != 0)
        throwErrno(errno, folderPath);
}

QString lineHead(const QString& name, Shell shell, bool alias) {
    if (alias)
        return QStringLiteral("alias ") + name + (shell == Shell::fish ? QStringLiteral(" ") : QStringLiteral("="));
    return shell == Shell::fish ? QStringLiteral("set -gx ") + name + QLatin1Char(' ')
                                : QStringLiteral("export ") + name + QLatin1Char('=');
}

QString blockKeyword(Shell shell, bool alias) {
    if (alias)
        return QStringLiteral("alias ");
    return shell == Shell::fish ? QStringLiteral("set -gx ") : QStringLiteral("export ");
}

QString joined(const QList<QStringView>& lines, qsizetype size) {
    QString text;
    text.reserve(size);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0)
            text += QLatin1Char('\n');
        text += lines.at(i);
    }
    return text;
}

bool isAliasName(const QString& name) {
    return ShellDiagnostics::isCommandName(name);
}

} // namespace

QString ManagedVariableEdit::quote(const QString& value, Shell shell) {
    QString inner = value;
    if (shell == Shell::fish) {
        inner.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
        inner.replace(QLatin1Char('\''), QStringLiteral("\\'"));
    } else {
        inner.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    }
    return QLatin1Char('\'') + inner + QLatin1Char('\'');
}

ManagedVariableEdit ManagedVariableEdit::plan(const QString& directory, const QString& name, const QString& value,
                                              Shell shell, const std::optional<ShellVariable>& declaration,
                                              bool alias, ManagedEditSystem& system) {
    const ShellErrorKind refusal = alias ? ShellErrorKind::invalidAlias : ShellErrorKind::invalidVariable;
    if (alias ? !isAliasName(name) : !ShellDiagnostics::isVariableName(name))
        throw ShellError(refusal);
    if (alias) {
        QStringView command = value;
        while (!command.isEmpty() && (command.front() == u' ' || command.front() == u'\t'))
            command = command.mid(1);
        while (!command.isEmpty() && (command.back() == u' ' || command.back() == u'\t'))
            command.chop(1);
        if (command.isEmpty())
            throw ShellError(refusal);
    } else if (!ShellVariable::allowsEditing(name)) {
        throw ShellError(refusal);
    }
    if (ShellText::hasControlCharacter(value) || value.toUtf8().size() > kValueLimit)
        throw ShellError(refusal);

    const QString folder = FileScanner::canonicalDirectory(directory);
    QString target;
    if (declaration) {
        const QString declared = declaration->file.mid(FileSystem::parentPath(declaration->file).size() + 1);
        const auto sameFolder = [&] {
            try {
                return FileSystem::realPath(FileSystem::parentPath(declaration->file)) ==
                       FileSystem::realPath(directory);
            } catch (const Error&) {
                return false;
            }
        };
        if (!declaration->editable || declaration->name != name || declaration->isAlias != alias ||
            !ShellDiagnostics::userConfigurationFiles(shell).contains(declared) || !sameFolder()) {
            throw ShellError(ShellErrorKind::invalidVariable);
        }
        target = folder + QLatin1Char('/') + declared;
    } else {
        target = folder + QLatin1Char('/') + ShellDiagnostics::managedFile(shell);
    }

    ManagedVariableEdit edit;
    edit.file = target;
    edit.name = name;
    edit.shell = shell;
    edit.isAlias = alias;
    {
        const std::optional<UniqueFd> held = openFolder(system, folder);
        if (!held)
            throwErrno(ENOENT, folder);
        HeldContent content = safeRead(system, held->get(), FileSystem::encode(target.mid(folder.size() + 1)), target);
        if (content.exists)
            edit.original = content.bytes;
    }
    const QByteArray originalBytes = edit.original.value_or(QByteArray());
    const QString text = QString::fromUtf8(originalBytes);
    if (text.toUtf8() != originalBytes)
        throw FileError(FileError::ReadInapplicableStringEncoding, target);

    edit.quotedValue = quote(value, shell);
    const QString newLine = lineHead(name, shell, alias) + edit.quotedValue;
    QList<QStringView> lines = ShellText::lines(text);
    QString rewritten;

    if (declaration) {
        const QList<ShellVariable> records = ShellVariable::parse(text, target, shell, alias);
        const auto found = std::find_if(records.begin(), records.end(), [&](const ShellVariable& record) {
            return record.line == declaration->line && record.name == name &&
                   record.sourceLine == declaration->sourceLine;
        });
        // A line that still reads the same but now sits inside a block or after an open quote is no longer one
        // the reading offered for editing: the file changed around it.
        if (found == records.end() || !found->editable)
            refuseChange();
        edit.afterLine = found->prefix + edit.quotedValue + found->suffix;
        edit.beforeLine = found->sourceLine;
        lines[found->line - 1] = edit.afterLine;
        rewritten = joined(lines, text.size() + edit.afterLine.size());
    } else {
        const QString suffix = alias ? QStringLiteral(" aliases") : QString();
        const QString begin = QStringLiteral("# BEGIN Veldmark") + suffix;
        const QString end = QStringLiteral("# END Veldmark") + suffix;
        QList<qsizetype> begins, ends;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (lines.at(i) == begin)
                begins << i;
            else if (lines.at(i) == end)
                ends << i;
        }
        edit.afterLine = newLine;
        if (begins.isEmpty() && ends.isEmpty()) {
            rewritten = text;
            if (!text.isEmpty() && !text.endsWith(QLatin1Char('\n')))
                rewritten += QLatin1Char('\n');
            rewritten += begin + QLatin1Char('\n') + newLine + QLatin1Char('\n') + end + QLatin1Char('\n');
        } else {
            if (begins.size() != 1 || ends.size() != 1 || begins.first() > ends.first())
                throw ShellError(ShellErrorKind::invalidBlock);
            const QString keyword = blockKeyword(shell, alias);
            const QString head = lineHead(name, shell, alias);
            std::optional<qsizetype> existing;
            for (qsizetype i = begins.first() + 1; i < ends.first(); ++i) {
                if (!lines.at(i).startsWith(keyword))
                    throw ShellError(ShellErrorKind::invalidBlock);
                if (!existing && lines.at(i).startsWith(head))
                    existing = i;
            }
            if (existing) {
                edit.beforeLine = lines.at(*existing).toString();
                lines[*existing] = edit.afterLine;
            } else {
                lines.insert(ends.first(), edit.afterLine);
            }
            rewritten = joined(lines, text.size() + edit.afterLine.size() + 1);
        }
    }
    edit.replacement = rewritten.toUtf8();
    return edit;
}

void ManagedVariableEdit::apply(ManagedEditSystem& system) const {
    replace(file, original, replacement, nullptr, system);
}

void ManagedVariableEdit::revert(FileScanner::Trash& trash, ManagedEditSystem& system) const {
    replace(file, replacement, original, &trash, system);
}

RecoveryState ManagedVariableEdit::recoveryState(ManagedEditSystem& system) const {
    const QString folderPath = FileSystem::parentPath(file);
    HeldContent current;
    if (const std::optional<UniqueFd> folder = openFolder(system, folderPath.isEmpty() ? QStringLiteral("/") : folderPath))
        current = safeRead(system, folder->get(), FileSystem::encode(file.mid(folderPath.size() + 1)), file);
    if (holds(current, replacement))
        return RecoveryState::ready;
    if (holds(current, original))
        return RecoveryState::restored;
    return RecoveryState::conflict;
}

QString ManagedVariableEdit::verificationCommand() const {
    const QString match = QStringLiteral("builtin printf 'VRK-VARIABLE\\t%1\\tmatch\\n'").arg(name);
    const QString mismatch = QStringLiteral("builtin printf 'VRK-VARIABLE\\t%1\\tmismatch\\n'").arg(name);
    if (shell == Shell::fish) {
        return QStringLiteral("if set -q %1; and test \"$%1\" = ").arg(name) + quotedValue + QStringLiteral("; ") +
               match + QStringLiteral("; else; ") + mismatch + QStringLiteral("; end");
    }
    return QStringLiteral("if [[ \"${%1+set}\" == set && \"$%1\" == ").arg(name) + quotedValue +
           QStringLiteral(" ]]; then ") + match + QStringLiteral("; else ") + mismatch + QStringLiteral("; fi");
}

bool ManagedVariableEdit::verify(const QString& text) const {
    if (text.size() > ShellDiagnostics::kObservationLimit || text.toUtf8().size() > ShellDiagnostics::kObservationLimit)
        throw ShellError(ShellErrorKind::invalidObservation);
    const QStringView line = ShellText::trimNewlines(text);
    const QString head = QStringLiteral("VRK-VARIABLE\t") + name + QLatin1Char('\t');
    if (line == head + QStringLiteral("match"))
        return true;
    if (line == head + QStringLiteral("mismatch"))
        return false;
    throw ShellError(ShellErrorKind::invalidObservation);
}

QJsonObject toJson(const ManagedVariableEdit& edit) {
    QJsonObject object{
        {QStringLiteral("file"), Json::fileUrlText(edit.file)},
        {QStringLiteral("afterLine"), edit.afterLine},
        {QStringLiteral("name"), edit.name},
        {QStringLiteral("shell"), ShellDiagnostics::rawValue(edit.shell)},
        {QStringLiteral("isAlias"), edit.isAlias},
        {QStringLiteral("replacement"), Json::base64(edit.replacement)},
        {QStringLiteral("quotedValue"), edit.quotedValue},
    };
    Json::setOptional(object, QStringLiteral("beforeLine"), edit.beforeLine);
    Json::setOptional(object, QStringLiteral("original"), edit.original,
                      [](const QByteArray& bytes) { return Json::base64(bytes); });
    return object;
}

ManagedVariableEdit managedVariableEditFromJson(const QJsonObject& object) {
    ManagedVariableEdit edit;
    edit.file = Json::pathFromFileUrl(Json::requireString(object, QStringLiteral("file")));
    edit.beforeLine = Json::optionalString(object, QStringLiteral("beforeLine"));
    edit.afterLine = Json::requireString(object, QStringLiteral("afterLine"));
    edit.name = Json::requireString(object, QStringLiteral("name"));
    const QString shell = Json::requireString(object, QStringLiteral("shell"));
    const std::optional<Shell> decoded = ShellDiagnostics::shellFromRawValue(shell);
    if (!decoded)
        throw DecodingError(QStringLiteral("未知的 shell：%1").arg(shell));
    edit.shell = *decoded;
    edit.isAlias = Json::requireBool(object, QStringLiteral("isAlias"));
    if (object.contains(QStringLiteral("original")) && !object.value(QStringLiteral("original")).isNull())
        edit.original = Json::requireData(object, QStringLiteral("original"));
    edit.replacement = Json::requireData(object, QStringLiteral("replacement"));
    edit.quotedValue = Json::requireString(object, QStringLiteral("quotedValue"));
    return edit;
}

} // namespace veldmark
