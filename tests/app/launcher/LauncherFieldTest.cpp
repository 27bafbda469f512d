// The search panel's field: keys it turns into callbacks, keys it leaves to an input method, and focus
// taken once per token.
#include "app/launcher/LauncherField.h"

#include <QInputMethodEvent>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace veldmark::test {
namespace {

// The field reports through four callbacks, and the fixture writes them down in two lists: edited
// text goes to edits, and close, submit and move go to calls under a name. A test can therefore
// check order and number in one comparison.
class LauncherFieldTest : public ::testing::Test {
protected:
    void SetUp() override {
        LauncherField::Actions actions;
        actions.edited = [this](const QString& text) { edits.append(text); };
        actions.close = [this] { calls.append(QStringLiteral("close")); };
        actions.submit = [this] { calls.append(QStringLiteral("submit")); };
        actions.move = [this](int step) { calls.append(QStringLiteral("move %1").arg(step)); };
        // The window is the parent of both fields and deletes them, so the raw pointers own
        // nothing.
        field = new LauncherField(std::move(actions), &window);
        other = new QLineEdit(&window);
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(field);
        layout->addWidget(other);
        window.show();
        // A failed wait here is fatal in SetUp, so the test body is skipped rather than run
        // against a window that cannot hold focus.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
    }

    // Sends preedit text with no commit string, which leaves a composition open until a later
    // event ends it. sendEvent delivers at once, so the field's state can be checked on return.
    void compose(const QString& preedit) {
        QInputMethodEvent event(preedit, {});
        QCoreApplication::sendEvent(field, &event);
    }

    QWidget window;
    LauncherField* field = nullptr;
    QLineEdit* other = nullptr;
    QStringList edits;
    QStringList calls;
};

TEST_F(LauncherFieldTest, KeysBecomeCallbacksExceptDuringAComposition) {
    field->setFocus();
    for (Qt::Key key : {Qt::Key_Down, Qt::Key_Up, Qt::Key_Return, Qt::Key_Escape}) {
        QTest::keyClick(field, key);
    }
    // Down is step 1 and Up is step -1.
    EXPECT_EQ(calls, (QStringList{QStringLiteral("move 1"), QStringLiteral("move -1"), QStringLiteral("submit"),
                                  QStringLiteral("close")}));

    calls.clear();
    QTest::keyClicks(field, QStringLiteral("ab"));
    QTest::keyClick(field, Qt::Key_Left);
    QTest::keyClick(field, Qt::Key_Tab);
    EXPECT_TRUE(calls.isEmpty()) << "left and tab keep their ordinary meaning";
    // Each report carries the whole text after the key, so typing a and b gives "a" and then "ab".
    // Left changes no text and adds no report.
    EXPECT_EQ(edits, (QStringList{QStringLiteral("a"), QStringLiteral("ab")}));

    // Tab in its ordinary meaning moves the focus on, so the field takes it back before composing.
    field->setFocus();
    compose(QStringLiteral("ni"));
    ASSERT_TRUE(field->composing());
    for (Qt::Key key : {Qt::Key_Down, Qt::Key_Up, Qt::Key_Return, Qt::Key_Escape}) {
        QTest::keyClick(field, key);
    }
    EXPECT_TRUE(calls.isEmpty()) << "the input method owns the keys while composing";
    // This event has an empty preedit, which ends the composition as it inserts the text. The
    // Return below then counts as a submit again.
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("你"));
    QCoreApplication::sendEvent(field, &commit);
    EXPECT_FALSE(field->composing());
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(calls, QStringList{QStringLiteral("submit")});
}

TEST_F(LauncherFieldTest, TakesFocusOncePerTokenAndTakesTheOwnersTextWithoutAnEcho) {
    const QUuid token = QUuid::createUuid();
    // Focus starts on the other field, so finding it in the field later proves that update moved
    // it.
    other->setFocus();
    field->update(QStringLiteral("abc"), token);
    QTRY_VERIFY(field->hasFocus());
    EXPECT_EQ(field->text(), QStringLiteral("abc"));

    other->setFocus();
    field->update(QStringLiteral("abc"), token);
    // Two rounds, so that a focus change posted during the first would still run before the check.
    // Without them the check could pass too early.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(other->hasFocus()) << "the same token takes no focus";

    field->update(QStringLiteral("abc"), QUuid::createUuid());
    QTRY_VERIFY(field->hasFocus()); // a new one does, with the text unchanged

    field->update(QString(), QUuid::createUuid());
    EXPECT_TRUE(field->text().isEmpty());
    // Covers the whole test: three updates to "abc" and one to empty text.
    EXPECT_TRUE(edits.isEmpty()) << "the owner's own change comes not back";
}

} // namespace
} // namespace veldmark::test
