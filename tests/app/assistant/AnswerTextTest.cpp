// The answer reader: inline Markdown as styled runs (a table of cases, links and images among them), lines and
// spaces kept, hostile lines read in one pass, and the widget that shows a growing answer without fetching
// or opening anything, in bounded steps when it arrives faster than it is drawn.
#include "app/assistant/AnswerText.h"
#include "app/kit/InventoryAppearance.h"

#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QPainter>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>

namespace veldmark::test {
namespace {

// The runs as one text: <b>strong</b>, <i>emphasis</i>, <c>code</c>, <s>strike</s>.
QString shown(const QList<AnswerText::Span>& spans) {
    QString out;
    for (const AnswerText::Span& span : spans) {
        QString text = span.text;
        const auto wrap = [&text](bool on, const char* tag) {
            if (on) {
                text = QStringLiteral("<%1>").arg(QLatin1String(tag)) + text + QStringLiteral("</%1>").arg(QLatin1String(tag));
            }
        };
        wrap(span.code, "c");
        wrap(span.strike, "s");
        wrap(span.emphasis, "i");
        wrap(span.strong, "b");
        out += text;
    }
    return out;
}

TEST(AnswerText, ReadsInlineMarkdownOnly) {
    struct Case {
        const char* name;
        const char* line;
        const char* expected;
    };
    const Case cases[] = {
        {"plain", "没有格式的回答 [1]", "没有格式的回答 [1]"},
        {"strong", "这是**重点**内容", "这是<b>重点</b>内容"},
        {"strong underscores", "__bold__ text", "<b>bold</b> text"},
        {"emphasis", "an *italic* word", "an <i>italic</i> word"},
        {"emphasis underscores", "an _italic_ word", "an <i>italic</i> word"},
        {"no emphasis inside a word with underscores", "snake_case_name", "snake_case_name"},
        {"strong and emphasis", "***both***", "<b><i>both</i></b>"},
        {"nested", "*a **b** c*", "<i>a </i><b><i>b</i></b><i> c</i>"},
        {"unclosed", "**没有闭合", "**没有闭合"},
        {"spaces around are no delimiters", "2 * 3 * 4", "2 * 3 * 4"},
        {"strike", "~~旧价格~~ 新价格", "<s>旧价格</s> 新价格"},
        {"strike of another length", "~~a~ b", "~~a~ b"},
        {"code", "运行 `du -sh *` 查看", "运行 <c>du -sh *</c> 查看"},
        {"code with backticks", "``a ` b``", "<c>a ` b</c>"},
        {"code keeps its stars", "`**x**`", "<c>**x**</c>"},
        {"unclosed code", "`open", "`open"},
        {"link keeps its text", "见[官方文档](https://example.com/a_(b)) 第二节", "见官方文档 第二节"},
        {"link with a title", "[文档](https://x.cn \"标题\")", "文档"},
        {"link text with strong", "[**粗体**链接](u)", "<b>粗体</b>链接"},
        {"image keeps its alt text", "![示意图](http://127.0.0.1:9/x.png)", "示意图"},
        {"citation is no link", "依据 [2] 和 [3]。", "依据 [2] 和 [3]。"},
        {"bracket then space", "[2] (见上)", "[2] (见上)"},
        {"autolink", "<https://api.deepseek.com/docs>", "https://api.deepseek.com/docs"},
        {"email autolink", "<someone@example.com>", "someone@example.com"},
        {"html stays text", "<b>不是加粗</b>", "<b>不是加粗</b>"},
        {"escapes", "\\*不是强调\\* \\[1\\]", "*不是强调* [1]"},
        {"heading stays as written", "## 标题", "## 标题"},
        {"list stays as written", "- 第一项", "- 第一项"},
        {"spaces kept", "  两个空格  ", "  两个空格  "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shown(AnswerText::spans(QString::fromUtf8(c.line))), QString::fromUtf8(c.expected));
    }
}

TEST(AnswerText, ReadsHostileLinesInOnePass) {
    // Each of these makes a naive reader look ahead from every position again.
    const QStringList lines{
        QStringLiteral("*a").repeated(100000),
        QStringLiteral("[a](").repeated(100000),
        QStringLiteral("`").repeated(3000) + QStringLiteral("x ``").repeated(30000),
        QStringLiteral("<a:").repeated(100000),
        QStringLiteral("_a ").repeated(100000) + QStringLiteral("b_").repeated(100000),
        QStringLiteral("[").repeated(200000) + QStringLiteral("](x)"),
    };
    QElapsedTimer timer;
    timer.start();
    for (const QString& line : lines) {
        const QList<AnswerText::Span> spans = AnswerText::spans(line);
        qsizetype length = 0;
        for (const AnswerText::Span& span : spans) {
            length += span.text.size();
        }
        EXPECT_LE(length, line.size());
        EXPECT_FALSE(spans.isEmpty());
    }
    // Quadratic reading of these 1.3 M characters would take minutes, even on a loaded machine.
    EXPECT_LT(timer.elapsed(), 60000);
}

TEST(AnswerText, ShowsLinesAndStylesAndLoadsNothing) {
    AnswerText text;
    text.resize(400, 100);
    text.setAnswer(QStringLiteral("第一行 **重点**\n\n  第三行 [链接](http://127.0.0.1:9/)\r\n![图](http://127.0.0.1:9/i.png)"));
    EXPECT_EQ(text.toPlainText(), QStringLiteral("第一行 重点\n\n  第三行 链接\n图"));
    EXPECT_TRUE(text.document()->toHtml().indexOf(QStringLiteral("href")) < 0) << "nothing can be clicked";
    EXPECT_TRUE(text.document()->toHtml().indexOf(QStringLiteral("<img")) < 0);
    EXPECT_FALSE(text.openLinks());
    EXPECT_TRUE(text.isReadOnly());
    EXPECT_TRUE(text.textInteractionFlags() & Qt::TextSelectableByMouse);
    // The word in ** is bold, the rest is not.
    const QTextBlock first = text.document()->firstBlock();
    bool sawBold = false;
    for (auto it = first.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        const bool bold = fragment.charFormat().fontWeight() >= QFont::Bold;
        EXPECT_EQ(bold, fragment.text() == QStringLiteral("重点")) << fragment.text().toStdString();
        sawBold = sawBold || bold;
    }
    EXPECT_TRUE(sawBold);
}

TEST(AnswerText, AGrowingAnswerEndsAsTheWholeAnswerDrawnAtOnce) {
    const QString answer = QStringLiteral("先说**结论**：`a`\n然后 *细节* 在 [这里](u)\n最后~~删~~");
    AnswerText growing;
    QString sofar;
    for (const QChar c : answer) {
        sofar += c;
        growing.setAnswer(sofar);
    }
    AnswerText whole;
    whole.setAnswer(answer);
    EXPECT_EQ(growing.toPlainText(), whole.toPlainText());
    EXPECT_EQ(growing.document()->toHtml(), whole.document()->toHtml());
    // Another answer replaces it.
    growing.setAnswer(QStringLiteral("新的"));
    EXPECT_EQ(growing.toPlainText(), QStringLiteral("新的"));
}

// An answer with short and long lines, a line longer than a step with characters outside the BMP in it, CR LF and
// spans: what a fast stream hands the field.
QString longAnswer() {
    QString out;
    for (int line = 0; line < 60; ++line) {
        out += QStringLiteral("第 %1 行：**重点** 与 `code`，*细节*").arg(line);
        out += QString(line % 7, QLatin1Char('x'));
        out += line % 5 == 0 ? QStringLiteral("\r\n") : QStringLiteral("\n");
    }
    for (int i = 0; i < 260; ++i) {
        out += QStringLiteral("字😀");
    }
    out += QStringLiteral("\n最后~~删~~一行");
    return out;
}

TEST(AnswerText, AnAnswerArrivingFasterThanItIsDrawnEndsWholeDrawnInBoundedSteps) {
    QWidget host;
    host.resize(500, 400);
    AnswerText text(&host);
    text.resize(480, 100);
    host.show();
    QList<std::pair<qsizetype, qsizetype>> steps;
    QObject::connect(&text, &AnswerText::advanced, [&steps](qsizetype from, qsizetype to) { steps.append({from, to}); });

    // Pieces larger than a step arrive with no turn of the event loop between them: one step is drawn, the rest
    // waits for the following turns.
    const QString answer = longAnswer();
    ASSERT_GT(answer.size(), 4 * AnswerText::kStepCharacters);
    const qsizetype piece = 2 * AnswerText::kStepCharacters + 1;
    for (qsizetype at = piece; at < answer.size() + piece; at += piece) {
        text.followAnswer(answer.first(std::min(at, answer.size())));
    }
    EXPECT_LE(text.drawnLength(), AnswerText::kStepCharacters);
    EXPECT_FALSE(text.caughtUp());
    EXPECT_EQ(text.answer(), answer);
    ASSERT_TRUE(QTest::qWaitFor([&text] { return text.caughtUp(); }, 20000));

    AnswerText whole;
    whole.setAnswer(answer);
    EXPECT_EQ(text.toPlainText(), whole.toPlainText());
    EXPECT_EQ(text.document()->toHtml(), whole.document()->toHtml());
    qsizetype drawn = 0;
    for (const auto& [from, to] : steps) {
        SCOPED_TRACE(QStringLiteral("%1..%2").arg(from).arg(to).toStdString());
        EXPECT_EQ(from, drawn) << "steps follow one another";
        EXPECT_LE(to - from, AnswerText::kStepCharacters);
        EXPECT_TRUE(to == answer.size() || !answer.at(to - 1).isHighSurrogate()) << "never half a pair";
        drawn = to;
    }
    EXPECT_EQ(drawn, answer.size());

    // A hidden field draws nothing more until it shows again.
    host.hide();
    const QString more = answer + QStringLiteral("\n") + QString(2 * AnswerText::kStepCharacters, QChar(u'续'));
    text.followAnswer(more);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(text.drawnLength(), answer.size());
    host.show();
    ASSERT_TRUE(QTest::qWaitFor([&text] { return text.caughtUp(); }, 20000));
    EXPECT_TRUE(text.toPlainText().endsWith(QString(2 * AnswerText::kStepCharacters, QChar(u'续'))));

    // Another answer in the middle of a backlog starts over from it.
    text.followAnswer(more + more);
    const QString other = QStringLiteral("另一个回答 **全新**\n") + answer;
    text.followAnswer(other);
    ASSERT_TRUE(QTest::qWaitFor([&text] { return text.caughtUp(); }, 20000));
    whole.setAnswer(other);
    EXPECT_EQ(text.document()->toHtml(), whole.document()->toHtml());
}

// The field keeps its drawing in bands: what it shows after an answer streamed in and was painted as it grew,
// after another width and after a selection came and went, is the whole answer's text drawn afresh.
TEST(AnswerText, TheKeptDrawingFollowsEveryChangeOfTheText) {
    const auto shown = [](AnswerText& field) {
        QCoreApplication::processEvents();
        return field.grab().toImage().convertToFormat(QImage::Format_RGB32);
    };
    const auto drawnAfresh = [](AnswerText& field) {
        QImage image(field.viewport()->size(), QImage::Format_RGB32);
        image.fill(InventoryAppearance::panel.color());
        QPainter painter(&image);
        field.document()->drawContents(&painter);
        return image;
    };
    // Each field in a window of its own; with the focus a field draws its text itself, with the cursor.
    struct Shown {
        QWidget host;
        AnswerText field{&host};
        Shown() {
            host.resize(520, 2400);
            field.resize(480, 100);
            field.setFocusPolicy(Qt::NoFocus);
            host.show();
        }
    };
    const QString answer = longAnswer();
    Shown first;
    AnswerText& streamed = first.field;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&first.host));
    for (qsizetype at = 97; at < answer.size() + 97; at += 97) {
        streamed.followAnswer(answer.first(std::min(at, answer.size())));
        streamed.viewport()->repaint();
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(QTest::qWaitFor([&streamed] { return streamed.caughtUp(); }, 20000));

    Shown second;
    AnswerText& whole = second.field;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&second.host));
    whole.setAnswer(answer);
    QCoreApplication::processEvents();
    ASSERT_EQ(streamed.size(), whole.size());
    ASSERT_GT(streamed.height(), 2 * AnswerText::kBandHeight) << "the answer spans several bands";
    EXPECT_TRUE(shown(streamed) == shown(whole));
    EXPECT_TRUE(shown(whole) == drawnAfresh(whole));

    // A selection is drawn with the text itself, and leaves the kept drawing as it was.
    QTextCursor all(streamed.document());
    all.select(QTextCursor::Document);
    streamed.setTextCursor(all);
    EXPECT_FALSE(shown(streamed) == shown(whole)) << "the selection shows";
    streamed.setTextCursor(QTextCursor(streamed.document()));
    EXPECT_TRUE(shown(streamed) == shown(whole));

    // Another width lays the text out again.
    streamed.resize(300, streamed.height());
    whole.resize(300, whole.height());
    QCoreApplication::processEvents();
    ASSERT_EQ(streamed.size(), whole.size());
    EXPECT_TRUE(shown(streamed) == shown(whole));
    EXPECT_TRUE(shown(whole) == drawnAfresh(whole));
}

} // namespace
} // namespace veldmark::test
