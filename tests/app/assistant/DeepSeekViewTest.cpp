// The assistant sheet as the window presents it over a scanned folder with document text: the opening and
// its key read, the key panel, preparing and ticking evidence, sending to a loopback chat server and stopping,
// the turns with their citations, and the way back to the browser. The key store is a fake that answers after
// a turn of the event loop (or holds); nothing reaches a real network or keyring.
#include "app/assistant/AnswerText.h"
#include "app/assistant/DeepSeekView.h"
#include "app/assistant/EvidenceLine.h"

#include "app/browser/BrowserTestSupport.h"
#include "app/browser/SheetTestSupport.h"
#include "app/kit/Formatting.h"
#include "app/kit/InventoryEmptyState.h"
#include "app/kit/InventorySheetHeader.h"
#include "app/kit/InventoryStatusBanner.h"
#include "app/kit/InventoryStatusPill.h"
#include "app/kit/KitSegmentedControl.h"
#include "support/ChatTestServer.h"
#include "support/FakeSecretStore.h"

#include <QAccessible>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QThread>
#include <QThreadPool>
#include <QTimeZone>

#include <atomic>

namespace veldmark::test {
namespace {

using View = DeepSeekView;
using Conversation = DeepSeekConversation;
using Tool = InventoryOverview::Tool;
using Mode = DeepSeekView::Mode;

// NoTextOfTheSheetEverHoldsTheKey searches for a ten-character run out of the middle of this
// value, written out there as a literal. Change both together; with a different key that search
// would find nothing and still pass.
const QString kKey = QStringLiteral("sk-test-5d41402abc4b2a76");

// A preparation the test holds until it lets it go; it notices cancellation as the builders do.
struct HeldBuilder {
    // Written by the test's thread and read by the pool thread that runs the builder, hence
    // atomic. No test sets it before the destructor does, so until then a cancelled token is the
    // way out of the wait.
    std::atomic_bool release{false};
    // Counts entries into the builder. A test waits for 1 to know that a preparation is really
    // running on its thread, and sets it back to 0 before it waits for the next one.
    std::atomic_int started{0};
    // The order matters: a builder that was never cancelled leaves its loop only once `release` is
    // true, so waiting for the pool first would hang. Waiting at all keeps a running builder from
    // touching these members after they are gone.
    ~HeldBuilder() {
        release = true;
        QThreadPool::globalInstance()->waitForDone();
    }
    // The returned function keeps a pointer to this object, so the object has to outlive each run
    // of it. Tests therefore declare it before they open the sheet.
    View::Builder builder() {
        return [this](const View::Scope& scope, const CancellationToken& token) {
            ++started;
            while (!release && !token.isCancelled()) {
                QThread::yieldCurrentThread();
            }
            // Checked after the loop and before the gathering, so a preparation that was cancelled
            // ends in an exception and yields no evidence, even if it was released at the same
            // moment. One that was only released goes on to the real gathering.
            token.throwIfCancelled();
            return View::gather(scope, token);
        };
    }
};

// Each test starts with a window over one scanned and indexed folder, an empty key store and a
// chat server without requests. The store and the server are members, so they live until after
// TearDown has closed the sheet and waited for the pool.
class DeepSeekViewTest : public BrowserTest {
protected:
    void SetUp() override {
        BrowserTest::SetUp();
        const QString folder = path(QStringLiteral("资料"));
        // Tests count on exactly five files here: a search for 报价单 gives evidence 1 to 5, the send
        // button names 5 items, and the next preparation starts at 6.
        for (int i = 1; i <= 5; ++i) {
            writeFile(folder + QStringLiteral("/报价/报价单-%1.txt").arg(i), "上海客户的报价与付款条件。");
        }
        writeFile(folder + QStringLiteral("/会议纪要.txt"), "本季度销售会议讨论了华东市场的计划。");
        // The sensitive file. The tests expect it to yield no evidence even when it is handed to
        // the assistant directly.
        writeFile(folder + QStringLiteral("/server.pem"), "-----BEGIN-----");
        writeFile(folder + QStringLiteral("/项目/package.json"), R"({"name":"demo","engines":{"node":"20.1.0"}})");
        ASSERT_TRUE(model().add(folder));
        ASSERT_TRUE(settle());
        // Needs the source ID, so it comes after the folder was added and has settled. Evidence
        // drawn from document text depends on the indexing that follows.
        model().setDocumentSearch(true, *model().sourceID());
        m_clock->advance(1);
        // Waits for the scan and the index together, because a preparation started before either
        // is done could miss files or their text and make the evidence counts vary from run to
        // run.
        ASSERT_TRUE(
            QTest::qWaitFor([this] { return !model().isScanning() && !model().indexingDocuments(); }, 20000));
        // Visits both subfolders and ends at the empty level. Each visit may start more scanning
        // or indexing, so the next one waits until both are quiet again.
        for (const QString& level : {QStringLiteral("报价"), QStringLiteral("项目"), QString()}) {
            model().openFolder(level);
            m_clock->advance(1);
            ASSERT_TRUE(
                QTest::qWaitFor([this] { return !model().isScanning() && !model().indexingDocuments(); }, 20000));
        }
        ASSERT_TRUE(settle());
        DeepSeekConfiguration client;
        client.baseURL = m_server.baseURL();
        // The fake store and the loopback address go in before any sheet is opened; a sheet opened
        // earlier would start with the window's own store and client.
        window().setSecretStore(m_store);
        window().setDeepSeekConfiguration(client);
    }

    // The open sheet is closed first, while the window and the fixture's members it uses still
    // exist. The pool is drained last, since a job that was under way when the sheet closed may
    // need a moment to notice.
    void TearDown() override {
        if (QDialog* open = window().sheets().current()) {
            open->done(QDialog::Rejected);
        }
        BrowserTest::TearDown();
        QThreadPool::globalInstance()->waitForDone();
    }

    // Puts the key straight into the store, past the key panel. Call it before opening the sheet,
    // because the sheet reads the key as it opens.
    void keyed() { m_store.items.insert(DeepSeekCredentials::kItemKey, kKey.toUtf8()); }

    // Opens the sheet from the tool list and waits for its key read.
    View* open(bool waitForKey = true) {
        // With `waitForKey` false the sheet is returned while its key read may still be pending,
        // which a test with a held store needs. A missing sheet is recorded as a failure but
        // returned as null, so callers assert on the result before using it.
        window().openTool(Tool::assistant);
        settleEvents();
        View* sheet = presented<View>();
        EXPECT_NE(sheet, nullptr);
        if (sheet && waitForKey) {
            EXPECT_TRUE(QTest::qWaitFor([sheet] { return !sheet->keyBusy(); }, 5000));
            settleEvents();
        }
        return sheet;
    }
    // The sheet built by the window's row with `change` applied to what the window hands it.
    View* openWith(const std::function<void(View::Inputs&)>& change) {
        // Replaces the window's build function for this sheet and then opens it the usual way, so
        // the sheet is still presented by the window. The replacement stays in place: a later
        // open() in the same test would build with it too.
        window().sheets().setBuild(QStringLiteral("showsDeepSeek"), [this, change](QWidget* parent) -> QDialog* {
            View::Inputs inputs;
            inputs.inventory = model().inventory();
            inputs.project = window().assistantProject();
            inputs.searchFile = state().searchFile;
            inputs.locate = [this](const FileEntry& entry) { window().revealEntry(entry); };
            inputs.store = &m_store;
            inputs.client = window().deepSeekConfiguration();
            // Runs last, so a test starts from the window's own values and can remove or replace
            // any of them, for instance reset the inventory or put in a held builder.
            change(inputs);
            return new View(std::move(inputs), parent);
        });
        return open();
    }

    template <typename T = QWidget>
    static T* child(View* sheet, const QString& name) {
        // Gives null both when no widget has the name and when the widget has another type, so one
        // check on the result covers both cases.
        return dynamic_cast<T*>(sheet->findChild<QWidget*>(name));
    }
    static QAbstractButton* button(View* sheet, const QString& name) { return child<QAbstractButton>(sheet, name); }
    // Visibility is asked relative to the sheet, so the answer does not depend on whether the
    // sheet's own window is on the screen. A widget that does not exist counts as not shown.
    static bool shown(View* sheet, const QString& name) {
        QWidget* widget = sheet->findChild<QWidget*>(name);
        return widget && widget->isVisibleTo(sheet);
    }
    // Sends the whole text in a single key event instead of one key code per character, which lets
    // Chinese text through. The text goes in at the cursor, so callers clear or select the field
    // first when they want to replace its content.
    static void type(QWidget* widget, const QString& text) {
        widget->setFocus();
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, text, Qt::NoModifier);
    }
    static void ask(View* sheet, const QString& question) {
        auto* field = child<QPlainTextEdit>(sheet, View::kQuestionName);
        // Selecting everything makes the typed text replace the previous question instead of being
        // added to it.
        field->selectAll();
        type(field, question);
    }
    // A mouse click on a disabled or hidden button would do nothing and the test would fail much
    // later, so both are checked here. A failed assertion leaves this helper but not the calling
    // test. The click may close the sheet, so nothing touches the sheet afterwards.
    static void click(View* sheet, const QString& name) {
        QAbstractButton* target = button(sheet, name);
        ASSERT_TRUE(target) << name.toStdString();
        ASSERT_TRUE(target->isEnabled() && target->isVisibleTo(sheet)) << name.toStdString();
        QTest::mouseClick(target, Qt::LeftButton);
        settleEvents();
    }
    static void chooseMode(View* sheet, Mode mode) {
        auto* picker = child<KitSegmentedControl>(sheet, View::kModeName);
        // The segment is found by the mode's place in allModes(), so the picker has to list its
        // segments in that same order.
        QTest::mouseClick(picker->segment(int(Conversation::allModes().indexOf(mode))), Qt::LeftButton);
        settleEvents();
    }
    // Both flags count, because a send first reads the key and then talks to the server. Events
    // are settled even after a timeout; the result tells the caller whether the sheet came to rest
    // within 20 seconds.
    static bool idle(View* sheet) {
        const bool done = QTest::qWaitFor([sheet] { return !sheet->working() && !sheet->keyBusy(); }, 20000);
        settleEvents();
        return done;
    }
    // Asks `question` and waits for the preview.
    static void prepared(View* sheet, const QString& question) {
        // The evidence has a value as soon as there is a preview, even one with an empty list, as
        // chat mode gives. Tests that need items check for them separately.
        ask(sheet, question);
        click(sheet, View::kPrepareName);
        ASSERT_TRUE(idle(sheet));
        ASSERT_TRUE(sheet->evidence().has_value()) << sheet->error().value_or(QString()).toStdString();
    }
    // Joins two conditions: the text is the sheet's error, but it is returned only while the
    // banner is visible. An empty result therefore means a hidden banner or no error.
    QString bannerText(View* sheet) {
        auto* banner = child<InventoryStatusBanner>(sheet, View::kBannerName);
        return banner && banner->isVisibleTo(sheet) ? sheet->error().value_or(QString()) : QString();
    }
    // The user message of the last request the server received.
    QString lastQuestion() {
        if (m_server.requests.isEmpty()) {
            return {};
        }
        // The new question is the last message of the request, after any earlier turns, so the
        // last array element is the one to read.
        const QJsonArray messages = m_server.requests.last().json().value(QStringLiteral("messages")).toArray();
        return messages.last().toObject().value(QStringLiteral("content")).toString();
    }
    // Sends what the preview holds and waits for the answer.
    void sent(View* sheet) {
        // Coming to rest does not mean success: a refused request ends here as well. Tests look at
        // the history or the error to tell which it was, and queue the server's reply before
        // calling this.
        click(sheet, Conversation::kSendName);
        ASSERT_TRUE(idle(sheet));
    }

    static void closeSheet(View* sheet) {
        QTest::mouseClick(sheet->header()->closeButton(), Qt::LeftButton);
        settleEvents();
    }

    // Tests steer this through its fields: `items` holds what is stored, `failCall` picks a call
    // that fails, and `hold` keeps calls unanswered until release().
    FakeSecretStore m_store;
    // Lives for the whole test, across several openings of the sheet. Its requests and its count
    // of connections ended by the client add up, so tests with several rounds compare against an
    // earlier value.
    ChatTestServer m_server;
};

// --- opening ---

TEST_F(DeepSeekViewTest, OpeningPicksTheModeTheWindowGaveItSomethingFor) {
    // An inventory decides the mode even when there is a project as well, a project decides it
    // only when alone, and chat is left when there is neither. The example cards follow what is
    // available: a project next to an inventory adds its card after the two for files.
    struct Case {
        const char* name;
        bool inventory;
        bool project;
        Mode mode;
        QStringList examples;
    };
    const QString disk = QStringLiteral("哪几个目录占用最多？把最大文件列出来。");
    const QString quotes = QStringLiteral("帮我找最近修改的报价，并说明怎样判断版本。");
    const QString project = QStringLiteral("这个项目用了哪些语言和版本？有哪些依赖目录占空间？");
    const QString chat = QStringLiteral("帮我梳理 Linux 上常见开发目录缓存和清理注意事项。");
    const Case cases[] = {
        {"an inventory keeps files", true, false, Mode::files, {disk, quotes}},
        {"both", true, true, Mode::files, {disk, quotes, project}},
        {"a project alone", false, true, Mode::project, {project}},
        {"neither", false, false, Mode::chat, {chat}},
    };
    keyed();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        View* sheet = openWith([&](View::Inputs& inputs) {
            if (!c.inventory) {
                inputs.inventory.reset();
            }
            inputs.project = c.project ? std::optional(path(QStringLiteral("资料/项目"))) : std::nullopt;
        });
        ASSERT_TRUE(sheet);
        EXPECT_EQ(sheet->mode(), c.mode);
        EXPECT_TRUE(sheet->configured());
        QStringList examples;
        for (QAbstractButton* card : sheet->findChildren<QAbstractButton*>(QStringLiteral("assistantExample"))) {
            // Cards that do not apply may exist and be hidden, so only visible ones are collected.
            // Their order is compared too.
            if (card->isVisibleTo(sheet)) {
                examples.append(card->accessibleName());
            }
        }
        EXPECT_EQ(examples, c.examples);
        EXPECT_FALSE(sheet->evidence()) << "opening prepares nothing";
        sheet->dismiss();
        settleEvents();
    }
}

TEST_F(DeepSeekViewTest, ASearchFileFillsTheQuestionAndIsTheOnlyEvidence) {
    keyed();
    // This first entry stands for an ordinary file. It must not be server.pem, or both rounds
    // below would take the sensitive branch and the ordinary one would go unchecked.
    const FileEntry file = model().inventory()->entries().at(0);
    FileEntry secret;
    for (const FileEntry& entry : model().inventory()->entries()) {
        if (entry.relativePath == QStringLiteral("server.pem")) {
            secret = entry;
        }
    }
    // Fails early if the scan did not list the file; otherwise the second round would run with an
    // empty entry.
    ASSERT_FALSE(secret.url.isEmpty());
    for (const FileEntry& handed : {file, secret}) {
        SCOPED_TRACE(handed.relativePath.toStdString());
        GlobalSearch::Hit hit;
        hit.target = GlobalSearch::Hit::FileTarget{*model().sourceID(), handed};
        // The sheet is reached here through a search result and not through the tool list, so
        // open() and its wait for the key are not used; idle() below does that waiting.
        window().openSearchResult(hit, true);
        settleEvents();
        View* sheet = presented<View>();
        ASSERT_TRUE(sheet);
        ASSERT_TRUE(idle(sheet));
        EXPECT_EQ(sheet->question(), QStringLiteral("帮我分析选中的文件，并说明还需要什么信息。"));
        auto* pill = child<InventoryStatusPill>(sheet, View::kFilePillName);
        ASSERT_TRUE(pill && pill->isVisibleTo(sheet));
        EXPECT_EQ(pill->text(), handed.relativePath);
        // With one file handed over there is nothing to search for, so the keyword field is hidden
        // and the pill with the file's path is shown.
        EXPECT_FALSE(shown(sheet, View::kKeywordsName));
        click(sheet, View::kPrepareName);
        ASSERT_TRUE(idle(sheet));
        ASSERT_TRUE(sheet->evidence());
        if (handed.url == secret.url) {
            // The evidence has a value but no items: the preparation ran to its end and left the
            // file out, which differs from a failed or cancelled one.
            EXPECT_TRUE(sheet->evidence()->isEmpty()) << "a sensitive file never leaves the machine";
        } else {
            ASSERT_EQ(sheet->evidence()->size(), 1);
            EXPECT_EQ(sheet->evidence()->first().file->url, handed.url);
        }
        sheet->dismiss();
        settleEvents();
        EXPECT_FALSE(state().searchFile) << "the next opening starts without the file";
    }
}

TEST_F(DeepSeekViewTest, AFailingKeyReadShowsItsBannerAndAHeldOneKeepsTheWindowResponsive) {
    // The failure falls on the read that the sheet makes when it opens. It is switched off again
    // below so that the second opening can read the key.
    m_store.failCall = 1;
    View* sheet = open();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(bannerText(sheet), m_store.failure);
    EXPECT_FALSE(sheet->configured());
    sheet->dismiss();
    settleEvents();

    keyed();
    m_store.failCall = 0;
    // Set before the opening, so the very first read stays unanswered. That is why open() is told
    // not to wait for the key.
    m_store.hold = true;
    sheet = open(false);
    ASSERT_TRUE(sheet);
    // A timer fires only while the main thread's event loop runs. Five ticks of 10 ms with the
    // read still pending show that the sheet does not block while it waits for the store.
    QTimer beat;
    int beats = 0;
    QObject::connect(&beat, &QTimer::timeout, [&beats] { ++beats; });
    beat.start(10);
    EXPECT_TRUE(QTest::qWaitFor([&beats] { return beats >= 5; }, 5000)) << "the main thread keeps running";
    EXPECT_TRUE(sheet->keyBusy());
    EXPECT_TRUE(sheet->header()->isBusy());
    EXPECT_FALSE(button(sheet, View::kSaveKeyName)->isEnabled());
    // `hold` is cleared before the waiting read is released, so calls made after this point are
    // answered as usual.
    m_store.hold = false;
    m_store.release();
    ASSERT_TRUE(idle(sheet));
    EXPECT_TRUE(sheet->configured());

    // A send waits for its own key read: the button stays busy and a second press asks nothing more.
    prepared(sheet, QStringLiteral("会议讲了什么？"));
    // Held only after the preparation, which would otherwise not be affected but hides the point:
    // the read caught here is the one the send makes for itself, not the one from the opening.
    m_store.hold = true;
    m_server.enqueue(ChatTestServer::Reply::fragments({QStringLiteral("好的")}));
    click(sheet, Conversation::kSendName);
    EXPECT_TRUE(sheet->keyBusy());
    EXPECT_FALSE(button(sheet, Conversation::kSendName)->isEnabled());
    // Called directly, because the disabled button would swallow a click. This checks that the
    // sheet itself ignores a second send; one held call shows that no further key read was
    // started.
    sheet->send();
    EXPECT_EQ(m_store.held(), 1);
    // The timer has been running all along, so the count starts again to measure this wait alone.
    beats = 0;
    EXPECT_TRUE(QTest::qWaitFor([&beats] { return beats >= 5; }, 5000));
    EXPECT_TRUE(m_server.requests.isEmpty()) << "nothing is sent before the key is read";
    m_store.hold = false;
    m_store.release();
    ASSERT_TRUE(idle(sheet));
    // One request and one turn, although send was asked for twice while the key read was pending.
    EXPECT_EQ(m_server.requests.size(), 1);
    EXPECT_EQ(sheet->history().size(), 1);
}

// --- the key panel ---

TEST_F(DeepSeekViewTest, TheKeyPanelSavesATrimmedKeyRefusesAnInvalidOneAndRemovesIt) {
    // Opened without keyed(), so the store is empty. The sheet then shows the key panel and the
    // empty state in place of the composer, and offers no removal.
    View* sheet = open();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(shown(sheet, View::kKeyPanelName));
    EXPECT_TRUE(shown(sheet, View::kEmptyName));
    EXPECT_FALSE(shown(sheet, View::kComposerName));
    EXPECT_FALSE(shown(sheet, View::kRemoveKeyName));

    auto* field = child<QLineEdit>(sheet, View::kKeyFieldName);
    ASSERT_TRUE(field);
    // The key is masked on screen, input methods are told not to remember it, and there is no
    // context menu on the field.
    EXPECT_EQ(field->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(field->inputMethodHints() & Qt::ImhSensitiveData);
    EXPECT_EQ(field->contextMenuPolicy(), Qt::NoContextMenu);
    // Three blanks are not empty text, so this shows that the button looks at the trimmed content.
    type(field, QStringLiteral("   "));
    settleEvents();
    EXPECT_FALSE(button(sheet, View::kSaveKeyName)->isEnabled()) << "a blank field saves nothing";

    field->clear();
    // Trimming cannot mend a blank inside the key. It is refused before anything is written, which
    // the empty store confirms, and the text stays so that the user can correct it.
    type(field, QStringLiteral("sk bad"));
    click(sheet, View::kSaveKeyName);
    ASSERT_TRUE(idle(sheet));
    EXPECT_EQ(bannerText(sheet), View::kNoKey);
    EXPECT_EQ(field->text(), QStringLiteral("sk bad")) << "the typed key stays";
    EXPECT_TRUE(m_store.items.isEmpty());
    EXPECT_FALSE(sheet->configured());

    field->clear();
    type(field, QStringLiteral("  ") + kKey + QStringLiteral(" \t"));
    click(sheet, View::kSaveKeyName);
    ASSERT_TRUE(idle(sheet));
    // The leading blanks and the trailing blank and tab are gone, and the rest is stored unchanged
    // as UTF-8.
    EXPECT_EQ(m_store.items.value(DeepSeekCredentials::kItemKey), kKey.toUtf8());
    EXPECT_TRUE(sheet->configured());
    EXPECT_FALSE(shown(sheet, View::kKeyPanelName)) << "the panel closes";
    EXPECT_TRUE(shown(sheet, View::kComposerName));
    // After a successful save the field is emptied, so the key does not linger in the widget. A
    // refused key is kept instead, as checked above.
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_FALSE(sheet->error());

    // A turn, then the key goes and the conversation with it.
    m_server.enqueue(ChatTestServer::Reply::fragments({QStringLiteral("答复")}));
    // Chat needs no keywords and no files, which makes it the shortest way to a finished turn.
    chooseMode(sheet, Mode::chat);
    prepared(sheet, QStringLiteral("你好"));
    sent(sheet);
    ASSERT_EQ(sheet->history().size(), 1);
    click(sheet, View::kSettingsName);
    EXPECT_TRUE(shown(sheet, View::kRemoveKeyName));
    click(sheet, View::kRemoveKeyName);
    ASSERT_TRUE(idle(sheet));
    EXPECT_FALSE(sheet->configured());
    // Removing the key ends the conversation as well: the turn is dropped and evidence numbers
    // start from 1 again.
    EXPECT_TRUE(sheet->history().isEmpty());
    EXPECT_EQ(sheet->nextEvidenceID(), 1);
    EXPECT_TRUE(shown(sheet, View::kKeyPanelName)) << "the panel stays open";
    EXPECT_FALSE(m_store.items.contains(DeepSeekCredentials::kItemKey));
}

TEST_F(DeepSeekViewTest, NoTextOfTheSheetEverHoldsTheKey) {
    View* sheet = open();
    ASSERT_TRUE(sheet);
    // Returns the object name and text of each hit instead of a yes or no, so a failed comparison
    // with the empty list names the widget that shows the key.
    const auto holdsKey = [sheet] {
        QStringList found;
        QList<QWidget*> widgets = sheet->findChildren<QWidget*>();
        // findChildren() leaves out the widget it is called on, so the sheet is added by hand to
        // have its own title and descriptions checked.
        widgets.append(sheet);
        for (QWidget* widget : widgets) {
            QStringList texts{widget->toolTip(), widget->accessibleName(), widget->accessibleDescription(),
                              widget->windowTitle(), widget->statusTip(), widget->whatsThis()};
            // Labels and buttons give their visible text. The text of a line edit is not
            // collected, because the key field holds the typed key by nature; what that field
            // tells a screen reader is checked below.
            if (auto* label = qobject_cast<QLabel*>(widget)) {
                texts << label->text();
            }
            if (auto* buttonWidget = qobject_cast<QAbstractButton*>(widget)) {
                texts << buttonWidget->text();
            }
            if (QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget)) {
                for (QAccessible::Text kind : {QAccessible::Name, QAccessible::Description, QAccessible::Value,
                                               QAccessible::Help}) {
                    texts << face->text(kind);
                }
            }
            for (const QString& text : texts) {
                // Looks for a part of the key and not the whole, so a shortened or partly masked
                // form that still shows this stretch is found too.
                if (text.contains(QStringLiteral("5d41402abc"))) {
                    found << widget->objectName() + QStringLiteral(": ") + text;
                }
            }
        }
        return found;
    };
    auto* field = child<QLineEdit>(sheet, View::kKeyFieldName);
    type(field, kKey);
    settleEvents();
    EXPECT_EQ(holdsKey(), QStringList()) << "while typed";
    click(sheet, View::kSaveKeyName);
    ASSERT_TRUE(idle(sheet));
    // A refusal is the case in which an error message is most likely to quote what was sent, so
    // the sheet is searched again after it.
    m_server.enqueue(ChatTestServer::Reply::status(401));
    chooseMode(sheet, Mode::chat);
    prepared(sheet, QStringLiteral("你好"));
    sent(sheet);
    // Makes sure there is an error text at all; without one the search below would have nothing
    // new to look through.
    EXPECT_FALSE(sheet->error().value_or(QString()).isEmpty());
    EXPECT_EQ(holdsKey(), QStringList()) << "after a save and a refused request";
}

// --- preparing and sending ---

TEST_F(DeepSeekViewTest, ThePreviewButtonNeedsAQuestionAndWhatTheModeWorksOn) {
    keyed();
    // `note` is the text expected beside the disabled button, or null when no note may be visible.
    // A blank question disables the button without a note, while a missing inventory or project is
    // explained.
    struct Case {
        const char* name;
        bool inventory;
        Mode mode;
        const char* question;
        bool enabled;
        const char* note;
    };
    const Case cases[] = {
        {"blank question", true, Mode::files, "  \n ", false, nullptr},
        {"disk without an inventory", false, Mode::disk, "哪里大？", false, "请先选择一个已扫描的目录"},
        {"project without a project", false, Mode::project, "什么语言？", false, "请先在文件清单选择一个项目"},
        {"chat needs only a question", false, Mode::chat, "你好", true, nullptr},
        {"files with an inventory", true, Mode::files, "报价", true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        View* sheet = openWith([&](View::Inputs& inputs) {
            if (!c.inventory) {
                inputs.inventory.reset();
            }
            // Removed in every case, not just the project one, so the other modes are shown to
            // work without a project.
            inputs.project.reset();
        });
        ASSERT_TRUE(sheet);
        chooseMode(sheet, c.mode);
        ask(sheet, QString::fromUtf8(c.question));
        settleEvents();
        EXPECT_EQ(button(sheet, View::kPrepareName)->isEnabled(), c.enabled);
        auto* note = sheet->findChild<KitLabel*>(QStringLiteral("assistantScopeNote"));
        if (c.note) {
            ASSERT_TRUE(note && note->isVisibleTo(sheet));
            EXPECT_EQ(note->fullText(), QString::fromUtf8(c.note));
        } else {
            EXPECT_FALSE(note && note->isVisibleTo(sheet));
        }
        sheet->dismiss();
        settleEvents();
    }
}

TEST_F(DeepSeekViewTest, NumbersContinueAfterAnAnswerAndANewConversationStartsAgain) {
    keyed();
    View* sheet = open();
    ASSERT_TRUE(sheet);
    // Chat gives an empty list: a preview with nothing to tick.
    chooseMode(sheet, Mode::chat);
    prepared(sheet, QStringLiteral("随便聊聊"));
    // An empty list is still a preview, so the question can be sent; the button then names no
    // number of items.
    EXPECT_TRUE(sheet->evidence()->isEmpty());
    EXPECT_EQ(button(sheet, Conversation::kSendName)->text(), QStringLiteral("发送提问"));

    chooseMode(sheet, Mode::files);
    EXPECT_FALSE(sheet->evidence()) << "changing the mode discards the preview";
    auto* keywords = child<QLineEdit>(sheet, View::kKeywordsName);
    // The blanks around the word must not change the search: it still finds the five quotation
    // files.
    type(keywords, QStringLiteral("  报价单  "));
    prepared(sheet, QStringLiteral("找报价"));
    ASSERT_EQ(sheet->evidence()->size(), 5);
    EXPECT_EQ(sheet->evidence()->first().id, 1);
    EXPECT_EQ(sheet->evidence()->last().id, 5);
    EXPECT_EQ(button(sheet, Conversation::kSendName)->text(), QStringLiteral("发送提问和 5 条证据"));
    // Two unticked: only three go.
    QList<QAbstractButton*> checks = sheet->findChildren<QAbstractButton*>(Conversation::kEvidenceName);
    ASSERT_EQ(checks.size(), 5);
    // The boxes stand in the order of the evidence, so indexes 1 and 3 are items 2 and 4. Items 1,
    // 3 and 5 stay ticked, and the button's count falls from 5 to 3.
    QTest::mouseClick(checks.at(1), Qt::LeftButton);
    QTest::mouseClick(checks.at(3), Qt::LeftButton);
    settleEvents();
    EXPECT_EQ(button(sheet, Conversation::kSendName)->text(), QStringLiteral("发送提问和 3 条证据"));
    EXPECT_EQ(button(sheet, Conversation::kTickAllName)->text(), QStringLiteral("全选"));
    // The answer comes in two pieces, which the sheet has to join without losing the blank at the
    // start of the second.
    m_server.enqueue(ChatTestServer::Reply::fragments({QStringLiteral("见 [1]"), QStringLiteral(" 和 [3]。")}));
    sent(sheet);
    ASSERT_EQ(m_server.requests.size(), 1);
    const QString sentText = lastQuestion();
    for (const DeepSeekEvidence& item : sheet->history().first().evidence) {
        EXPECT_TRUE(sentText.contains(item.labeledText())) << item.labeledText().toStdString();
    }
    EXPECT_EQ(sheet->history().first().evidence.size(), 3);
    // A number in brackets followed by a blank is how an evidence line begins, so this proves that
    // the unticked items were left out of the text.
    EXPECT_FALSE(sentText.contains(QStringLiteral("[2] "))) << sentText.toStdString();
    EXPECT_FALSE(sentText.contains(QStringLiteral("[4] ")));
    EXPECT_EQ(sheet->history().first().answer, QStringLiteral("见 [1] 和 [3]。"));
    // A successful send empties the question and the keywords. The next search can therefore be
    // typed into the keyword field without clearing it.
    EXPECT_TRUE(sheet->question().isEmpty());
    EXPECT_TRUE(sheet->keywords().isEmpty());

    type(keywords, QStringLiteral("报价单"));
    prepared(sheet, QStringLiteral("再找一次"));
    // Items 2 and 4 were never sent, yet their numbers are not given out again. Numbering goes on
    // from 5, so a number means the same item for the whole conversation.
    EXPECT_EQ(sheet->evidence()->first().id, 6) << "after all five items, ticked or not";
    // New items start ticked, so the first press of this button clears them all and the second
    // ticks them again.
    click(sheet, Conversation::kTickAllName);
    EXPECT_TRUE(sheet->selectedEvidence().isEmpty()) << "全不选";
    click(sheet, Conversation::kTickAllName);
    EXPECT_EQ(sheet->selectedEvidence().size(), 5) << "全选";

    click(sheet, View::kNewName);
    EXPECT_TRUE(sheet->history().isEmpty());
    EXPECT_FALSE(sheet->evidence());
    type(keywords, QStringLiteral("报价单"));
    prepared(sheet, QStringLiteral("从头来"));
    // Starting anew drops the turns that could refer to old numbers, so counting may begin at 1
    // again.
    EXPECT_EQ(sheet->evidence()->first().id, 1);
}

// The preview writes each item's size and time as the rest of the window does; the service gets the line as
// the evidence wrote it, bytes and UTC time.
TEST_F(DeepSeekViewTest, ThePreviewShowsSizesAndDatesLocallyAndSendsTheLinesAsWritten) {
    keyed();
    View* sheet = open();
    ASSERT_TRUE(sheet);
    chooseMode(sheet, Mode::files);
    type(child<QLineEdit>(sheet, View::kKeywordsName), QStringLiteral("报价单"));
    prepared(sheet, QStringLiteral("找报价"));
    ASSERT_FALSE(sheet->evidence()->isEmpty());
    QStringList labels;
    for (KitLabel* label : child(sheet, Conversation::kPreviewName)->findChildren<KitLabel*>()) {
        labels.append(label->fullText());
    }
    const QList<QAbstractButton*> checks = sheet->findChildren<QAbstractButton*>(Conversation::kEvidenceName);
    // The loop pairs boxes and evidence by index, which needs equal counts.
    ASSERT_EQ(checks.size(), sheet->evidence()->size());
    for (qsizetype i = 0; i < checks.size(); ++i) {
        const DeepSeekEvidence& item = sheet->evidence()->at(i);
        // The lines below read the size and the time without further checks, so an item lacking
        // either has to stop the test here.
        ASSERT_TRUE(item.file && item.file->size && item.file->modifiedAt);
        const QString iso = item.file->modifiedAt->toDateTime().toUTC().toString(Qt::ISODate);
        const QString line = QStringLiteral("[%1] ").arg(item.id) + item.file->relativePath + QStringLiteral(" · ") +
                             Formatting::fileSize(*item.file->size) + QStringLiteral(" · ") +
                             Formatting::dateTime(*item.file->modifiedAt);
        EXPECT_EQ(EvidenceLine::labeled(item), line);
        EXPECT_TRUE(labels.contains(line)) << line.toStdString();
        EXPECT_EQ(checks.at(i)->accessibleName(), line) << "the screen reader hears what the screen shows";
        // The labels are joined with line breaks so that two neighbouring labels cannot form the
        // time between them by accident.
        EXPECT_FALSE(labels.join(QLatin1Char('\n')).contains(iso)) << "no UTC time on screen";
        // The service's form of the same line: the size as a plain number of bytes and the time in
        // UTC, where the screen has the formatted size and date.
        EXPECT_EQ(item.labeledText(), QStringLiteral("[%1] ").arg(item.id) + item.file->relativePath +
                                          QStringLiteral(" · %1 字节 · ").arg(*item.file->size) + iso);
    }
    m_server.enqueue(ChatTestServer::Reply::fragments({QStringLiteral("见 [1]。")}));
    sent(sheet);
    ASSERT_EQ(m_server.requests.size(), 1);
    const QString sentText = lastQuestion();
    for (const DeepSeekEvidence& item : sheet->history().first().evidence) {
        EXPECT_TRUE(sentText.contains(item.labeledText())) << sentText.toStdString();
        // The wording on screen must not reach the service, or the model would be given rounded
        // sizes and local times.
        EXPECT_FALSE(sentText.contains(EvidenceLine::shown(item)));
    }
}

// A line without figures reads as written; figures out of order or outside the text leave their span alone.
TEST(EvidenceLine, ReplacesOnlyFiguresThatLieInOrderInsideTheText) {
    using Figure = DeepSeekEvidence::Figure;
    const Date noon = Date::fromDateTime(QDateTime(QDate(2024, 5, 1), QTime(8, 30), QTimeZone::utc()));
    DeepSeekEvidence item;
    item.id = 3;
    // Positions count from 0. The size with its unit starts at 8 and is 8 characters long, the
    // time starts at 19 and is 20 long, and the whole text has 39 characters. The figures below
    // use these numbers.
    item.text = QStringLiteral("a.txt · 48213 字节 · 2024-05-01T08:30:00Z");
    EXPECT_EQ(EvidenceLine::shown(item), item.text);
    // Two figures in order inside the text: both spans are replaced, and labeled() puts the item's
    // number in front.
    item.figures = {Figure{Figure::Kind::bytes, 8, 8, 48213, {}}, Figure{Figure::Kind::time, 19, 20, 0, noon}};
    EXPECT_EQ(EvidenceLine::labeled(item), QStringLiteral("[3] a.txt · ") + Formatting::fileSize(48213) +
                                               QStringLiteral(" · ") + Formatting::dateTime(noon));
    // The time comes first and is replaced. The size at 8 then lies before the end of that span,
    // at 39, and the last figure starts at the end of the text and would run to 44. Both are
    // passed over, so the size stays as it was written.
    item.figures = {Figure{Figure::Kind::time, 19, 20, 0, noon}, Figure{Figure::Kind::bytes, 8, 8, 48213, {}},
                    Figure{Figure::Kind::bytes, 39, 5, 1, {}}};
    EXPECT_EQ(EvidenceLine::shown(item), QStringLiteral("a.txt · 48213 字节 · ") + Formatting::dateTime(noon));
}

TEST_F(DeepSeekViewTest, CancellingAHeldPreparationLeavesNothing) {
    keyed();
    HeldBuilder held;
    View* sheet = openWith([&held](View::Inputs& inputs) { inputs.builder = held.builder(); });
    ASSERT_TRUE(sheet);
    ask(sheet, QStringLiteral("磁盘占用"));
    click(sheet, View::kPrepareName);
    // Waits until the builder is running, so the cancel below meets work in progress and not a
    // preparation still in the queue.
    ASSERT_TRUE(QTest::qWaitFor([&held] { return held.started == 1; }, 5000));
    EXPECT_TRUE(shown(sheet, View::kStripName));
    EXPECT_FALSE(child(sheet, View::kComposerName)->isEnabled());
    EXPECT_FALSE(button(sheet, View::kNewName)->isEnabled());
    // The builder is never released here, so the sheet can come to rest only because the cancel
    // reached its token.
    click(sheet, View::kCancelName);
    ASSERT_TRUE(idle(sheet));
    EXPECT_FALSE(sheet->evidence());
    // A cancel by the user is not a failure, so there is no error and no half-made preview.
    EXPECT_FALSE(sheet->error());
    EXPECT_FALSE(shown(sheet, View::kStripName));
    EXPECT_FALSE(shown(sheet, Conversation::kPreviewName));

    // Closing during a preparation cancels it too.
    held.started = 0;
    // The question was left in its field by the cancel, so a second preparation can start at once.
    click(sheet, View::kPrepareName);
    ASSERT_TRUE(QTest::qWaitFor([&held] { return held.started == 1; }, 5000));
    QTest::mouseClick(sheet->header()->closeButton(), Qt::LeftButton);
    settleEvents();
    EXPECT_FALSE(presented<View>());
    // Closing must have cancelled the token: the builder is still held at this point, and this
    // wait would not end otherwise.
    QThreadPool::globalInstance()->waitForDone();
}

TEST_F(DeepSeekViewTest, StoppingMidStreamKeepsThePartialAnswerAndAddsNoTurn) {
    keyed();
    View* sheet = open();
    ASSERT_TRUE(sheet);
    chooseMode(sheet, Mode::chat);
    prepared(sheet, QStringLiteral("讲个长故事"));
    ChatTestServer::Reply reply = ChatTestServer::Reply::fragments({QStringLiteral("从前"), QStringLiteral("有座山")}, false);
    // The reply is left unfinished and the connection stays open, so the stream can end only from
    // the client's side. The heartbeat is a comment line of the event stream and adds nothing to
    // the answer.
    reply.hold = true;
    reply.heartbeat = ": ping\n\n";
    m_server.enqueue(reply);
    // Ctrl+Return sends what the preview holds.
    QTest::keyClick(child(sheet, View::kQuestionName), Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([sheet] { return sheet->answer() == QStringLiteral("从前有座山"); }, 10000))
        << sheet->answer().toStdString() << " " << m_server.requests.size() << " " << sheet->sending() << " "
        << sheet->error().value_or(QString()).toStdString();
    // While an answer is arriving, the stop button takes the place of the send button.
    EXPECT_TRUE(shown(sheet, Conversation::kStopName));
    EXPECT_FALSE(shown(sheet, Conversation::kSendName));
    EXPECT_FALSE(shown(sheet, View::kStripName)) << "the strip is for preparations";
    // Escape stops the stream and leaves the sheet open.
    QTest::keyClick(child(sheet, View::kQuestionName), Qt::Key_Escape);
    ASSERT_TRUE(idle(sheet));
    EXPECT_TRUE(presented<View>());
    EXPECT_EQ(bannerText(sheet), View::kStopped);
    EXPECT_EQ(sheet->answer(), QStringLiteral("从前有座山"));
    // A stopped answer is not a turn, so it is not sent along with later questions. The partial
    // text and the preview stay on the sheet.
    EXPECT_TRUE(sheet->history().isEmpty());
    EXPECT_TRUE(sheet->evidence()) << "the preview stays up";
    // Shows that the stop really closes the connection and does not merely ignore what still
    // arrives.
    EXPECT_TRUE(QTest::qWaitFor([this] { return m_server.endedByClient == 1; }, 10000));
    auto* streaming = sheet->findChild<QWidget*>(Conversation::kStreamingName);
    ASSERT_TRUE(streaming && streaming->isVisibleTo(sheet));
    EXPECT_EQ(streaming->findChild<AnswerText*>()->toPlainText(), QStringLiteral("从前有座山"));
    // A second Escape closes.
    QTest::keyClick(child(sheet, View::kQuestionName), Qt::Key_Escape);
    // Nothing is left to stop, so the same key now closes the sheet.
    settleEvents();
    EXPECT_FALSE(presented<View>());
}

// A long answer in lines of 80 characters with spans, citing item `cites` at its end.
QString longAnswer(qsizetype size, qint64 cites) {
    // Mixes bold, code and italic spans, so drawing the answer in pieces has to cope with a span
    // whose end has not been drawn yet.
    const QString words = QStringLiteral("这是**重点**，见 `du -sh` 与 *细节*，说明文字继续");
    QString out;
    while (out.size() < size) {
        // The index is the current length, so the line breaks use up places in the pattern and
        // successive lines begin at different points in it, some in the middle of a span.
        out += words.at(out.size() % words.size());
        // True once 80 characters stand on the line; the break makes 81. At length 80 the break
        // takes index 80, and the next line starts at 81.
        if (out.size() % 81 == 80) {
            out += QLatin1Char('\n');
        }
    }
    // The citation comes after `size` is reached, so the result is a little longer than asked for,
    // and the citation shows up only when the very end is drawn.
    return out + QStringLiteral("\n见 [%1]。").arg(cites);
}

// An answer that arrives much faster than it is drawn: it ends whole, or a stop or closing in the middle of its
// backlog keeps what was received and takes nothing more.
TEST_F(DeepSeekViewTest, AnAnswerFasterThanItIsDrawnEndsWholeAndStopsOrClosesMidBacklog) {
    enum class End { finished, stopped, closed };
    struct Case {
        const char* name;
        End end;
    };
    const Case cases[] = {{"finished", End::finished}, {"stopped", End::stopped}, {"closed", End::closed}};
    keyed();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        View* sheet = open();
        ASSERT_TRUE(sheet);
        type(child(sheet, View::kKeywordsName), QStringLiteral("会议纪要"));
        prepared(sheet, QStringLiteral("会议"));
        ASSERT_FALSE(sheet->evidence()->isEmpty());
        // A copy, so the expected citation does not depend on the preview still being there after
        // the send.
        const DeepSeekEvidence first = sheet->evidence()->first();
        const QString cited = QStringLiteral("[%1] ").arg(first.id) + first.file->relativePath;
        const auto citations = [](QWidget* turn) {
            QStringList out;
            for (QAbstractButton* link : turn->findChildren<QAbstractButton*>(Conversation::kCitationName)) {
                out << link->text();
            }
            return out;
        };

        if (c.end == End::finished) {
            // Hundreds of fragments as fast as the loopback takes them.
            const QString whole = longAnswer(12000, first.id);
            QStringList fragments;
            for (qsizetype at = 0; at < whole.size(); at += 40) {
                fragments << whole.mid(at, 40);
            }
            ChatTestServer::Reply reply = ChatTestServer::Reply::fragments(fragments);
            reply.pause = std::chrono::milliseconds(0);
            m_server.enqueue(reply);
            sent(sheet);
            ASSERT_EQ(sheet->history().size(), 1) << sheet->error().value_or(QString()).toStdString();
            EXPECT_EQ(sheet->history().first().answer, whole);
            auto* turn = sheet->findChild<QWidget*>(Conversation::kTurnName);
            ASSERT_TRUE(turn);
            auto* answer = turn->findChild<AnswerText*>();
            // The sheet is at rest once the whole text was received, but the field may still be
            // drawing it, so that is waited for separately.
            ASSERT_TRUE(QTest::qWaitFor([answer] { return answer->caughtUp(); }, 20000));
            // A second field gets the same text in one go. Equal results show that drawing it in
            // pieces changes nothing, not even where a fragment ends inside a span.
            AnswerText reference;
            reference.setAnswer(whole);
            EXPECT_EQ(answer->toPlainText(), reference.toPlainText());
            EXPECT_EQ(citations(turn), QStringList{cited});
            // The conversation ends at the whole answer.
            QScrollBar* bar = sheet->conversation()->verticalScrollBar();
            // A maximum above 0 makes sure there is something to scroll; for a short conversation
            // the position would equal the end without any scrolling.
            EXPECT_TRUE(QTest::qWaitFor([bar] { return bar->maximum() > 0 && bar->value() == bar->maximum(); }, 5000));
            closeSheet(sheet);
            continue;
        }

        // A part that is drawn while the rest arrives; the connection stays open.
        const QString head = longAnswer(3000, 0);
        const QString rest = longAnswer(9000, first.id);
        ChatTestServer::Reply reply = ChatTestServer::Reply::fragments({head, rest}, false);
        reply.hold = true;
        reply.heartbeat = ": ping\n\n";
        m_server.enqueue(reply);
        // The stopped and the closed round share one server, so each expects this count to rise by
        // exactly one.
        const int ended = m_server.endedByClient;
        // The moment the whole text was received and the field is still drawing it.
        QPointer<AnswerText> answer;
        QString received;
        // Below 0 until the awaited moment has come. It is also the latch that lets the handler
        // act once.
        qsizetype drawnThen = -1;
        QMetaObject::Connection step;
        // The field for the arriving answer appears only after sending, so it is looked for at
        // each change of the sheet. Once found, `answer` is set and the second connection is not
        // made again.
        const QMetaObject::Connection watch = QObject::connect(sheet, &View::changed, sheet, [&] {
            auto* streaming = sheet->findChild<QWidget*>(Conversation::kStreamingName);
            if (!answer && streaming) {
                answer = streaming->findChild<AnswerText*>();
                step = QObject::connect(answer, &AnswerText::advanced, sheet, [&] {
                    // Waits until the sheet and the field both hold the full text. From then on
                    // nothing more is to arrive, and whatever is undrawn is backlog.
                    if (drawnThen >= 0 || sheet->answer() != head + rest || answer->answer() != head + rest) {
                        return;
                    }
                    // Text and position are noted before the stop or the click, because either may
                    // cause further signals, and the latch must already be set when they come.
                    received = sheet->answer();
                    drawnThen = answer->drawnLength();
                    if (c.end == End::stopped) {
                        sheet->stop();
                    } else {
                        QTest::mouseClick(sheet->header()->closeButton(), Qt::LeftButton);
                    }
                });
            }
        });
        click(sheet, Conversation::kSendName);
        const bool caught = QTest::qWaitFor([&drawnThen] { return drawnThen >= 0; }, 20000);
        // The handlers refer to variables of this round. They are cut off before the assertion,
        // which could leave the test while the sheet is still open.
        QObject::disconnect(watch);
        QObject::disconnect(step);
        ASSERT_TRUE(caught);
        EXPECT_LT(drawnThen, received.size()) << "the stop came with text still to draw";

        if (c.end == End::stopped) {
            ASSERT_TRUE(idle(sheet));
            EXPECT_EQ(bannerText(sheet), View::kStopped);
            EXPECT_EQ(sheet->answer(), received) << "nothing was appended after the stop";
            EXPECT_TRUE(sheet->history().isEmpty());
            ASSERT_TRUE(answer);
            // A stop ends the receiving but not the drawing. The pointer turns null if the field
            // is deleted, so the wait can end without touching it, and the next line tells the two
            // outcomes apart.
            ASSERT_TRUE(QTest::qWaitFor([&answer] { return !answer || answer->caughtUp(); }, 20000));
            ASSERT_TRUE(answer);
            AnswerText reference;
            reference.setAnswer(received);
            EXPECT_EQ(answer->toPlainText(), reference.toPlainText()) << "what was received is shown whole";
            EXPECT_EQ(citations(sheet->findChild<QWidget*>(Conversation::kStreamingName)), QStringList{cited});
            EXPECT_TRUE(QTest::qWaitFor([&] { return m_server.endedByClient == ended + 1; }, 10000));
            closeSheet(sheet);
        } else {
            // The sheet is gone; until its field goes too it draws nothing more.
            const qsizetype drawn = answer ? answer->drawnLength() : -1;
            settleEvents();
            EXPECT_FALSE(presented<View>());
            if (answer) {
                EXPECT_EQ(answer->drawnLength(), drawn);
            }
            EXPECT_TRUE(QTest::qWaitFor([&answer] { return answer.isNull(); }, 10000));
            EXPECT_TRUE(QTest::qWaitFor([&] { return m_server.endedByClient == ended + 1; }, 10000));
        }
    }
}

TEST_F(DeepSeekViewTest, NineTurnsSendSixAndARefusalKeepsThePreview) {
    keyed();
    View* sheet = open();
    ASSERT_TRUE(sheet);
    // The turns are made by hand and set directly, which gives a long history without nine
    // exchanges with the server.
    QList<DeepSeekClient::Turn> turns;
    for (int i = 0; i < 9; ++i) {
        DeepSeekEvidence item;
        item.id = i + 1;
        item.text = QStringLiteral("事实 %1").arg(i + 1);
        turns.append({QStringLiteral("问题 %1").arg(i + 1), {item}, QStringLiteral("回答 %1").arg(i + 1)});
    }
    sheet->setHistory(turns);
    chooseMode(sheet, Mode::chat);
    prepared(sheet, QStringLiteral("第十问"));
    auto* note = sheet->findChild<KitLabel*>(QStringLiteral("assistantHistoryNote"));
    ASSERT_TRUE(note && note->isVisibleTo(sheet));
    EXPECT_EQ(note->fullText(), QStringLiteral("将同时发送最近 6 轮对话及当时勾选的证据。"));
    EXPECT_EQ(child<QPlainTextEdit>(sheet, View::kQuestionName)->placeholderText(), QStringLiteral("继续追问…"));

    m_server.enqueue(ChatTestServer::Reply::status(401));
    sent(sheet);
    ASSERT_EQ(m_server.requests.size(), 1);
    const QJsonArray messages = m_server.requests.first().json().value(QStringLiteral("messages")).toArray();
    // One leading message, a question and an answer for each of six turns, and the new question
    // make 14.
    EXPECT_EQ(messages.size(), 1 + 2 * 6 + 1);
    // Nine turns less the six that are sent leaves out three, so the first one in the request is
    // number 4.
    EXPECT_TRUE(messages.at(1).toObject().value(QStringLiteral("content")).toString().contains(QStringLiteral("问题 4")));
    EXPECT_EQ(bannerText(sheet), DeepSeekClient::Failure(DeepSeekClient::Failure::Kind::http, 401).message());
    EXPECT_TRUE(sheet->evidence()) << "the preview survives";
    // The refused question was not added as a turn. It also stays in its field, so it can be sent
    // again from the same preview.
    EXPECT_EQ(sheet->history().size(), 9);
    EXPECT_EQ(sheet->question(), QStringLiteral("第十问"));
}

// --- turns ---

TEST_F(DeepSeekViewTest, ATurnListsWhatItCitesOnceAndNothingBeyondSixTurnsBack) {
    keyed();
    View* sheet = open();
    ASSERT_TRUE(sheet);
    const FileEntry file = model().inventory()->entries().first();
    QList<DeepSeekClient::Turn> turns;
    for (int i = 0; i < 8; ++i) {
        DeepSeekEvidence item;
        item.id = i + 1;
        item.text = QStringLiteral("事实 %1").arg(i + 1);
        // Only item 2 has a file, so its citation is a link, while the citation of item 8 is plain
        // text.
        if (i == 1) {
            item.file = file;
        }
        turns.append({QStringLiteral("问题 %1").arg(i + 1), {item}, QStringLiteral("无引用")});
    }
    // The last turn cites [2] twice, [0], [02], [1] (seven turns back) and [9], which no source carries.
    turns.last().answer = QStringLiteral("见 [2] 与 [2]，另有 [0]、[02]、[1]、[9] 和 [8]。**重点** [官网](https://deepseek.example/) ![图](http://127.0.0.1:1/x.png)");
    sheet->setHistory(turns);
    settleEvents();
    QList<QWidget*> views = sheet->findChildren<QWidget*>(Conversation::kTurnName);
    ASSERT_EQ(views.size(), 8);
    QWidget* last = views.last();
    QStringList cited;
    // Links and plain lines share one name, so both kinds are collected here in the order in which
    // they stand.
    for (QWidget* line : last->findChildren<QWidget*>(Conversation::kCitationName)) {
        if (auto* link = qobject_cast<QAbstractButton*>(line)) {
            cited << link->text();
        } else if (auto* text = dynamic_cast<KitLabel*>(line)) {
            cited << text->fullText();
        }
    }
    // The eighth turn reaches six turns back, to the second, so [2] still counts and [1] does not.
    // The repeated [2] is listed once, and [0], [02] and [9] match no item.
    EXPECT_EQ(cited, (QStringList{QStringLiteral("[2] ") + file.relativePath, QStringLiteral("[8] 事实 8")}));
    EXPECT_TRUE(views.first()->findChildren<QWidget*>(Conversation::kCitationName).isEmpty());
    auto* answer = last->findChild<AnswerText*>();
    // Of the link and the picture only their words remain, so an answer cannot put an address on
    // the sheet that a click would open.
    EXPECT_TRUE(answer->toPlainText().endsWith(QStringLiteral("重点 官网 图")));
    EXPECT_TRUE(answer->document()->toHtml().indexOf(QStringLiteral("href")) < 0);
    EXPECT_EQ(m_server.connections, 0) << "nothing was loaded";

    // The pill follows the model setting in every turn.
    auto* picker = child<QComboBox>(sheet, View::kModelName);
    picker->setCurrentIndex(int(DeepSeekClient::allModels().indexOf(DeepSeekClient::Model::pro)));
    // Setting the index in code does not emit this signal, which Qt keeps for a choice made by the
    // user, so the test sends it itself.
    emit picker->activated(picker->currentIndex());
    settleEvents();
    // These are the widgets found before the model was changed, so the turns must have been
    // updated in place and not rebuilt.
    for (QWidget* turn : views) {
        EXPECT_EQ(turn->findChild<InventoryStatusPill*>(Conversation::kModelPillName)->text(), QStringLiteral("Pro"));
    }
    EXPECT_EQ(Settings::shared().deepSeekModel(), QStringLiteral("deepseek-v4-pro"));

    // A cited file leads to the browser, selected, and the sheet closes.
    QAbstractButton* link = nullptr;
    for (QWidget* line : last->findChildren<QWidget*>(Conversation::kCitationName)) {
        // Keeps the first button and skips plain lines, which cannot be pressed.
        link = link ? link : qobject_cast<QAbstractButton*>(line);
    }
    ASSERT_TRUE(link);
    QTest::mouseClick(link, Qt::LeftButton);
    settleEvents();
    EXPECT_FALSE(presented<View>());
    EXPECT_FALSE(state().showsOverview);
    // The selection may arrive some time after the sheet has closed, so it is waited for and not
    // compared at once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return model().selection() == file.url; }, 5000));
}

TEST_F(DeepSeekViewTest, LocatingAPreviewItemShowsItSelectedInTheBrowser) {
    keyed();
    View* sheet = open();
    ASSERT_TRUE(sheet);
    type(child(sheet, View::kKeywordsName), QStringLiteral("会议纪要"));
    prepared(sheet, QStringLiteral("会议"));
    ASSERT_FALSE(sheet->evidence()->isEmpty());
    // Copied, because pressing the button closes the sheet and its evidence goes with it.
    const FileEntry file = *sheet->evidence()->first().file;
    click(sheet, Conversation::kLocateName);
    EXPECT_FALSE(presented<View>());
    EXPECT_FALSE(state().showsOverview);
    EXPECT_TRUE(QTest::qWaitFor([&] { return model().selection() == file.url; }, 5000));
    // The browser must also have gone to the folder that contains the file, since a selection in
    // another folder would not be visible.
    EXPECT_EQ(model().folder(), FileSystem::parentPath(file.relativePath));
}

} // namespace
} // namespace veldmark::test
