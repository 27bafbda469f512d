// The hot key through the Wayland desktop's own services, played on a private session bus: the portal's
// session and binding, KGlobalAccel where the portal lacks the interface, the answers of a desktop that is
// missing, silent or refusing, presses through the portal's Activated signal, and what the settings page and
// the panel make of them.
#include "app/launcher/LauncherSetup.h"
#include "app/launcher/LumaroStatusItem.h"
#include "app/launcher/SearchPanel.h"
#include "app/launcher/ShortcutRegistration.h"
#include "app/kit/KitWidgets.h"
#include "app/shell/WindowTestSupport.h"
#include "platform/DesktopHotKeys.h"
#include "platform/StatusNotifierHosts.h"
#include "support/FakeDesktopServices.h"
#include "support/PrivateSessionBus.h"

#include <QComboBox>
#include <QSignalSpy>
#include <QTest>

namespace veldmark::test {
namespace {

using S = LauncherShortcut;
using Portal = FakeDesktopServices::Portal;

// Short, so that a silent service is given up on quickly, yet long enough for a busy test machine to answer.
constexpr int kTimeoutMs = 1500;
// The window's start-up keeps the main thread busy; its answers must not be taken for silence.
constexpr int kWindowTimeoutMs = 8000;

// Plays a desktop on a private bus. The test arranges m_desktop, publishes its services, and then
// drives a ShortcutRegistration whose backend talks to them over a connection of its own. Client
// and desktop meet only through D-Bus, so results arrive later and are waited for.
class DesktopShortcuts : public TemporaryHome {
protected:
    void SetUp() override {
        TemporaryHome::SetUp();
        // The bus keeps its files in the temporary home, so the base class must have created that
        // first.
        m_bus.start(path());
        // A fatal assertion inside start() leaves start() alone. Without this check the set-up
        // would go on with no bus to connect to.
        ASSERT_FALSE(HasFatalFailure());
        m_desktop = std::make_unique<FakeDesktopServices>(m_bus.connect(QStringLiteral("desktop")));
    }
    void TearDown() override {
        // The fake leaves the bus before the base class tears down the home in which the bus was
        // started.
        m_desktop.reset();
        TemporaryHome::TearDown();
    }

    std::unique_ptr<HotKeyBackend> backend() {
        // Each backend gets a connection name of its own (client1, client2 and so on), so two
        // backends in one test do not share a connection.
        return makeDesktopHotKeys(m_bus.connect(QStringLiteral("client") + QString::number(++m_clients)), kTimeoutMs);
    }

    // Sets `shortcut` and waits for the desktop's answer: nullopt when held, else the sentence.
    static std::optional<QString> answer(ShortcutRegistration& registration, S shortcut) {
        // Two layers, because nullopt is itself an answer. The outer one is empty until the
        // desktop has answered; the inner one is empty when the key is held and carries the
        // sentence when it is not.
        std::optional<std::optional<QString>> settled;
        registration.onSettled = [&](const std::optional<QString>& failure) { settled = failure; };
        // A failure known at once is returned by set() itself, so there is nothing to wait for.
        if (std::optional<QString> atOnce = registration.set(shortcut)) {
            return atOnce;
        }
        EXPECT_TRUE(registration.pending()) << "a desktop over D-Bus answers later";
        // 6500 ms in all, well beyond the backend's own 1500 ms. A silent desktop is therefore
        // reported by the backend's time-out sentence and not by this wait running out.
        EXPECT_TRUE(QTest::qWaitFor([&] { return settled.has_value(); }, kTimeoutMs + 5000)) << "no answer came";
        // The handler refers to a local variable of this function, so it must be gone before the
        // function returns.
        registration.onSettled = nullptr;
        return settled.value_or(QStringLiteral("no answer"));
    }

    PrivateSessionBus m_bus;
    std::unique_ptr<FakeDesktopServices> m_desktop;
    int m_clients = 0;
};

TEST_F(DesktopShortcuts, WhatEachDesktopAnswersAndWhichKeysItBound) {
    struct Case {
        const char* name;
        std::function<void(FakeDesktopServices&)> arrange;
        S chosen;
        std::optional<QString> answer;
        std::optional<QString> bound;
    };
    const Case cases[] = {
        {"the portal binds the preferred keys", [](FakeDesktopServices&) {}, S::controlOptionP, std::nullopt,
         QStringLiteral("CTRL+ALT+p")},
        {"the portal binds others the user picked", [](FakeDesktopServices& d) { d.bindAs = QStringLiteral("Ctrl+Alt+K"); },
         S::optionSpace, std::nullopt, QStringLiteral("Ctrl+Alt+K")},
        {"the user declines", [](FakeDesktopServices& d) { d.bindResponse = 1; }, S::optionSpace,
         QStringLiteral("桌面拒绝了全局快捷键（1）。"), std::nullopt},
        {"no session", [](FakeDesktopServices& d) { d.sessionResponse = 2; }, S::optionSpace,
         QStringLiteral("桌面拒绝了全局快捷键（2）。"), std::nullopt},
        {"accepted without keys", [](FakeDesktopServices& d) { d.bindAs = QString(); }, S::optionSpace,
         QStringLiteral("桌面没有为 Lumaro 分配按键，可在系统设置的键盘快捷键中指定。"), std::nullopt},
        {"KGlobalAccel where the portal lacks the interface",
         [](FakeDesktopServices& d) {
             d.portal = Portal::withoutShortcuts;
             d.kglobalaccel = true;
         },
         S::controlOptionP, std::nullopt, QStringLiteral("Ctrl+Alt+P")},
        {"KGlobalAccel without a portal, keys taken",
         [](FakeDesktopServices& d) {
             d.portal = Portal::absent;
             d.kglobalaccel = true;
             // Keys go to KGlobalAccel as Qt's combined integers, so the keys already taken are
             // listed in that form and not as text.
             d.kdeTaken = {(Qt::ControlModifier | Qt::AltModifier | Qt::Key_P).toCombined()};
         },
         S::controlOptionP, QStringLiteral("Ctrl+Alt P 已被占用，请更换快捷键。"), std::nullopt},
        {"neither service", [](FakeDesktopServices& d) { d.portal = Portal::absent; }, S::optionSpace,
         QStringLiteral("当前桌面不提供全局快捷键：既没有桌面门户的 GlobalShortcuts 接口，也没有 KGlobalAccel。"),
         std::nullopt},
        {"a silent portal", [](FakeDesktopServices& d) { d.portal = Portal::silent; }, S::optionSpace,
         QStringLiteral("桌面的快捷键服务没有应答，全局快捷键暂不可用。"), std::nullopt},
        {"a silent KGlobalAccel",
         [](FakeDesktopServices& d) {
             d.portal = Portal::absent;
             d.kglobalaccel = true;
             d.kglobalaccelSilent = true;
         },
         S::optionSpace, QStringLiteral("桌面的快捷键服务没有应答，全局快捷键暂不可用。"), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // backend() raises m_clients once per pass, which makes these names desktop0, desktop1 and
        // so on. The assignment destroys the previous fake before publish() below offers the new
        // one's services.
        m_desktop = std::make_unique<FakeDesktopServices>(m_bus.connect(QStringLiteral("desktop") + QString::number(m_clients)));
        // The behaviour is set before publish(), so that the client never meets a desktop that is
        // half arranged.
        c.arrange(*m_desktop);
        m_desktop->publish();
        ShortcutRegistration registration(backend());
        EXPECT_EQ(answer(registration, c.chosen), c.answer);
        // The table needs no column for this: a key is held exactly when there is no sentence.
        EXPECT_EQ(registration.registered(), !c.answer.has_value());
        EXPECT_EQ(registration.boundTrigger(), c.bound);
        // Applies where a session came into being but its binding failed, as when the user
        // declines or no keys are assigned. With sessionResponse 2 no session was granted, and
        // with KGlobalAccel there is none to close.
        if (c.answer && m_desktop->sessionsCreated > 0 && m_desktop->sessionResponse == 0) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return m_desktop->session.isEmpty(); }, 5000))
                << "a session that bound nothing is closed";
        }
    }
}

TEST_F(DesktopShortcuts, ThePortalsPressesRunTheActionOnlyForTheSessionHeld) {
    m_desktop->publish();
    ShortcutRegistration registration(backend());
    QStringList tokens;
    // The token is read inside the handler because it is cleared once the press has been handled;
    // reading it afterwards gives an empty string.
    registration.onPress = [&] { tokens << registration.activationToken(); };
    ASSERT_EQ(answer(registration, S::commandShiftSpace), std::nullopt);
    // The portal gets the keys in its own notation, where LOGO is the Meta key, with the modifiers
    // in capitals and the key itself in lower case.
    EXPECT_EQ(m_desktop->preferredTrigger, QStringLiteral("SHIFT+LOGO+space"));
    EXPECT_EQ(m_desktop->description, QStringLiteral("打开 Lumaro 全局搜索"));
    const QString first = m_desktop->session;

    m_desktop->activate(QStringLiteral("token-1"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return tokens.size() == 1; }, 5000));
    EXPECT_EQ(tokens.first(), QStringLiteral("token-1"));
    EXPECT_TRUE(registration.activationToken().isEmpty()) << "the token is only for the press it came with";

    // A new choice closes the first session and opens another; the old one's presses do nothing.
    ASSERT_EQ(answer(registration, S::controlOptionP), std::nullopt);
    EXPECT_EQ(m_desktop->sessionsCreated, 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_desktop->sessionsClosed == 1; }, 5000));
    const QString second = m_desktop->session;
    // The fake sends its signal for whatever session it holds, so it is given the first handle
    // again for one press on the closed session.
    m_desktop->session = first;
    m_desktop->activate(QStringLiteral("stale"));
    m_desktop->session = second;
    // This press also ends the wait. D-Bus keeps the order of messages from one sender, so by the
    // time token-2 arrives the stale press has been delivered as well.
    m_desktop->activate(QStringLiteral("token-2"));
    // At least two, not exactly two: if the stale press ran the action, the wait still ends and
    // the comparison below shows which token came through.
    ASSERT_TRUE(QTest::qWaitFor([&] { return tokens.size() >= 2; }, 5000));
    EXPECT_EQ(tokens, (QStringList{QStringLiteral("token-1"), QStringLiteral("token-2")}));

    // Switching off succeeds at once. The desktop learns of it later, hence the wait for the
    // session to go.
    EXPECT_EQ(registration.set(S::disabled), std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_desktop->session.isEmpty(); }, 5000)) << "关闭 closes the session";
    EXPECT_FALSE(registration.boundTrigger().has_value());
}

TEST_F(DesktopShortcuts, KGlobalAccelPressesRunTheActionAndLettingGoMakesTheActionInactive) {
    m_desktop->portal = Portal::absent;
    m_desktop->kglobalaccel = true;
    m_desktop->publish();
    ShortcutRegistration registration(backend());
    int presses = 0;
    registration.onPress = [&] { ++presses; };
    ASSERT_EQ(answer(registration, S::optionSpace), std::nullopt);
    EXPECT_EQ(m_desktop->kdeKeys, (QList<int>{(Qt::AltModifier | Qt::Key_Space).toCombined()}));
    m_desktop->kdePress();
    ASSERT_TRUE(QTest::qWaitFor([&] { return presses == 1; }, 5000));
    EXPECT_EQ(registration.set(S::disabled), std::nullopt);
    // The press below must come after the key was let go, so the test waits until the desktop has
    // recorded that.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_desktop->kdeInactive == 1; }, 5000));
    // The fake sends the press although the action is inactive, so it is up to the client to
    // ignore it.
    m_desktop->kdePress();
    // A press that must not count gives nothing to wait for, so the test allows it a fixed time to
    // arrive.
    QTest::qWait(100);
    EXPECT_EQ(presses, 1);
}

TEST_F(DesktopShortcuts, KeysChangedInTheDesktopsSettingsCountOnlyFromItsServiceForTheKeyHeld) {
    // Each step is a signal and what the registration then holds: nullopt where the signal must change nothing.
    struct Step {
        const char* name;
        // Called with the session currently held, whose path is not known until the registration
        // has been answered.
        std::function<QDBusMessage(const QString& session)> signal;
        // Sends the signal over a second connection. The content is right but the sender is not
        // the desktop's service, so it must be ignored.
        bool impostor;
        std::optional<QString> bound; // expected after the step; nullopt: unchanged
        // The registration then holds no key and reports the sentence about missing keys. Such
        // steps still carry a value in bound, because nullopt would send them down the branch
        // where nothing changes.
        bool keyless;
    };
    struct Case {
        const char* name;
        std::function<void(FakeDesktopServices&)> arrange;
        // The keys held after the first answer, in the spelling of each service: the portal fake
        // repeats the preferred trigger, while KGlobalAccel's integers are turned into Qt's key
        // text.
        QString first;
        std::vector<Step> steps;
    };
    // Without a session argument the signal is for the session held; with one it is for a foreign
    // session.
    const auto portal = [](const QString& trigger, const QString& session = QString()) {
        // Captured by value, because the returned function is run long after the strings passed
        // here are gone.
        return [trigger, session](const QString& held) {
            return FakeDesktopServices::shortcutsChanged(session.isEmpty() ? held : session, trigger);
        };
    };
    // KGlobalAccel has no sessions; its signal names a component instead, so the argument is
    // ignored. The flag picks the older form of the signal, which must be understood too.
    const auto kde = [](QList<int> keys, bool older = false, QString component = QStringLiteral("lumaro")) {
        return [keys, older, component](const QString&) {
            return FakeDesktopServices::kdeShortcutsChanged(component, keys, older);
        };
    };
    const int ctrlAltL = (Qt::ControlModifier | Qt::AltModifier | Qt::Key_L).toCombined();
    const int metaF = (Qt::MetaModifier | Qt::Key_F).toCombined();
    const Case cases[] = {
        {"the portal",
         [](FakeDesktopServices&) {},
         QStringLiteral("ALT+space"),
         {{"another session's keys", portal(QStringLiteral("Ctrl+Alt+Y"), QStringLiteral("/org/freedesktop/portal/desktop/session/99")), false, std::nullopt, false},
          {"the same signal from another program", portal(QStringLiteral("Ctrl+Alt+X")), true, std::nullopt, false},
          {"the user picks other keys", portal(QStringLiteral("Ctrl+Alt+L")), false, QStringLiteral("Ctrl+Alt+L"), false},
          {"the user takes the keys away", portal(QString()), false, QString(), true},
          {"and gives it keys again", portal(QStringLiteral("Shift+F9")), false, QStringLiteral("Shift+F9"), false}}},
        {"KGlobalAccel",
         [](FakeDesktopServices& d) {
             d.portal = Portal::absent;
             d.kglobalaccel = true;
         },
         QStringLiteral("Alt+Space"),
         {{"another component's keys", kde({ctrlAltL}, false, QStringLiteral("other")), false, std::nullopt, false},
          {"the same signal from another program", kde({ctrlAltL}), true, std::nullopt, false},
          {"the user picks other keys", kde({ctrlAltL}), false, QStringLiteral("Ctrl+Alt+L"), false},
          {"the older signal's form", kde({metaF}, true), false, QStringLiteral("Meta+F"), false},
          {"the user takes the keys away", kde({}), false, QString(), true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_desktop = std::make_unique<FakeDesktopServices>(m_bus.connect(QStringLiteral("desktop") + QString::number(m_clients)));
        c.arrange(*m_desktop);
        m_desktop->publish();
        // Another connection to the same bus, so its messages carry a different sender name from
        // those of the desktop.
        QDBusConnection impostor = m_bus.connect(QStringLiteral("impostor") + QString::number(m_clients));
        ShortcutRegistration registration(backend());
        QList<std::optional<QString>> rebounds;
        registration.onRebound = [&](const std::optional<QString>& failure) { rebounds << failure; };
        ASSERT_EQ(answer(registration, S::optionSpace), std::nullopt);
        ASSERT_EQ(registration.boundTrigger(), c.first);
        // The steps share one registration and build on each other. The portal case ends with keys
        // given back after they were taken away, which a registration that gave up on the first
        // loss would miss.
        for (const Step& step : c.steps) {
            SCOPED_TRACE(step.name);
            // Each step is measured against the number of reports before it, so that a late or
            // doubled report shows up.
            const qsizetype before = rebounds.size();
            const QDBusMessage signal = step.signal(m_desktop->session);
            if (step.impostor) {
                impostor.send(signal);
            } else {
                m_desktop->send(signal);
            }
            if (!step.bound) {
                // Silence cannot be waited for, so a signal that must be ignored gets 200 ms to do
                // harm.
                QTest::qWait(200);
                EXPECT_EQ(rebounds.size(), before);
                continue;
            }
            ASSERT_TRUE(QTest::qWaitFor([&] { return rebounds.size() > before; }, 5000));
            // One signal must give one report; the wait above would also accept more.
            EXPECT_EQ(rebounds.size(), before + 1);
            EXPECT_EQ(registration.registered(), !step.keyless);
            if (step.keyless) {
                EXPECT_EQ(registration.boundTrigger(), std::nullopt);
                EXPECT_EQ(rebounds.last(),
                          QStringLiteral("桌面没有为 Lumaro 分配按键，可在系统设置的键盘快捷键中指定。"));
            } else {
                EXPECT_EQ(registration.boundTrigger(), step.bound);
                // An empty report means that keys are held again, and it clears an earlier
                // failure.
                EXPECT_EQ(rebounds.last(), std::nullopt);
            }
        }
        // Once the key is let go, its keys changing reports nothing.
        EXPECT_EQ(registration.set(S::disabled), std::nullopt);
        // set(S::disabled) must not count as a change of keys, so the baseline is taken after it
        // and two more signals have to leave it alone.
        const qsizetype before = rebounds.size();
        m_desktop->send(c.steps.back().signal(m_desktop->session));
        m_desktop->send(c.steps.front().signal(m_desktop->session));
        QTest::qWait(200);
        EXPECT_EQ(rebounds.size(), before);
    }
}

TEST_F(DesktopShortcuts, AChoiceMadeWhileTheDesktopIsSilentIsNotOverwrittenByTheEarlierAnswer) {
    m_desktop->portal = Portal::silent;
    m_desktop->publish();
    ShortcutRegistration registration(backend());
    int settled = 0;
    registration.onSettled = [&](const std::optional<QString>&) { ++settled; };
    // The request goes out and is never answered; nullopt here means that nothing has failed yet,
    // not that the key is held.
    EXPECT_EQ(registration.set(S::optionSpace), std::nullopt);
    EXPECT_TRUE(registration.pending());
    // Drops the waiting request, so pending() is false at once and does not stay true until the
    // time-out.
    EXPECT_EQ(registration.set(S::disabled), std::nullopt);
    EXPECT_FALSE(registration.pending());
    // 2000 ms, past the 1500 ms after which the first request would have been given up.
    QTest::qWait(kTimeoutMs + 500);
    EXPECT_EQ(settled, 0) << "the dropped request's time-out reports nothing";
}

TEST_F(DesktopShortcuts, ATrayHostThatComesLaterGetsTheItemWithoutARestart) {
    // The watcher runs but no host has registered with it. That is the state of a desktop whose
    // tray comes up late, and it must count as having no tray.
    m_desktop->statusNotifierWatcher = true;
    m_desktop->publish();
    StatusNotifierHosts hosts(m_bus.connect(QStringLiteral("tray")), kTimeoutMs);
    // A setting shared by all status items, so it is made before the item exists.
    LumaroStatusItem::setTrayHosts(&hosts);
    {
        // The item lives in a block of its own so that it is gone before the hosts it uses are
        // withdrawn.
        LumaroStatusItem item;
        item.setVisible(true);
        // The watcher's answer comes over the bus, so it gets time to arrive; otherwise the checks
        // below would pass merely because nothing had been heard yet.
        QTest::qWait(200);
        EXPECT_FALSE(hosts.available());
        EXPECT_EQ(item.item(), nullptr) << "no host: nothing to show it";
        EXPECT_FALSE(LumaroStatusItem::trayAvailable());

        // The item was already asked to be visible, so the arrival of a host alone must create it,
        // without another setVisible().
        m_desktop->registerHost();
        ASSERT_TRUE(QTest::qWaitFor([&] { return item.item() != nullptr; }, 5000)) << "the item appears when a host does";
        EXPECT_TRUE(item.reachable());
        item.setVisible(false);
        EXPECT_EQ(item.item(), nullptr);
    }
    // The hosts object is local to this test; a pointer left behind would dangle for every later
    // status item.
    LumaroStatusItem::setTrayHosts(nullptr);
}

// The real window and controller with the desktop's services on the private bus.
class DesktopShortcutsWindow : public WindowTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_busFolder.isValid());
        // The bus has to run before the base class sets up, so it lives in a folder of this
        // fixture.
        m_bus.start(m_busFolder.path());
        ASSERT_FALSE(HasFatalFailure());
        m_desktop = std::make_unique<FakeDesktopServices>(m_bus.connect(QStringLiteral("desktop")));
        // Differs from the keys each choice prefers, so a page that showed its own choice instead
        // of the desktop's answer would be caught.
        m_desktop->bindAs = QStringLiteral("Ctrl+Alt+K");
        m_desktop->publish();
        // Comes last, so that the window and its controller find the desktop's services already on
        // the bus.
        WindowTest::SetUp();
    }
    void TearDown() override {
        // The reverse of the set-up: the base class tears down while the desktop can still answer,
        // and the fake goes afterwards.
        WindowTest::TearDown();
        m_desktop.reset();
    }
    // Gives the base class the backend for the controller. It has the long time-out because
    // start-up work can delay the handling of an answer by more than the short one allows.
    std::unique_ptr<HotKeyBackend> makeHotKeys() override {
        return makeDesktopHotKeys(m_bus.connect(QStringLiteral("client")), kWindowTimeoutMs);
    }

    LauncherSetup* setup() { return window().findChild<LauncherSetup*>(); }
    KitLabel* label(const char* name) {
        return setup()->findChild<KitLabel*>(QStringLiteral("launcherSetup.") + QString::fromLatin1(name));
    }

    // Members are destroyed from the last to the first, so the folder outlives the bus that runs
    // in it, and the bus outlives the fake connected to it.
    QTemporaryDir m_busFolder;
    PrivateSessionBus m_bus;
    std::unique_ptr<FakeDesktopServices> m_desktop;
};

TEST_F(DesktopShortcutsWindow, TheSettingsPageShowsTheKeysTheDesktopBoundAndAPressOpensThePanel) {
    open();
    window().showSetup(false);
    settleEvents();
    // The binding begun at start-up is answered over the bus, so the label has no keys to show
    // before this.
    ASSERT_TRUE(QTest::qWaitFor([this] { return launcher().boundTrigger().has_value(); }, 10000));
    settleEvents();
    EXPECT_EQ(label("bound")->fullText(), QStringLiteral("桌面绑定的按键：Ctrl+Alt+K"));
    EXPECT_TRUE(label("bound")->isVisibleTo(setup()));
    EXPECT_FALSE(launcher().error().has_value());

    // A refusal of the next choice shows in the error row, with nothing bound.
    m_desktop->bindResponse = 1;
    // activated() is the signal of a choice by the user, which setting the index from code does
    // not send. The index is the shortcut's place in allCases(), so the box must list the choices
    // in that order.
    emit setup()->findChild<QComboBox*>(QStringLiteral("launcherSetup.shortcut"))
        ->activated(int(LauncherShortcuts::allCases().indexOf(S::controlOptionP)));
    settleEvents();
    // Checked before the wait below, while the request is still out: the page must say so instead
    // of showing the old keys.
    EXPECT_EQ(label("bound")->fullText(), QStringLiteral("正在等待桌面答复…"));
    ASSERT_TRUE(QTest::qWaitFor([this] { return launcher().error().has_value(); }, 5000));
    settleEvents();
    EXPECT_EQ(label("errorText")->fullText(), QStringLiteral("桌面拒绝了全局快捷键（1）。"));
    EXPECT_FALSE(label("bound")->isVisibleTo(setup()));

    m_desktop->bindResponse = 0;
    // Retry asks again for the choice that was refused, so the box is not touched this time.
    QTest::mouseClick(setup()->findChild<QAbstractButton*>(QStringLiteral("launcherSetup.retry")), Qt::LeftButton);
    // The missing error is not enough, since a request still waiting has none either; registered()
    // tells that the desktop has granted it.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !launcher().error().has_value() && launcher().registration().registered(); }, 5000));
    // The page is left first, so that the press below meets a launcher that is not showing its
    // settings.
    QTest::mouseClick(setup()->findChild<QAbstractButton*>(QStringLiteral("launcherSetup.done")), Qt::LeftButton);
    settleEvents();
    ASSERT_FALSE(launcher().showingSetup());

    m_desktop->activate(QStringLiteral("token"));
    ASSERT_TRUE(QTest::qWaitFor([this] { return launcher().panel() != nullptr; }, 5000)) << "the press opens the panel";
    EXPECT_FALSE(qEnvironmentVariableIsSet("XDG_ACTIVATION_TOKEN")) << "no token is left for programs started later";
    // The same key works as a switch: with the panel open, the press closes it.
    m_desktop->activate(QStringLiteral("token"));
    ASSERT_TRUE(QTest::qWaitFor([this] { return launcher().panel() == nullptr; }, 5000)) << "and the next closes it";
}

TEST_F(DesktopShortcutsWindow, TheSettingsPageFollowsKeysTheUserChangesInTheDesktopsSettings) {
    open();
    window().showSetup(false);
    settleEvents();
    ASSERT_TRUE(QTest::qWaitFor([this] { return launcher().boundTrigger().has_value(); }, 10000));
    settleEvents();
    ASSERT_EQ(label("bound")->fullText(), QStringLiteral("桌面绑定的按键：Ctrl+Alt+K"));
    const QString session = m_desktop->session;

    // Another session's change goes before ours over the same connection: only ours may reach the page.
    QSignalSpy changes(&launcher(), &LauncherController::errorChanged);
    // The added 0 makes the path of another session that merely begins like ours, so comparing
    // beginnings would not be enough.
    m_desktop->send(FakeDesktopServices::shortcutsChanged(session + QStringLiteral("0"), QStringLiteral("Ctrl+Alt+Y")));
    m_desktop->send(FakeDesktopServices::shortcutsChanged(session, QStringLiteral("Ctrl+Alt+L")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return changes.size() > 0; }, 5000));
    settleEvents();
    // Messages from one sender keep their order, so the foreign change was delivered before ours.
    // A count of 1 therefore shows that it was ignored and not just late.
    EXPECT_EQ(changes.size(), 1);
    EXPECT_EQ(label("bound")->fullText(), QStringLiteral("桌面绑定的按键：Ctrl+Alt+L"));
    EXPECT_TRUE(label("bound")->isVisibleTo(setup()));

    // Without keys the page says so instead of the keys; with keys again the sentence goes.
    m_desktop->send(FakeDesktopServices::shortcutsChanged(session, QString()));
    ASSERT_TRUE(QTest::qWaitFor([this] { return launcher().error().has_value(); }, 5000));
    settleEvents();
    EXPECT_EQ(label("errorText")->fullText(), QStringLiteral("桌面没有为 Lumaro 分配按键，可在系统设置的键盘快捷键中指定。"));
    EXPECT_FALSE(label("bound")->isVisibleTo(setup()));
    // The session is still the same one: losing the keys does not close it, so the user can give
    // it keys again without a new choice in the launcher.
    m_desktop->send(FakeDesktopServices::shortcutsChanged(session, QStringLiteral("Ctrl+Alt+M")));
    ASSERT_TRUE(QTest::qWaitFor([this] { return !launcher().error().has_value(); }, 5000));
    settleEvents();
    EXPECT_EQ(label("bound")->fullText(), QStringLiteral("桌面绑定的按键：Ctrl+Alt+M"));
    EXPECT_TRUE(label("bound")->isVisibleTo(setup()));
}

TEST_F(DesktopShortcutsWindow, AFailureAtStartUpIsKeptUntilAChoiceSucceeds) {
    // The set-up has already published a working portal. It is withdrawn before the window opens,
    // so the start-up finds neither the portal nor KGlobalAccel.
    m_desktop->portal = Portal::absent;
    m_desktop->publish();
    open();
    // Nobody opened the settings page, so the failure has to stay readable in the controller.
    ASSERT_TRUE(QTest::qWaitFor([this] { return launcher().error().has_value(); }, 5000));
    EXPECT_EQ(*launcher().error(),
              QStringLiteral("当前桌面不提供全局快捷键：既没有桌面门户的 GlobalShortcuts 接口，也没有 KGlobalAccel。"));
    EXPECT_FALSE(launcher().registration().registered());
}

} // namespace
} // namespace veldmark::test
