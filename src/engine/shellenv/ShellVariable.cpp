#include "engine/shellenv/ShellVariable.h"

#include "engine/core/DevelopmentMetadata.h"
#include "engine/shellenv/ShellText.h"

#include <QRegularExpression>

namespace veldmark {

namespace {

using ShellDiagnostics::Shell;

QRegularExpression compiled(const QString& pattern) {
    QRegularExpression expression(pattern);
    if (!expression.isValid())
        qFatal("%s: %s", qPrintable(pattern), qPrintable(expression.errorString()));
    expression.optimize();
    return expression;
}

// The three patterns of one shell syntax and one kind of declaration.
struct Patterns {
    QRegularExpression editable;    // the whole line in a form that may be rewritten
    QRegularExpression start;       // the line begins a declaration of this kind; group 1 is the name
    QRegularExpression otherKind;   // the whole line is a complete declaration of the other kind
    QLatin1String headKeyword;  // what the trimmed line must start with for `start` to match, if anything
    QLatin1String otherKeyword; // the same for `otherKind`
};

const Patterns& patternsFor(Shell shell, bool aliases) {
    static const auto build = [](bool fish, bool aliases) {
        const QString variableHead = fish ? QStringLiteral(R"(set[ \t]+(?:-[A-Za-z]+[ \t]+)*([A-Za-z_][A-Za-z0-9_]*)[ \t]+)")
                                          : QStringLiteral(R"((?:export[ \t]+)?([A-Za-z_][A-Za-z0-9_]*)=)");
        const QString aliasHead = QStringLiteral(R"(alias[ \t]+([A-Za-z0-9_][A-Za-z0-9_.+-]*))") +
                                  (fish ? QStringLiteral(R"((?:=|[ \t]+))") : QStringLiteral("="));
        const QString value = fish ? QStringLiteral(R"('(?:[^'\\]|\\['\\])*'|"[^"$\\]*"|[A-Za-z0-9_./:@,+%=-]+)")
                                   : QStringLiteral(R"('[^']*'(?:\\''[^']*')*|"[^"$\x60\\]*"|[A-Za-z0-9_./:@,+%=-]*)");
        const QString head = aliases ? aliasHead : variableHead;
        const QString other = aliases ? variableHead : aliasHead;
        const QLatin1String variableKeyword = fish ? QLatin1String("set") : QLatin1String();
        const QLatin1String aliasKeyword("alias");
        return Patterns{
            compiled(QStringLiteral(R"(\A([ \t]*)") + head + QStringLiteral(")(") + value +
                     QStringLiteral(R"()([ \t]+(?:#[^\r]*)?|\r?)(\r?)\z)")),
            compiled(QStringLiteral(R"(\A[ \t]*)") + head),
            compiled(QStringLiteral(R"(\A[ \t]*)") + other + QStringLiteral("(?:") + value +
                     QStringLiteral(R"()(?:[ \t]+(?:#[^\r]*)?)?\r?\z)")),
            aliases ? aliasKeyword : variableKeyword,
            aliases ? variableKeyword : aliasKeyword,
        };
    };
    static const Patterns table[2][2] = {{build(false, false), build(false, true)},
                                         {build(true, false), build(true, true)}};
    return table[shell == Shell::fish ? 1 : 0][aliases ? 1 : 0];
}

// A cheap test that lets most lines skip a pattern that cannot match them.
bool mayMatch(QStringView t, QLatin1String keyword) {
    return keyword.isEmpty() ? t.contains(u'=') : t.startsWith(keyword);
}

bool isOneOf(QStringView word, std::initializer_list<const char16_t*> words) {
    for (const char16_t* candidate : words) {
        if (word == QStringView(candidate))
            return true;
    }
    return false;
}

QString decodeValue(QStringView written, Shell shell) {
    if (written.startsWith(u'"'))
        return written.mid(1, written.size() - 2).toString();
    if (!written.startsWith(u'\''))
        return written.toString();
    QString inner = written.mid(1, written.size() - 2).toString();
    if (shell == Shell::fish) {
        static const QRegularExpression escape = compiled(QStringLiteral(R"(\\(['\\]))"));
        return inner.replace(escape, QStringLiteral("\\1"));
    }
    return inner.replace(QStringLiteral("'\\''"), QStringLiteral("'"));
}

} // namespace

QString ShellVariable::id() const {
    return file + QLatin1Char(':') + QString::number(line);
}

bool ShellVariable::isSensitive(const QString& name) {
    const QString upper = name.toUpper();
    for (const char16_t* part : {u"TOKEN", u"SECRET", u"PASSWORD", u"PASSWD", u"CREDENTIAL", u"KEY", u"AUTH",
                                 u"COOKIE"}) {
        if (upper.contains(QStringView(part)))
            return true;
    }
    return false;
}

bool ShellVariable::allowsEditing(const QString& name) {
    if (isSensitive(name))
        return false;
    const QString upper = name.toUpper();
    for (const char16_t* prefix : {u"PATH", u"FPATH", u"CDPATH", u"IFS", u"ZDOTDIR", u"ENV", u"BASH_ENV", u"HOME",
                                   u"SHELL", u"LD_", u"DYLD_", u"SSH_", u"HIST", u"PROMPT", u"PS1"}) {
        if (upper.startsWith(QStringView(prefix)))
            return false;
    }
    return true;
}

QList<ShellVariable> ShellVariable::parse(const QString& text, const QString& file, Shell shell, bool aliases) {
    const Patterns& patterns = patternsFor(shell, aliases);
    QList<ShellVariable> result;
    int depth = 0;
    bool continued = false;
    int number = 0;
    for (QStringView line : ShellText::lines(text)) {
        ++number;
        const QStringView t = line.trimmed();
        if (t.isEmpty() || t.startsWith(u'#'))
            continue;
        const QRegularExpressionMatch editableForm =
            mayMatch(t, patterns.headKeyword) ? patterns.editable.match(line) : QRegularExpressionMatch();
        const bool matched = editableForm.hasMatch();
        const bool insideSomething = depth != 0 || continued;

        if (!matched && !(mayMatch(t, patterns.otherKeyword) && patterns.otherKind.match(line).hasMatch())) {
            qsizetype end = 0;
            while (end < t.size() && !t.at(end).isSpace() && t.at(end) != u';')
                ++end;
            const QStringView first = t.left(end);
            if (isOneOf(first, {u"fi", u"done", u"esac", u"}", u"end", u")"})) {
                depth = std::max(0, depth - 1);
            } else if (isOneOf(first, {u"if", u"for", u"while", u"until", u"case", u"repeat", u"select", u"foreach",
                                       u"function", u"switch", u"begin", u"{"}) ||
                       t.endsWith(u'{') || t.endsWith(u"=(") || t.endsWith(u"$(")) {
                ++depth;
            }
            if (t.contains(u"<<") || t.endsWith(u'\\') || t.count(u'\'') % 2 != 0 || t.count(u'"') % 2 != 0 ||
                t.count(u'`') % 2 != 0) {
                continued = true;
            }
        }

        if (!mayMatch(t, patterns.headKeyword))
            continue;
        const QRegularExpressionMatch start = patterns.start.match(line);
        if (!start.hasMatch())
            continue;

        ShellVariable variable;
        variable.file = file;
        variable.line = number;
        variable.name = start.captured(1);
        variable.isAlias = aliases;
        variable.sourceLine = line.toString();
        if (matched) {
            variable.prefix = editableForm.captured(1);
            variable.suffix = editableForm.captured(4) + editableForm.captured(5);
            variable.value = decodeValue(editableForm.capturedView(3), shell);
        } else {
            variable.value = ShellText::trimNewlines(line.mid(start.capturedEnd(0))).toString();
        }

        bool optionsKeepEditable = true;
        if (shell == Shell::fish) {
            const QList<QStringView> words = ShellText::words(t);
            bool anyX = false;
            for (qsizetype i = 1; i < words.size() && words.at(i).startsWith(u'-'); ++i)
                anyX = anyX || words.at(i).contains(u'x');
            variable.exported = !aliases && anyX;
            if (!aliases && matched) {
                const QList<QStringView> head = ShellText::words(variable.prefix);
                for (qsizetype i = 1; i + 1 < head.size(); ++i) {
                    if (!isOneOf(head.at(i), {u"-gx", u"-xg", u"-g", u"-x"}))
                        optionsKeepEditable = false;
                }
            }
        } else {
            variable.exported = !aliases && (t.startsWith(u"export ") || t.startsWith(u"export\t"));
        }

        variable.editable = !insideSomething && matched && optionsKeepEditable && (aliases || allowsEditing(variable.name));
        variable.sensitive = !aliases && isSensitive(variable.name);
        result << variable;
    }
    return result;
}

namespace ShellDiagnostics {

QList<ShellVariable> variables(const QString& directory, Shell shell, bool aliases) {
    QList<ShellVariable> result;
    for (const QString& name : userConfigurationFiles(shell)) {
        const QString file = directory + QLatin1Char('/') + name;
        QString text;
        try {
            text = DevelopmentMetadata::text(file);
        } catch (const Error&) {
            continue;
        }
        result << ShellVariable::parse(text, file, shell, aliases);
    }
    return result;
}

} // namespace ShellDiagnostics
} // namespace veldmark
