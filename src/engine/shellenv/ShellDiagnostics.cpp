#include "engine/shellenv/ShellDiagnostics.h"

#include <QRegularExpression>

namespace veldmark {

namespace {

QString describe(ShellErrorKind kind) {
    switch (kind) {
    case ShellErrorKind::invalidCommand: return QStringLiteral("请输入单个命令名");
    case ShellErrorKind::invalidObservation: return QStringLiteral("采集结果与当前命令不匹配");
    case ShellErrorKind::invalidVariable: return QStringLiteral("变量名或值不在托管范围内");
    case ShellErrorKind::invalidAlias: return QStringLiteral("请输入有效的别名和非空的单行命令");
    case ShellErrorKind::modifiedFile: return QStringLiteral("配置已改动，请重新读取并预览");
    case ShellErrorKind::invalidBlock: return QStringLiteral("托管配置块不完整，请检查配置文件");
    }
    return {};
}

} // namespace

ShellError::ShellError(ShellErrorKind kind) : Error(describe(kind)), m_kind(kind) {}

namespace ShellDiagnostics {

QString rawValue(Shell shell) {
    switch (shell) {
    case Shell::zsh: return QStringLiteral("zsh");
    case Shell::bash: return QStringLiteral("bash");
    case Shell::fish: return QStringLiteral("fish");
    }
    return {};
}

std::optional<Shell> shellFromRawValue(const QString& value) {
    for (Shell shell : allShells()) {
        if (rawValue(shell) == value)
            return shell;
    }
    return std::nullopt;
}

const QList<Shell>& allShells() {
    static const QList<Shell> shells{Shell::zsh, Shell::bash, Shell::fish};
    return shells;
}

bool isCommandName(const QString& name) {
    static const QRegularExpression pattern(QStringLiteral("\\A[A-Za-z0-9_][A-Za-z0-9_.+-]*\\z"));
    return pattern.match(name).hasMatch();
}

QString captureCommand(const QString& command, Shell shell) {
    if (!isCommandName(command))
        throw ShellError(ShellErrorKind::invalidCommand);
    // Written for the shell's own printf, so "\t" and "\n" stay backslash sequences here.
    const QString printLine = QStringLiteral("'); fi; builtin printf 'VRK1\\t%s\\t%s\\t%s\\n' '");
    QString a, b, c, d;
    switch (shell) {
    case Shell::zsh:
        a = QStringLiteral("( k=$(builtin whence -w -- '");
        b = QStringLiteral("'); p=''; if [[ $k == *': command' || $k == *': hashed' ]]; then p=$(builtin whence -- '");
        c = printLine;
        d = QStringLiteral("' \"${k##*: }\" \"$p\" )");
        break;
    case Shell::bash:
        a = QStringLiteral("( k=$(builtin type -t -- '");
        b = QStringLiteral("'); p=''; if [[ $k == file ]]; then k=command; p=$(builtin type -p -- '");
        c = printLine;
        d = QStringLiteral("' \"${k:-none}\" \"$p\" )");
        break;
    case Shell::fish:
        a = QStringLiteral("begin; set -l k (builtin type -t -- '");
        b = QStringLiteral("'); set -l p ''; if test \"$k\" = file; set k command; set p (builtin type -p -- '");
        c = QStringLiteral("'); end; if test -z \"$k\"; set k none; end; builtin printf 'VRK1\\t%s\\t%s\\t%s\\n' '");
        d = QStringLiteral("' \"$k\" \"$p\"; end");
        break;
    }
    return a + command + b + command + c + command + d;
}

} // namespace ShellDiagnostics
} // namespace veldmark
