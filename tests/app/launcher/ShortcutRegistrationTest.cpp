// The hot-key registration over a backend that holds keys in memory: what each choice grabs, lets go and
// answers, and which presses run the action.
#include "app/launcher/ShortcutRegistration.h"
#include "support/FakeHotKeys.h"

#include <gtest/gtest.h>

namespace veldmark::test {
namespace {

using S = LauncherShortcut;

TEST(LauncherShortcuts, LabelsUseThisPlatformsKeyCapsAndRawValuesStayTheCaseNames) {
    struct Case {
        S shortcut;
        const char* raw;
        QString title;
    };
    const Case cases[] = {
        {S::optionSpace, "optionSpace", QStringLiteral("Alt 空格")},
        {S::controlOptionSpace, "controlOptionSpace", QStringLiteral("Ctrl+Alt 空格")},
        {S::commandShiftSpace, "commandShiftSpace", QStringLiteral("Shift+Super 空格")},
        {S::controlOptionP, "controlOptionP", QStringLiteral("Ctrl+Alt P")},
        {S::disabled, "disabled", QStringLiteral("关闭")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(LauncherShortcuts::rawValue(c.shortcut), QString::fromLatin1(c.raw));
        EXPECT_EQ(LauncherShortcuts::title(c.shortcut), c.title);
        EXPECT_EQ(LauncherShortcuts::combination(c.shortcut).has_value(), c.shortcut != S::disabled);
    }
}

class ShortcutRegistrationTest : public ::testing::Test {
protected:
    std::shared_ptr<FakeHotKeyDesk> desk = std::make_shared<FakeHotKeyDesk>();
    ShortcutRegistration registration{fakeHotKeys(desk)};
    int presses = 0;

    void SetUp() override {
        registration.onPress = [this] { ++presses; };
    }
};

TEST_F(ShortcutRegistrationTest, DisabledLetsGoOfAnEarlierKeyAndInstallsNothingOnItsOwn) {
    EXPECT_EQ(registration.set(S::disabled), std::nullopt);
    EXPECT_FALSE(desk->installed) << "no handler without a real key";
    EXPECT_EQ(desk->grabs, 0);

    ASSERT_EQ(registration.set(S::optionSpace), std::nullopt);
    ASSERT_TRUE(desk->held.has_value());
    EXPECT_EQ(registration.set(S::disabled), std::nullopt);
    EXPECT_FALSE(desk->held.has_value());
    EXPECT_FALSE(registration.registered());
    EXPECT_TRUE(desk->installed) << "the handler stays for the object's life";
    desk->pressWithID(registration.sequence());
    EXPECT_EQ(presses, 0);
}

TEST_F(ShortcutRegistrationTest, TheSameShortcutTwiceTakesANewIdAndIgnoresTheOldOne) {
    ASSERT_EQ(registration.set(S::controlOptionP), std::nullopt);
    const quint32 first = registration.sequence();
    ASSERT_EQ(registration.set(S::controlOptionP), std::nullopt);
    EXPECT_EQ(registration.sequence(), first + 1);
    desk->pressWithID(first);
    EXPECT_EQ(presses, 0) << "a press under the earlier id";
    ASSERT_TRUE(desk->press());
    EXPECT_EQ(presses, 1);
}

TEST_F(ShortcutRegistrationTest, RefusalsAnswerInChineseAndLeaveTheRightKeyHeld) {
    struct Case {
        const char* name;
        std::function<void(FakeHotKeyDesk&)> arrange;
        S chosen;
        std::optional<QString> answer;
        bool oldKeyHeld; // the optionSpace registered before
    };
    const HotKeyCombination shiftSuperSpace =
        *LauncherShortcuts::combination(S::commandShiftSpace);
    const Case cases[] = {
        {"taken by another program", [&](FakeHotKeyDesk& d) { d.takenElsewhere.append(shiftSuperSpace); },
         S::commandShiftSpace, QStringLiteral("Shift+Super 空格 已被占用，请更换快捷键。"), false},
        {"another X error", [](FakeHotKeyDesk& d) { d.grabFailure = 2; }, S::controlOptionP,
         QStringLiteral("快捷键注册失败（2）。"), false},
        {"the old key cannot be let go", [](FakeHotKeyDesk& d) { d.ungrabFailure = 8; }, S::controlOptionP,
         QStringLiteral("原快捷键仍在使用，无法注销（8）。"), true},
        {"a session that holds no keys", [](FakeHotKeyDesk& d) { d.supported = false; }, S::controlOptionP,
         QStringLiteral("当前桌面会话不支持全局快捷键。"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto caseDesk = std::make_shared<FakeHotKeyDesk>();
        ShortcutRegistration subject(fakeHotKeys(caseDesk));
        int casePresses = 0;
        subject.onPress = [&] { ++casePresses; };
        ASSERT_EQ(subject.set(S::optionSpace), std::nullopt);
        c.arrange(*caseDesk);
        EXPECT_EQ(subject.set(c.chosen), c.answer);
        EXPECT_EQ(subject.registered(), c.oldKeyHeld);
        EXPECT_EQ(caseDesk->held == LauncherShortcuts::combination(S::optionSpace), c.oldKeyHeld);
        caseDesk->pressWithID(caseDesk->heldID);
        EXPECT_EQ(casePresses, c.oldKeyHeld ? 1 : 0) << "only a key still held opens the panel";
    }
}

TEST_F(ShortcutRegistrationTest, TheIdWrapsPastTheLastUnsignedValue) {
    registration.setSequence(4294967295u);
    ASSERT_EQ(registration.set(S::optionSpace), std::nullopt);
    EXPECT_EQ(registration.sequence(), 0u);
    EXPECT_EQ(desk->heldID, 0u);
    ASSERT_TRUE(desk->press());
    EXPECT_EQ(presses, 1);
}

TEST(ShortcutRegistrationTeardown, LetsGoOfTheKeyAndTheHandler) {
    auto desk = std::make_shared<FakeHotKeyDesk>();
    {
        ShortcutRegistration registration(fakeHotKeys(desk));
        ASSERT_EQ(registration.set(S::optionSpace), std::nullopt);
    }
    EXPECT_FALSE(desk->held.has_value());
    EXPECT_FALSE(desk->installed);
}

} // namespace
} // namespace veldmark::test
