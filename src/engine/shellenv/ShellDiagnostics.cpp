/*
 * Start-up files are turned into evidence line by line by pattern matching, without running a
 * shell, so a statement outside a few plain forms is reported as dynamic rather than interpreted.
 * inspect drives this: it builds the file list for a shell, reads each file, fingerprints the text
 * and hands that same text to parse. Separately, captureCommand builds a probe line for a
 * terminal, and observation checks the pasted output against the same command name. The two share
 * the four-field "VRK1" layout, so a change to one needs the same change in the other. The only
 * state kept between calls is constant tables and compiled patterns.
 */
#include "engine/shellenv/ShellDiagnostics.h"

#include "engine/core/DevelopmentMetadata.h"
#include "engine/shellenv/ShellText.h"

#include <QRegularExpression>
#include <openssl/evp.h>

#include <cerrno>

namespace veldmark {

namespace {

// The sentence becomes the error's message through the ShellError constructor. There is no default
// case, so a compiler can warn when a new kind has no sentence; the empty return is reached only
// by a value outside the enum.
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

// These words are compared with the first word of a line in parse and mark the start of a region
// where a declaration may run conditionally, repeatedly or not at all.
const QStringList& blockOpeners() {
    static const QStringList words{QStringLiteral("if"),     QStringLiteral("for"),      QStringLiteral("while"),
                                   QStringLiteral("until"),  QStringLiteral("case"),     QStringLiteral("function"),
                                   QStringLiteral("repeat"), QStringLiteral("select"),   QStringLiteral("foreach")};
    return words;
}

const QStringList& blockClosers() {
    static const QStringList words{QStringLiteral("fi"), QStringLiteral("done"), QStringLiteral("esac"),
                                   QStringLiteral("}"), QStringLiteral("end")};
    return words;
}

// Accepts an absolute path, one below $HOME/ or ~/, or the inherited list as $PATH or ${PATH}.
// Blanks are allowed because the caller splits at colons. An empty entry, as in "/a::/b", a
// relative one or any other variable does not match, which makes the whole declaration dynamic.
bool isPathEntry(QStringView item) {
    static const QRegularExpression pattern(
        QStringLiteral(R"(\A(?:/|\$HOME/|~/)[\p{L}\p{N} _./+-]*\z|\A\$(?:PATH|\{PATH\})\z)"));
    return pattern.match(item).hasMatch();
}

// Fish values carry no blank (words are split at blanks) and only "$PATH" as the inherited list.
bool isFishPathEntry(QStringView item) {
    static const QRegularExpression pattern(QStringLiteral(R"(\A(?:/|\$HOME/|~/)[\p{L}\p{N}_./+-]*\z|\A\$PATH\z)"));
    return pattern.match(item).hasMatch();
}

// Looser than a variable name: '.', '+' and '-' are allowed and the first character has no rule of
// its own, so ".." passes.
bool isAliasName(QStringView name) {
    if (name.isEmpty())
        return false;
    for (QChar c : name) {
        if (!ShellText::isNameCharacter(c) && c != u'.' && c != u'+' && c != u'-')
            return false;
    }
    return true;
}

// A command substitution, a backquote, a semicolon, chaining, or a continued line: one pass over the line.
bool isDynamicLine(QStringView t) {
    // Quotes are not tracked, so a semicolon inside a quoted value also makes the line dynamic.
    // The lookahead is 0 at the last character, so a final '$' or '&' matches no pair.
    for (qsizetype i = 0; i < t.size(); ++i) {
        const char16_t c = t.at(i).unicode();
        const char16_t next = i + 1 < t.size() ? t.at(i + 1).unicode() : 0;
        if (c == u'`' || c == u';' || (c == u'$' && next == u'(') || (c == u'&' && next == u'&') ||
            (c == u'|' && next == u'|')) {
            return true;
        }
    }
    return t.endsWith(u'\\');
}

// The fish form "set [-options] NAME values…"; nullopt when the line is not of that form.
std::optional<ShellEvidence> fishDeclaration(QStringView rest, const QString& file, int line) {
    const QList<QStringView> split = ShellText::words(rest);
    qsizetype index = 0;
    // Options are skipped without being interpreted: "-gx PATH /opt/bin $PATH" leaves index at
    // PATH, with two values after it.
    while (index < split.size() && split.at(index).startsWith(u'-'))
        ++index;
    if (index == split.size() || !ShellText::isVariableName(split.at(index)))
        return std::nullopt;
    const QString name = split.at(index).toString();
    QStringList values;
    bool allMatched = true;
    // One unrecognised word ends the loop and leaves values incomplete, so values may be used only
    // when allMatched is still true. The result matters for PATH alone; another name stays a
    // variable declaration whatever its values look like.
    for (qsizetype i = index + 1; i < split.size(); ++i) {
        if (!isFishPathEntry(split.at(i))) {
            allMatched = false;
            break;
        }
        values << split.at(i).toString();
    }
    ShellEvidence evidence{file, line, name, ShellDiagnostics::kVariableKind, {}};
    if (name == QLatin1String("PATH")) {
        if (allMatched)
            evidence.paths = values;
        else
            evidence.kind = ShellDiagnostics::kDynamicPathKind;
    }
    return evidence;
}

// A digest failure throws instead of returning an empty text, which could otherwise pass for a
// real fingerprint and compare equal to another failed one.
QString fingerprint(const QByteArray& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.constData(), static_cast<size_t>(bytes.size()), digest, &length, EVP_sha256(), nullptr) !=
        1) {
        throw FileError(FileError::ReadUnknown, QString());
    }
    return QStringLiteral("SHA256 digest: ") +
           QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), static_cast<int>(length)).toHex());
}

} // namespace

ShellError::ShellError(ShellErrorKind kind) : Error(describe(kind)), m_kind(kind) {}

// For example "/home/u/.zshrc:12". parse yields at most one item per line, so the id is unique
// within a file's evidence, but it shifts when lines are inserted above.
QString ShellEvidence::id() const {
    return file + QLatin1Char(':') + QString::number(line);
}

namespace ShellDiagnostics {

QString rawValue(Shell shell) {
    switch (shell) {
    case Shell::zsh: return QStringLiteral("zsh");
    case Shell::bash: return QStringLiteral("bash");
    case Shell::fish: return QStringLiteral("fish");
    }
    return {};
}

// The exact, case-sensitive inverse of rawValue. It searches allShells, so a new shell must be
// added to that list too or its text is not recognised here.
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

// The order is the order of inspect's results. A bash login shell reads just the first of
// .bash_profile, .bash_login and .profile that it finds, whereas inspect reports on each one
// present, so evidence from a file does not prove that a session reads it.
const QStringList& userConfigurationFiles(Shell shell) {
    static const QStringList zsh{QStringLiteral(".zshenv"), QStringLiteral(".zprofile"), QStringLiteral(".zshrc"),
                                 QStringLiteral(".zlogin")};
    static const QStringList bash{QStringLiteral(".bash_profile"), QStringLiteral(".bash_login"),
                                  QStringLiteral(".profile"), QStringLiteral(".bashrc")};
    static const QStringList fish{QStringLiteral("config.fish")};
    switch (shell) {
    case Shell::zsh: return zsh;
    case Shell::bash: return bash;
    case Shell::fish: return fish;
    }
    return fish;
}

// Both the /etc/zsh and the plain /etc places can be listed for zsh because inspect passes over
// missing files silently.
const QStringList& systemFiles(Shell shell) {
    static const QStringList zsh{QStringLiteral("/etc/zsh/zshenv"), QStringLiteral("/etc/zsh/zprofile"),
                                 QStringLiteral("/etc/zsh/zshrc"),  QStringLiteral("/etc/zsh/zlogin"),
                                 QStringLiteral("/etc/zshenv"),     QStringLiteral("/etc/zprofile"),
                                 QStringLiteral("/etc/zshrc"),      QStringLiteral("/etc/zlogin")};
    static const QStringList bash{QStringLiteral("/etc/profile"), QStringLiteral("/etc/bash.bashrc"),
                                  QStringLiteral("/etc/bashrc")};
    static const QStringList fish{QStringLiteral("/etc/fish/config.fish")};
    switch (shell) {
    case Shell::zsh: return zsh;
    case Shell::bash: return bash;
    case Shell::fish: return fish;
    }
    return fish;
}

// Each name must also appear in userConfigurationFiles for the same shell, or inspect would not
// find a declaration written there.
QString managedFile(Shell shell) {
    switch (shell) {
    case Shell::zsh: return QStringLiteral(".zshrc");
    case Shell::bash: return QStringLiteral(".bashrc");
    case Shell::fish: return QStringLiteral("config.fish");
    }
    return {};
}

QString configurationDirectory(Shell shell, const QString& home, const QProcessEnvironment& environment) {
    // An empty value fails the same test as a relative one, so both fall back to the default. With
    // XDG_CONFIG_HOME=/cfg the fish folder is /cfg/fish; with "cfg" it is home plus /.config/fish.
    const auto absolute = [&](const char* key) -> std::optional<QString> {
        const QString value = environment.value(QString::fromLatin1(key));
        if (value.startsWith(QLatin1Char('/')))
            return value;
        return std::nullopt;
    };
    switch (shell) {
    case Shell::zsh: return absolute("ZDOTDIR").value_or(home);
    case Shell::bash: return home;
    case Shell::fish: {
        const QString base = absolute("XDG_CONFIG_HOME").value_or(home + QStringLiteral("/.config"));
        return base + QStringLiteral("/fish");
    }
    }
    return home;
}

bool isVariableName(const QString& name) {
    return ShellText::isVariableName(name);
}

QList<ShellEvidence> parse(const QString& text, const QString& file, Shell shell) {
    QList<ShellEvidence> result;
    bool block = false;
    int number = 0;
    ShellText::LineCursor cursor(text);
    for (QStringView rawLine; cursor.next(rawLine);) {
        // Counted before blank lines and comments are skipped, so the number matches the line in
        // the file.
        ++number;
        const QStringView t = rawLine.trimmed();
        if (t.isEmpty() || t.startsWith(u'#'))
            continue;
        const qsizetype blank = ShellText::firstBlank(t);
        const QStringView first = blank < 0 ? t : t.left(blank);
        const std::optional<QStringView> rest =
            blank < 0 ? std::nullopt : std::optional<QStringView>(t.mid(blank + 1));
        const bool declares = first == u"export" || first == u"alias";
        // Dropping the leading word lets "export EDITOR=vim" and "EDITOR=vim" share one path, with
        // "EDITOR" on the left of the first '='. Later equals signs stay in the value, as in an
        // alias for "ls --color=auto".
        const QStringView statement = declares ? rest.value_or(QStringView()) : t;
        const qsizetype equals = statement.indexOf(QLatin1Char('='));
        const QStringView lhs = equals < 0 ? statement : statement.left(equals);
        const bool dynamic = isDynamicLine(t);

        // A set line inside a block or with dynamic parts skips this branch and falls through to
        // the general handling, as does one that fishDeclaration does not recognise.
        if (shell == Shell::fish && first == u"set" && !block && !dynamic && rest) {
            if (std::optional<ShellEvidence> evidence = fishDeclaration(*rest, file, number)) {
                result << *evidence;
                continue;
            }
        }

        QString kind = kDynamicKind;
        QStringList paths;
        // Inside a block even a plain assignment stays dynamic, because whether it takes effect
        // depends on the surrounding statement.
        if (!block && !dynamic && equals >= 0) {
            const bool alias = first == u"alias";
            if (alias ? isAliasName(lhs) : ShellText::isVariableName(lhs)) {
                kind = alias ? kAliasKind : kVariableKind;
                if (!alias && lhs == u"PATH") {
                    // For PATH="$HOME/bin:$PATH" the outer quotes are removed first, since the
                    // entry pattern accepts none; the split then gives "$HOME/bin" and "$PATH",
                    // which both match.
                    QStringView value = statement.mid(equals + 1);
                    while (!value.isEmpty() && (value.front() == u'"' || value.front() == u'\''))
                        value = value.mid(1);
                    while (!value.isEmpty() && (value.back() == u'"' || value.back() == u'\''))
                        value.chop(1);
                    for (QStringView item : value.split(u':')) {
                        // Entries gathered so far are dropped as well, so a partial list is never
                        // presented as the full PATH.
                        if (!isPathEntry(item)) {
                            kind = kDynamicPathKind;
                            paths.clear();
                            break;
                        }
                        paths << item.toString();
                    }
                }
            }
        }

        // The flag changes after the line has been classified, so a closing line is itself still
        // judged as part of its block.
        if (ShellText::isOneOf(first, blockOpeners()) || t.endsWith(u'{') || t.endsWith(u'\\'))
            block = true;
        if (ShellText::isOneOf(first, blockClosers()))
            block = false;

        // PATH keeps its name even when its value cannot be read: export PATH="$(pwd)/bin" is
        // reported as dynamic but still under "PATH", so it can be found by name.
        const bool named = kind == kVariableKind || kind == kAliasKind || lhs == u"PATH";
        result << ShellEvidence{file, number, named ? lhs.toString() : kDynamicName, kind, paths};
    }
    return result;
}

Inspection inspect(const QString& directory, bool includeSystem, Shell shell, const QString& systemRoot) {
    QStringList files;
    for (const QString& name : userConfigurationFiles(shell))
        files << directory + QLatin1Char('/') + name;
    if (includeSystem) {
        // The listed paths begin with '/', so the root "/" becomes empty to avoid "//etc/profile";
        // a root of "/mnt" gives "/mnt/etc/profile".
        const QString root = systemRoot == QLatin1String("/") ? QString() : systemRoot;
        for (const QString& path : systemFiles(shell))
            files << root + path;
    }
    Inspection inspection;
    for (const QString& file : files) {
        QString text;
        // The specific handlers must stay ahead of the general one, which would otherwise report a
        // missing file as an issue.
        try {
            text = DevelopmentMetadata::text(file);
        } catch (const FileError& error) {
            if (error.code() != FileError::NoSuchFile && error.code() != FileError::ReadNoSuchFile)
                inspection.issues << ScanIssue{file, error.message()};
            continue;
        } catch (const SystemError& error) {
            // A file standing where a folder of the path should be means there is no such start-up file.
            if (error.errnum() != ENOTDIR)
                inspection.issues << ScanIssue{file, error.message()};
            continue;
        } catch (const Error& error) {
            inspection.issues << ScanIssue{file, error.message()};
            continue;
        }
        // A file that cannot be fingerprinted is not parsed either, so evidence always comes with
        // a fingerprint of the text it was read from.
        try {
            inspection.fingerprints.insert(file, fingerprint(text.toUtf8()));
        } catch (const Error& error) {
            inspection.issues << ScanIssue{file, error.message()};
            continue;
        }
        inspection.evidence << parse(text, file, shell);
    }
    return inspection;
}

// Rejects an empty name, a leading '-', slashes, blanks, quotes and non-ASCII letters; "g++"
// passes.
bool isCommandName(const QString& name) {
    static const QRegularExpression pattern(QStringLiteral("\\A[A-Za-z0-9_][A-Za-z0-9_.+-]*\\z"));
    return pattern.match(name).hasMatch();
}

QString captureCommand(const QString& command, Shell shell) {
    // The name is pasted three times between single quotes without escaping, so this check must
    // come before the text is built: a quote in the name would end the string and change the
    // command.
    if (!isCommandName(command))
        throw ShellError(ShellErrorKind::invalidCommand);
    // Written for the shell's own printf, so "\t" and "\n" stay backslash sequences here.
    const QString printLine = QStringLiteral("'); fi; builtin printf 'VRK1\\t%s\\t%s\\t%s\\n' '");
    // The four pieces surround the three copies of the name: look up the kind, look up the path,
    // print. The subshell, or fish's local variables, keeps k and p out of the user's session, and
    // "builtin" bypasses functions of the same name.
    QString a, b, c, d;
    switch (shell) {
    case Shell::zsh:
        a = QStringLiteral("( k=$(builtin whence -w -- '");
        b = QStringLiteral("'); p=''; if [[ $k == *': command' || $k == *': hashed' ]]; then p=$(builtin whence -- '");
        c = printLine;
        // zsh reports "git: command", and this expansion strips everything through the last ": ",
        // leaving "command".
        d = QStringLiteral("' \"${k##*: }\" \"$p\" )");
        break;
    case Shell::bash:
        a = QStringLiteral("( k=$(builtin type -t -- '");
        // bash says "file" for an executable, renamed to "command" here, and prints nothing for an
        // unknown name, which the last piece turns into "none".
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

ShellObservation observation(const QString& text, const QString& command) {
    const auto refuse = [] { return ShellError(ShellErrorKind::invalidObservation); };
    // The first test refuses huge text before it is converted. It cannot refuse text that the
    // second would accept, because UTF-8 needs at least one byte per UTF-16 unit.
    if (text.size() > kObservationLimit || text.toUtf8().size() > kObservationLimit)
        throw refuse();
    // Only newlines may be trimmed: for a name that is not found the line ends in a tab, and that
    // tab yields the empty fourth field. Tabs turned into blanks by copying give too few fields
    // and are refused.
    const QList<QStringView> fields = ShellText::trimNewlines(text).split(u'\t');
    if (fields.size() != 4 || fields.at(0) != u"VRK1" || fields.at(1) != command)
        throw refuse();
    const QStringView kind = fields.at(2);
    static const QStringList kinds{QStringLiteral("command"),  QStringLiteral("alias"),   QStringLiteral("builtin"),
                                   QStringLiteral("function"), QStringLiteral("reserved"), QStringLiteral("keyword"),
                                   QStringLiteral("hashed"),   QStringLiteral("none"),    QStringLiteral("suffix alias")};
    if (!ShellText::isOneOf(kind, kinds))
        throw refuse();
    const QStringView path = fields.at(3);
    if (ShellText::hasControlCharacter(path))
        throw refuse();
    // The rule works both ways: these two kinds need an absolute path, and any other kind must
    // have an empty one.
    const bool carriesPath = kind == u"command" || kind == u"hashed";
    if (carriesPath ? !path.startsWith(u'/') : !path.isEmpty())
        throw refuse();
    // The time is when the text was read back, not when the probe ran, and each call gets a new id
    // even for identical text.
    return ShellObservation{QUuid::createUuid(), Date::now(), command, kind.toString(),
                            path.isEmpty() ? std::nullopt : std::optional<QString>(path.toString())};
}

} // namespace ShellDiagnostics
} // namespace veldmark
