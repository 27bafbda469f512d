/*
 * Tables of start-up text in zsh, bash and fish syntax are parsed into records, and each record is
 * flattened to one readable line and compared with the expected list. The same records then go
 * through a round trip: the value is quoted again between its stored prefix and suffix, parsed
 * once more and compared with the first reading. A generated file of about 4 MiB repeats only the
 * round trip, with a floor on the record count. The last test leaves the parser's text input and
 * reads files from a fixture home, where the order of files and the skipping of a bad one matter.
 */
#include "engine/shellenv/ShellVariable.h"

#include "engine/shellenv/ManagedVariable.h"
#include "support/ShellFixtures.h"
#include "support/TestSupport.h"

#include <random>

namespace veldmark {
namespace {

using ShellDiagnostics::Shell;

// "line name=value" and the flags E(ditable) X (exported) S(ensitive), so a row reads like the file.
QStringList described(const QList<ShellVariable>& records) {
    QStringList lines;
    for (const ShellVariable& v : records) {
        QString flags;
        if (v.editable)
            flags += QLatin1Char('E');
        if (v.exported)
            flags += QLatin1Char('X');
        if (v.sensitive)
            flags += QLatin1Char('S');
        lines << QStringLiteral("%1 %2=%3 %4").arg(v.line).arg(v.name, v.value, flags).trimmed();
    }
    return lines;
}

// Every record in an editable form splits its line into prefix, value as written and suffix: the value
// rewritten in the shell's own quoting between the same prefix and suffix reads back as the same value.
void expectRewritableLines(const QList<ShellVariable>& records, Shell shell) {
    for (const ShellVariable& v : records) {
        // A record that is not editable promises nothing about its split, so it is passed over.
        if (!v.editable)
            continue;
        SCOPED_TRACE(v.sourceLine.toStdString());
        ASSERT_TRUE(v.sourceLine.startsWith(v.prefix));
        ASSERT_TRUE(v.sourceLine.endsWith(v.suffix));
        // The two checks above would also pass when prefix and suffix overlap. For the line "A=1",
        // prefix "A=1" and suffix "1" both match, but 3 + 1 is more than the line's 3 characters.
        ASSERT_LE(v.prefix.size() + v.suffix.size(), v.sourceLine.size());
        // "EDITOR=vim # default" is rebuilt as "EDITOR=", the quoted vim and " # default", so an
        // edit leaves the comment in place.
        const QString rewritten = v.prefix + ManagedVariableEdit::quote(v.value, shell) + v.suffix;
        const QList<ShellVariable> again = ShellVariable::parse(rewritten, v.file, shell, v.isAlias);
        // A value that escaped its quotes could yield no record or several. The assertion also
        // guards the calls to first() below.
        ASSERT_EQ(again.size(), 1);
        EXPECT_TRUE(again.first().editable);
        EXPECT_EQ(again.first().value, v.value);
        // Prefix and suffix have to survive too, otherwise a second edit of the same line would
        // cut it at another place.
        EXPECT_EQ(again.first().prefix, v.prefix);
        EXPECT_EQ(again.first().suffix, v.suffix);
    }
}

TEST(ShellVariable, DeclarationsWithTheirValuesAndWhetherTheyMayBeRewritten) {
    struct Case {
        const char* name;
        Shell shell;
        // Chooses which kind of declaration is collected. A line of the other kind gives no
        // record, but its quotes still have to be read as closed, which two rows check.
        bool aliases;
        const char* text;
        QStringList expected;
        // The default lets a row leave out both parts. An empty prefix means neither is compared.
        QString prefix = {}; // of the first record, when given
        QString suffix = {};
    };
    const QList<Case> cases{
        {"exported", Shell::zsh, false, "export EDITOR=vim", {QStringLiteral("1 EDITOR=vim EX")},
         QStringLiteral("export EDITOR="), QString()},
        {"indented", Shell::zsh, false, "  export EDITOR=vim", {QStringLiteral("1 EDITOR=vim EX")},
         QStringLiteral("  export EDITOR="), QString()},
        {"trailing comment", Shell::zsh, false, "EDITOR=vim # default", {QStringLiteral("1 EDITOR=vim E")},
         QStringLiteral("EDITOR="), QStringLiteral(" # default")},
        {"escaped apostrophe", Shell::zsh, false, "export FOO='it'\\''s'", {QStringLiteral("1 FOO=it's EX")}},
        {"double quotes", Shell::bash, false, "export FOO=\"a b\"", {QStringLiteral("1 FOO=a b EX")}},
        {"dollar inside double quotes", Shell::zsh, false, "export FOO=\"$HOME/x\"",
         {QStringLiteral("1 FOO=\"$HOME/x\" X")}},
        {"empty value", Shell::zsh, false, "export FOO=", {QStringLiteral("1 FOO= EX")}},
        {"two words", Shell::zsh, false, "export FOO=a b", {QStringLiteral("1 FOO=a b X")}},
        {"protected names", Shell::zsh, false, "export PATH=/x\nexport HOMEBREW_PREFIX=/opt\nHISTSIZE=1\nPS1X=a",
         {QStringLiteral("1 PATH=/x X"), QStringLiteral("2 HOMEBREW_PREFIX=/opt X"), QStringLiteral("3 HISTSIZE=1"),
          QStringLiteral("4 PS1X=a")}},
        {"sensitive names", Shell::bash, false, "export GITHUB_TOKEN=x\nnpm_auth=y\nMY_KEY_FILE=z",
         {QStringLiteral("1 GITHUB_TOKEN=x XS"), QStringLiteral("2 npm_auth=y S"), QStringLiteral("3 MY_KEY_FILE=z S")}},
        {"an alias named token", Shell::zsh, true, "alias token='x'", {QStringLiteral("1 token=x E")}},
        {"blocks", Shell::zsh, false,
         "if true; then\n  export A=1\nfi\nexport B=2\nfor x in 1; do\nexport C=3\ndone\nf() {\nexport D=4\n}\nexport E=5",
         {QStringLiteral("2 A=1 X"), QStringLiteral("4 B=2 EX"), QStringLiteral("6 C=3 X"), QStringLiteral("9 D=4 X"),
          QStringLiteral("11 E=5 EX")}},
        {"an odd apostrophe holds every later line", Shell::zsh, false, "echo \"it's\"\nexport A=1\nfi\nexport B=2",
         {QStringLiteral("2 A=1 X"), QStringLiteral("4 B=2 X")}},
        {"a here-document holds every later line", Shell::bash, false, "cat <<EOF\nexport A=1\nEOF\nexport B=2",
         {QStringLiteral("2 A=1 X"), QStringLiteral("4 B=2 X")}},
        {"carriage return kept in the suffix", Shell::zsh, false, "export A=1\r\nexport B='x' # c\r",
         {QStringLiteral("1 A=1 EX"), QStringLiteral("2 B=x EX")}, QStringLiteral("export A="), QStringLiteral("\r")},
        {"a complete alias line does not open a quote", Shell::zsh, false, "alias x=\"it's\"\nexport A=1",
         {QStringLiteral("2 A=1 EX")}},
        {"a complete variable line does not open a quote", Shell::zsh, true, "export A=\"it's\"\nalias x=y",
         {QStringLiteral("2 x=y E")}},
        {"fish exported", Shell::fish, false, "set -gx EDITOR vim", {QStringLiteral("1 EDITOR=vim EX")},
         QStringLiteral("set -gx EDITOR "), QString()},
        {"fish universal", Shell::fish, false, "set -Ux EDITOR vim", {QStringLiteral("1 EDITOR=vim X")}},
        {"fish local", Shell::fish, false, "set -l X 1", {QStringLiteral("1 X=1")}},
        {"fish plain", Shell::fish, false, "set EDITOR vim", {QStringLiteral("1 EDITOR=vim E")}},
        {"fish list", Shell::fish, false, "set -gx PATH /a $PATH", {QStringLiteral("1 PATH=/a $PATH X")}},
        {"fish escapes", Shell::fish, false, "set -gx A 'it\\'s \\\\ x'", {QStringLiteral("1 A=it's \\ x EX")}},
        {"fish block", Shell::fish, false, "if status is-interactive\n  set -gx A 1\nend\nset -gx B 2",
         {QStringLiteral("2 A=1 X"), QStringLiteral("4 B=2 EX")}},
        {"fish aliases both ways", Shell::fish, true, "alias ll 'ls -la'\nalias ll='ls -la'",
         {QStringLiteral("1 ll=ls -la E"), QStringLiteral("2 ll=ls -la E")}},
        {"no declarations", Shell::zsh, false, "echo hi\n# export A=1\nsource ~/.x", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The path is the same for the fish and bash rows, so the syntax has to come from the
        // shell argument and not from the file name.
        const QList<ShellVariable> records =
            ShellVariable::parse(QString::fromUtf8(c.text), QStringLiteral("/h/.zshrc"), c.shell, c.aliases);
        EXPECT_EQ(described(records), c.expected);
        if (!c.prefix.isEmpty()) {
            ASSERT_FALSE(records.isEmpty());
            EXPECT_EQ(records.first().prefix, c.prefix);
            // Compared even when empty: for "export EDITOR=vim" nothing may follow the value.
            EXPECT_EQ(records.first().suffix, c.suffix);
        }
        for (const ShellVariable& v : records) {
            EXPECT_EQ(v.isAlias, c.aliases);
            // Line numbers start at 1, hence the subtraction. Splitting at the line feed alone
            // leaves a carriage return in the source line, and the suffix has to carry it.
            EXPECT_EQ(v.sourceLine, QString::fromUtf8(c.text).split(QLatin1Char('\n')).at(v.line - 1));
        }
        expectRewritableLines(records, c.shell);
    }
}

// Lower case and longer names are refused like the plain ones: ld_preload, path_extra, PS1X.
// API_TOKEN is refused as well, in line with the table above, where sensitive variables never
// carry E.
TEST(ShellVariable, NameRules) {
    EXPECT_TRUE(ShellVariable::allowsEditing(QStringLiteral("EDITOR")));
    for (const char* name : {"PATH", "path_extra", "HOMEBREW_PREFIX", "API_TOKEN", "ld_preload", "ssh_auth_sock", "PS1X"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(ShellVariable::allowsEditing(QString::fromLatin1(name)));
    }
    // The telling word may stand in the middle of the name and in lower case.
    EXPECT_TRUE(ShellVariable::isSensitive(QStringLiteral("my_cookie_jar")));
    EXPECT_FALSE(ShellVariable::isSensitive(QStringLiteral("HOME")));
}

// A generated 4 MiB start-up file of every form, with carriage returns, blocks and quotes thrown in: every
// editable record still splits its line exactly.
TEST(ShellVariable, EveryEditableLineOfALargeFileSplitsExactly) {
    // The fixed seed makes a failing run repeatable with the same build.
    std::mt19937 random(38);
    const QStringList values{QStringLiteral("vim"), QStringLiteral("'a b'"), QStringLiteral("'it'\\''s'"),
                             QStringLiteral("\"x y\""), QStringLiteral(""), QStringLiteral("/opt/x:/y"),
                             QStringLiteral("\"$HOME\""), QStringLiteral("a b")};
    const QStringList tails{QString(), QStringLiteral(" # note"), QStringLiteral("\r"), QStringLiteral("  ")};
    QString text;
    // Makes the generated names unique. It is not the line number in the text, since the if block
    // adds three lines for one step.
    int line = 0;
    while (text.size() < 4'194'304) {
        const auto pick = [&](const QStringList& list) { return list.at(random() % list.size()); };
        // Seven draws in ten give an export, and one each a block, an alias and a comment.
        switch (random() % 10) {
        case 0: text += QStringLiteral("if [ -n \"$X\" ]; then\n  export IN%1=1\nfi\n").arg(line); break;
        case 1: text += QStringLiteral("alias a%1=%2%3\n").arg(line).arg(pick(values), pick(tails)); break;
        case 2: text += QStringLiteral("# comment %1\n").arg(line); break;
        default:
            text += QStringLiteral("%1export V%2=%3%4\n")
                        .arg(random() % 3 == 0 ? QStringLiteral("  ") : QString())
                        .arg(line)
                        .arg(pick(values), pick(tails));
        }
        ++line;
    }
    for (bool aliases : {false, true}) {
        SCOPED_TRACE(aliases);
        const QList<ShellVariable> records = ShellVariable::parse(text, QStringLiteral("/h/.zshrc"), Shell::zsh, aliases);
        // Keeps the round trip from passing on an empty list. Aliases come from one draw in ten,
        // so their pass has the smaller margin.
        EXPECT_GT(records.size(), 10'000);
        expectRewritableLines(records, Shell::zsh);
    }
}

TEST(ShellVariable, VariablesReadTheUserFilesInOrderAndPassOverUnreadableOnes) {
    test::ShellFixtureHome machine;
    const QString bashrc = machine.writeUserFile(Shell::bash, QStringLiteral(".bashrc"), "export B=2\nalias l=ls\n");
    const QString profile = machine.writeUserFile(Shell::bash, QStringLiteral(".profile"), "export P=1\n");
    // The byte 0xFF cannot occur in UTF-8. The file adds no record and does not stop the others
    // from being read.
    machine.writeUserFile(Shell::bash, QStringLiteral(".bash_login"), "export BAD=\xff\n");
    machine.writeSystemFile(QStringLiteral("/etc/profile"), "export SYSTEM=1\n");
    const QList<ShellVariable> variables = ShellDiagnostics::variables(machine.home(), Shell::bash, false);
    ASSERT_EQ(variables.size(), 2);
    // .profile comes first although it was written second, so the order is the reader's own and
    // not that of creation.
    EXPECT_EQ(variables.at(0).file, profile);
    EXPECT_EQ(variables.at(1).file, bashrc);
    const QList<ShellVariable> aliases = ShellDiagnostics::variables(machine.home(), Shell::bash, true);
    ASSERT_EQ(aliases.size(), 1);
    EXPECT_EQ(aliases.first().id(), bashrc + QStringLiteral(":2"));
}

} // namespace
} // namespace veldmark
