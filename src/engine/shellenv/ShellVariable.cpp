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
    return keyword.isEmpty() ? t.contains(QLatin1Char('=')) : t.startsWith(keyword);
}

const QStringList& closingWords() {
    static const QStringList words{QStringLiteral("fi"), QStringLiteral("done"), QStringLiteral("esac"),
                                   QStringLiteral("}"),  QStringLiteral("end"),  QStringLiteral(")")};
    return words;
}

const QStringList& openingWords() {
    static const QStringList words{QStringLiteral("if"),      QStringLiteral("for"),      QStringLiteral("while"),
                                   QStringLiteral("until"),   QStringLiteral("case"),     QStringLiteral("repeat"),
                                   QStringLiteral("select"),  QStringLiteral("foreach"),  QStringLiteral("function"),
                                   QStringLiteral("switch"),  QStringLiteral("begin"),    QStringLiteral("{")};
    return words;
}

// The fish set options that keep a line one the program may rewrite.
const QStringList& plainFishOptions() {
    static const QStringList words{QStringLiteral("-gx"), QStringLiteral("-xg"), QStringLiteral("-g"),
                                   QStringLiteral("-x")};
    return words;
}

// A here-document, a continued line, or an odd number of apostrophes, double quotes or backquotes: what
// follows may be read as part of this line.
bool opensContinuation(QStringView t) {
    int apostrophes = 0, quotes = 0, backquotes = 0;
    for (qsizetype i = 0; i < t.size(); ++i) {
        const char16_t c = t.at(i).unicode();
        if (c == u'<' && i + 1 < t.size() && t.at(i + 1) == u'<')
            return true;
        apostrophes += c == u'\'';
        quotes += c == u'"';
        backquotes += c == u'`';
    }
    return t.endsWith(u'\\') || apostrophes % 2 != 0 || quotes % 2 != 0 || backquotes % 2 != 0;
}

// The name in upper case; names are ASCII, which needs no table.
QString upperCased(const QString& name) {
    for (QChar c : name) {
        if (c.unicode() >= 0x80)
            return name.toUpper();
    }
    QString upper = name;
    for (QChar& c : upper) {
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - (u'a' - u'A'));
    }
    return upper;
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
    static const QStringList parts{QStringLiteral("TOKEN"),      QStringLiteral("SECRET"), QStringLiteral("PASSWORD"),
                                   QStringLiteral("PASSWD"),     QStringLiteral("CREDENTIAL"), QStringLiteral("KEY"),
                                   QStringLiteral("AUTH"),       QStringLiteral("COOKIE")};
    const QString upper = upperCased(name);
    // Names are a few characters long: a plain scan beats a substring search set up per part.
    for (qsizetype i = 0; i < upper.size(); ++i) {
        for (const QString& part : parts) {
            if (part.front() == upper.at(i) && QStringView(upper).mid(i).startsWith(part))
                return true;
        }
    }
    return false;
}

bool ShellVariable::allowsEditing(const QString& name) {
    static const QStringList prefixes{
        QStringLiteral("PATH"),    QStringLiteral("FPATH"),    QStringLiteral("CDPATH"), QStringLiteral("IFS"),
        QStringLiteral("ZDOTDIR"), QStringLiteral("ENV"),      QStringLiteral("BASH_ENV"), QStringLiteral("HOME"),
        QStringLiteral("SHELL"),   QStringLiteral("LD_"),      QStringLiteral("DYLD_"),  QStringLiteral("SSH_"),
        QStringLiteral("HIST"),    QStringLiteral("PROMPT"),   QStringLiteral("PS1")};
    if (isSensitive(name))
        return false;
    const QString upper = upperCased(name);
    for (const QString& prefix : prefixes) {
        if (upper.startsWith(prefix))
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
    ShellText::LineCursor cursor(text);
    for (QStringView line; cursor.next(line);) {
        ++number;
        const QStringView t = line.trimmed();
        if (t.isEmpty() || t.startsWith(u'#'))
            continue;
        std::optional<QRegularExpressionMatch> editableForm;
        if (mayMatch(t, patterns.headKeyword))
            editableForm = patterns.editable.match(line);
        const bool matched = editableForm && editableForm->hasMatch();
        const bool insideSomething = depth != 0 || continued;

        if (!matched) {
            qsizetype end = 0;
            while (end < t.size() && !t.at(end).isSpace() && t.at(end) != u';')
                ++end;
            const QStringView first = t.left(end);
            const bool closes = ShellText::isOneOf(first, closingWords());
            const bool opens = !closes && (ShellText::isOneOf(first, openingWords()) || t.endsWith(u'{') || t.endsWith(u"=(") ||
                                           t.endsWith(u"$("));
            const bool continues = opensContinuation(t);
            // A complete declaration of the other kind changes nothing; asked only where it would matter.
            if ((closes || opens || continues) &&
                !(mayMatch(t, patterns.otherKeyword) && patterns.otherKind.match(line).hasMatch())) {
                if (closes)
                    depth = std::max(0, depth - 1);
                if (opens)
                    ++depth;
                if (continues)
                    continued = true;
            }
        }

        // The editable form begins with the declaration head, which names the same name in the same place.
        std::optional<QRegularExpressionMatch> start;
        if (!matched) {
            if (!mayMatch(t, patterns.headKeyword))
                continue;
            start = patterns.start.match(line);
            if (!start->hasMatch())
                continue;
        }

        ShellVariable variable;
        variable.file = file;
        variable.line = number;
        variable.name = matched ? editableForm->captured(2) : start->captured(1);
        variable.isAlias = aliases;
        variable.sourceLine = line.toString();
        if (matched) {
            // The tail groups run to the end of the line, so the suffix is everything after the value.
            variable.prefix = line.left(editableForm->capturedEnd(1)).toString();
            variable.suffix = line.mid(editableForm->capturedStart(4)).toString();
            variable.value = decodeValue(editableForm->capturedView(3), shell);
        } else {
            variable.value = ShellText::trimNewlines(line.mid(start->capturedEnd(0))).toString();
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
                    if (!ShellText::isOneOf(head.at(i), plainFishOptions()))
                        optionsKeepEditable = false;
                }
            }
        } else {
            variable.exported = !aliases && (t.startsWith(u"export ") || t.startsWith(u"export\t"));
        }

        variable.sensitive = !aliases && isSensitive(variable.name);
        variable.editable =
            !insideSomething && matched && optionsKeepEditable && (aliases || allowsEditing(variable.name));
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
