// The classification sheet as the window presents it over a scanned folder, the client talking to a loopback
// chat server with canned streamed answers and the key in a fake secret store: the two steps, batches of 20,
// pausing, failures and retries, a held key read, saving into the folder's collections, and the ways out.
#include "app/assistant/AIClassificationView.h"
#include "app/assistant/ClassificationPreparation.h"
#include "app/assistant/ClassificationReview.h"
#include "app/assistant/ClassificationSavedBar.h"

#include "app/archive/ArchiveView.h"
#include "app/browser/BrowserTestSupport.h"
#include "app/browser/SheetParts.h"
#include "app/browser/SheetTestSupport.h"
#include "app/kit/InventoryMetricItem.h"
#include "app/kit/InventorySheetHeader.h"
#include "app/kit/InventoryStatusBanner.h"
#include "app/kit/InventoryStatusPill.h"
#include "app/kit/KitMenuButton.h"
#include "app/kit/KitWidgets.h"
#include "engine/ai/DeepSeekCredentials.h"
#include "engine/store/InventoryStore.h"
#include "support/ChatTestServer.h"
#include "support/FakeSecretStore.h"

#include <QAccessible>
#include <QCheckBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QThreadPool>
#include <QTimer>

namespace veldmark::test {
namespace {

using View = AIClassificationView;
using Review = ClassificationReview;
using Preparation = ClassificationPreparation;
using CollectionMap = QMap<QString, QSet<QString>>;

const QString kKey = QStringLiteral("sk-classify-test-0123456789");

// The model's answer for `ids`: category `category(id)` and a reason each, as one JSON text.
QString answer(qint64 first, qint64 last, const std::function<QString(qint64)>& category) {
    QJsonArray items;
    for (qint64 id = first; id <= last; ++id) {
        items.append(QJsonObject{{QStringLiteral("id"), id},
                                 {QStringLiteral("category"), category(id)},
                                 {QStringLiteral("reason"), QStringLiteral("文件名提示了用途")}});
    }
    return QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("items"), items}}).toJson(QJsonDocument::Compact));
}

// The answer streamed in two fragments.
ChatTestServer::Reply streamed(const QString& text) {
    const qsizetype half = text.size() / 2;
    return ChatTestServer::Reply::fragments({text.left(half), text.mid(half)});
}

class AIClassificationViewTest : public BrowserTest {
protected:
    void SetUp() override {
        BrowserTest::SetUp();
        const QString folder = path(QStringLiteral("papers"));
        for (int i = 1; i <= 44; ++i) {
            writeFile(folder + QStringLiteral("/doc%1.txt").arg(i, 2, 10, QLatin1Char('0')), "正文");
        }
        writeFile(folder + QStringLiteral("/photo.png"), QByteArray(8, '\x01'));
        writeFile(folder + QStringLiteral("/Passwords.txt"), "x");
        writeFile(folder + QStringLiteral("/inner/nested.txt"), "y");
        ASSERT_TRUE(model().add(folder));
        ASSERT_TRUE(settle());
        model().openFolder(QStringLiteral("inner"));
        ASSERT_TRUE(settle());
        model().openFolder(QString());
        ASSERT_TRUE(settle());
        showBrowser();
        m_store.items.insert(DeepSeekCredentials::kItemKey, kKey.toUtf8());
        window().setSecretStore(m_store);
        DeepSeekConfiguration configuration;
        configuration.baseURL = m_server.baseURL();
        window().setDeepSeekConfiguration(configuration);
    }
    void TearDown() override {
        if (View* sheet = presented<View>()) {
            sheet->dismiss();
        }
        // A request still on the pool ends (cancelled) before the server goes.
        EXPECT_TRUE(
            QTest::qWaitFor([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; }, 20000));
        BrowserTest::TearDown();
    }

    // Opens the sheet as the header's "智能分类" does.
    View* open() {
        QWidget* button = face().findChild<QWidget*>(BrowserHeader::kClassifyName);
        EXPECT_TRUE(button && button->isEnabled());
        if (!button) {
            return nullptr;
        }
        QTest::mouseClick(button, Qt::LeftButton);
        settleEvents();
        View* sheet = presented<View>();
        EXPECT_NE(sheet, nullptr);
        return sheet;
    }

    template <typename T>
    static T* part(View* sheet, const QString& name) {
        T* found = namedChild<T>(sheet, name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }
    static void click(View* sheet, const QString& name) {
        QWidget* button = part<QWidget>(sheet, name);
        ASSERT_TRUE(button && button->isVisible() && button->isEnabled()) << name.toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
    }
    static QString progress(View* sheet) { return part<KitLabel>(sheet, Review::kProgressName)->fullText(); }
    static std::optional<QString> banner(View* sheet) {
        auto* shown = visibleChild<InventoryStatusBanner>(sheet, View::kBannerName);
        return shown ? std::optional<QString>(sheet->state().error.value_or(QString())) : std::nullopt;
    }
    // Waits until no run is in progress.
    static bool idle(View* sheet) {
        return QTest::qWaitFor([sheet] { return !sheet->state().running && !sheet->state().readingKey; }, 20000);
    }
    // The ids of the files in the request `n` (from 0).
    QList<qint64> sentIDs(int n) const {
        QList<qint64> ids;
        const QJsonObject input = QJsonDocument::fromJson(m_server.requests.at(n)
                                                              .json()
                                                              .value(QStringLiteral("messages"))
                                                              .toArray()
                                                              .at(1)
                                                              .toObject()
                                                              .value(QStringLiteral("content"))
                                                              .toString()
                                                              .toUtf8())
                                      .object();
        for (const QJsonValue& file : input.value(QStringLiteral("files")).toArray()) {
            ids.append(file.toObject().value(QStringLiteral("id")).toInteger());
        }
        return ids;
    }
    QStringList sentCategories(int n) const {
        const QJsonObject input = QJsonDocument::fromJson(m_server.requests.at(n)
                                                              .json()
                                                              .value(QStringLiteral("messages"))
                                                              .toArray()
                                                              .at(1)
                                                              .toObject()
                                                              .value(QStringLiteral("content"))
                                                              .toString()
                                                              .toUtf8())
                                      .object();
        QStringList names;
        for (const QJsonValue& name : input.value(QStringLiteral("existingCategories")).toArray()) {
            names.append(name.toString());
        }
        return names;
    }
    // Sends and waits for every batch answered by `category`, 20 at a time.
    void classifyAll(View* sheet, const std::function<QString(qint64)>& category) {
        for (qint64 first = 1; first <= 45; first += 20) {
            m_server.enqueue(streamed(answer(first, std::min<qint64>(first + 19, 45), category)));
        }
        sheet->nextBatch();
        ASSERT_TRUE(QTest::qWaitFor([sheet] { return sheet->state().suggestions.size() == 45; }, 20000));
        ASSERT_TRUE(idle(sheet));
        settleEvents();
    }
    // The collections of the source as the store holds them.
    CollectionMap storedCollections() {
        EXPECT_TRUE(model().waitForSaves(20000));
        InventoryStore reader(*model().databaseURL(), true);
        for (const InventorySource& source : reader.sources().sources) {
            if (source.id == model().sourceID()) {
                return source.collections.value_or(CollectionMap{});
            }
        }
        ADD_FAILURE() << "the folder is not in the store";
        return {};
    }
    // The proposal row of `id` in the list as shown.
    static QModelIndex rowOf(View* sheet, qint64 id) {
        const QAbstractItemModel* rows = sheet->review()->proposalList()->model();
        for (int row = 0; row < rows->rowCount(); ++row) {
            if (rows->index(row, 0).data(Review::kIdRole).toLongLong() == id) {
                return rows->index(row, 0);
            }
        }
        return {};
    }

    ChatTestServer m_server;
    FakeSecretStore m_store;
};

QString byTens(qint64 id) {
    return QStringLiteral("类别%1").arg((id - 1) / 10);
}

} // namespace

TEST_F(AIClassificationViewTest, StepOneListsExactlyWhatWillBeSentAndFollowsTheScope) {
    // The fixture's folder stands in the home folder while the sheet opens: its header writes "~".
    const QByteArray home = qgetenv("HOME");
    qputenv("HOME", QFileInfo(path(QStringLiteral("papers"))).absolutePath().toUtf8());
    View* sheet = open();
    qputenv("HOME", home);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(part<InventoryStatusPill>(sheet, View::kStepName)->text(), QStringLiteral("第 1 步 · 预览范围"));
    EXPECT_EQ(sheet->header()->closeButton()->text(), QStringLiteral("完成"));
    QStringList headerTexts;
    for (const KitLabel* text : sheet->header()->findChildren<KitLabel*>()) {
        headerTexts << text->fullText();
    }
    EXPECT_TRUE(headerTexts.contains(u"~/papers"_qs)) << headerTexts.join(u'|').toStdString();
    EXPECT_EQ(part<InventoryMetricItem>(sheet, Preparation::kFilesName)->value(), QStringLiteral("45 份"))
        << "44 documents and the picture; the password file is left out";
    EXPECT_EQ(part<InventoryMetricItem>(sheet, Preparation::kExcerptCountName)->value(), QStringLiteral("未开启"));
    EXPECT_EQ(part<InventoryMetricItem>(sheet, Preparation::kBatchesName)->value(), QStringLiteral("3 批"));
    EXPECT_EQ(part<KitLabel>(sheet, Preparation::kSendTextName)->fullText(),
              QStringLiteral("将分 3 批发送 45 个文件的上述信息给 DeepSeek"));
    EXPECT_FALSE(part<QWidget>(sheet, Preparation::kExcerptsName)->isEnabled()) << "document search is off";
    EXPECT_EQ(sheet->preparation()->candidateList()->model()->rowCount(), 45);

    // Ticking the loaded subfolder from its menu adds its direct files; the menu's group buttons follow.
    KitMenuButton* scope = sheet->preparation()->scopeButton();
    EXPECT_EQ(scope->text(), QStringLiteral("仅当前层"));
    QCheckBox* inner = sheet->preparation()->scopeToggle(QStringLiteral("inner"));
    ASSERT_NE(inner, nullptr);
    inner->click();
    EXPECT_EQ(sheet->state().candidates.size(), 46);
    EXPECT_EQ(scope->text(), QStringLiteral("当前层和 1 个子目录"));
    QMenu* menu = sheet->preparation()->scopeMenu();
    QStringList shown;
    for (QAction* action : menu->actions()) {
        if (action->isVisible() && !action->text().isEmpty()) {
            shown.append(action->text());
        }
    }
    EXPECT_EQ(shown, QStringList{QStringLiteral("仅当前层")}) << "every option ticked: no 全选已加载子目录";
}


TEST_F(AIClassificationViewTest, FortyFiveCandidatesGoAsTwentyTwentyAndFiveWithTheCategoriesCarried) {
    View* sheet = open();
    ASSERT_NE(sheet, nullptr);
    m_server.enqueue(streamed(answer(1, 20, byTens)));
    // All pending: the review shows them, nothing is carried.
    m_server.enqueue(streamed(answer(21, 40, [](qint64) { return AIFileClassification::pending(); })));
    m_server.enqueue(streamed(answer(41, 45, [](qint64) { return QStringLiteral("类别0"); })));
    QSignalSpy batches(sheet, &View::batchEnded);
    click(sheet, Preparation::kSendName);
    ASSERT_TRUE(QTest::qWaitFor([sheet] { return sheet->state().reviewing; }, 20000));
    EXPECT_EQ(part<InventoryStatusPill>(sheet, View::kStepName)->text(), QStringLiteral("第 2 步 · 审核分类"));
    ASSERT_TRUE(batches.wait(20000));
    settleEvents();
    if (sheet->state().suggestions.size() == 20) {
        EXPECT_EQ(progress(sheet), QStringLiteral("已生成 20 / 45 · 0 项待保存"));
    }
    ASSERT_TRUE(idle(sheet));
    settleEvents();
    ASSERT_EQ(m_server.requests.size(), 3);
    EXPECT_EQ(sentIDs(0).size(), 20);
    EXPECT_EQ(sentIDs(1).first(), 21);
    EXPECT_EQ(sentIDs(2), (QList<qint64>{41, 42, 43, 44, 45}));
    EXPECT_TRUE(sentCategories(0).isEmpty());
    EXPECT_EQ(sentCategories(1), (QStringList{QStringLiteral("类别0"), QStringLiteral("类别1")}));
    EXPECT_EQ(sentCategories(2), sentCategories(1)) << "the pending answer added nothing";
    EXPECT_EQ(progress(sheet), QStringLiteral("已生成 45 / 45 · 0 项待保存"));
    EXPECT_FALSE(part<QWidget>(sheet, Review::kPauseName)->isVisible());
    EXPECT_FALSE(part<QWidget>(sheet, Review::kContinueName)->isVisible()) << "complete: neither button";
    EXPECT_FALSE(banner(sheet));
    EXPECT_EQ(m_store.calls, QStringList{QStringLiteral("read deepseek-api-key")}) << "the key is read once a run";
    EXPECT_EQ(m_server.requests.first().header("Authorization"), QByteArray("Bearer ") + kKey.toUtf8());
    // The sidebar lists the groups with their counts, the pending one among them.
    QStringList rows;
    for (const QListView* list : {sheet->review()->allList(), sheet->review()->groupList()}) {
        for (int row = 0; row < list->model()->rowCount(); ++row) {
            rows.append(list->model()->index(row, 0).data(Qt::AccessibleTextRole).toString());
        }
    }
    EXPECT_EQ(rows, (QStringList{QStringLiteral("全部建议，45 项"), QStringLiteral("待确认，20 项"),
                                 QStringLiteral("类别0，15 项"), QStringLiteral("类别1，10 项")}));
}

TEST_F(AIClassificationViewTest, SeventyCategoriesSendTheLastSixty) {
    View* sheet = open();
    ASSERT_NE(sheet, nullptr);
    ClassificationState state = sheet->state();
    for (int i = 1; i <= 70; ++i) {
        state.suggestedCategories.append(QStringLiteral("c%1").arg(i));
    }
    for (qint64 id = 1; id <= 20; ++id) {
        state.suggestions.append({id, QStringLiteral("c1"), QStringLiteral("r")});
    }
    state.reviewing = true;
    sheet->showState(state);
    m_server.enqueue(streamed(answer(21, 40, byTens)));
    m_server.enqueue(ChatTestServer::Reply::status(429));
    click(sheet, Review::kContinueName);
    ASSERT_TRUE(QTest::qWaitFor([this] { return m_server.requests.size() == 2; }, 20000));
    ASSERT_TRUE(idle(sheet));
    const QStringList sent = sentCategories(0);
    ASSERT_EQ(sent.size(), 60);
    EXPECT_EQ(sent.first(), QStringLiteral("c11"));
    EXPECT_EQ(sent.last(), QStringLiteral("c70"));
    EXPECT_EQ(sentCategories(1).last(), QStringLiteral("类别3")) << "the next request carries the new ones";
    EXPECT_EQ(banner(sheet), QStringLiteral("DeepSeek 请求过多，请稍后重试。"));
    EXPECT_EQ(sheet->state().suggestions.size(), 40);
}

TEST_F(AIClassificationViewTest, ARepeatedIdFailsTheBatchAndRetryingSendsItAgain) {
    View* sheet = open();
    ASSERT_NE(sheet, nullptr);
    m_server.enqueue(streamed(answer(1, 20, byTens)));
    QString repeated = answer(21, 40, byTens);
    repeated.replace(QStringLiteral("\"id\":40"), QStringLiteral("\"id\":39"));
    m_server.enqueue(streamed(repeated));
    click(sheet, Preparation::kSendName);
    ASSERT_TRUE(QTest::qWaitFor([this] { return m_server.requests.size() == 2; }, 20000));
    ASSERT_TRUE(idle(sheet));
    settleEvents();
    EXPECT_EQ(banner(sheet), QStringLiteral("DeepSeek 返回的文件编号与本批不一致，请重试此批。"));
    EXPECT_EQ(sheet->state().suggestions.size(), 20) << "no row of the failed batch is applied";
    auto* retry = part<KitButton>(sheet, Review::kContinueName);
    EXPECT_EQ(retry->title(), QStringLiteral("重试本批"));
    m_server.enqueue(streamed(answer(21, 40, byTens)));
    m_server.enqueue(ChatTestServer::Reply::status(401));
    click(sheet, Review::kContinueName);
    EXPECT_FALSE(banner(sheet)) << "the retry clears the banner first";
    ASSERT_TRUE(QTest::qWaitFor([this] { return m_server.requests.size() == 4; }, 20000));
    ASSERT_TRUE(idle(sheet));
    settleEvents();
    EXPECT_EQ(sentIDs(2), sentIDs(1)) << "the same batch again";
    EXPECT_EQ(sheet->state().suggestions.size(), 40);
    EXPECT_EQ(banner(sheet), QStringLiteral("DeepSeek 拒绝访问，请检查 API Key 或账号权限。"));
    EXPECT_FALSE(sheet->state().error->contains(kKey));
}

TEST_F(AIClassificationViewTest, PausingWhileTheSecondBatchStreamsKeepsTheFirstAndSendsTheSecondAgain) {
    View* sheet = open();
    ASSERT_NE(sheet, nullptr);
    m_server.enqueue(streamed(answer(1, 20, byTens)));
    ChatTestServer::Reply held = ChatTestServer::Reply::fragments({QStringLiteral("{\"items\":[")}, false);
    held.hold = true;
    m_server.enqueue(held);
    click(sheet, Preparation::kSendName);
    ASSERT_TRUE(QTest::qWaitFor([this] { return m_server.requests.size() == 2; }, 20000));
    settleEvents();
    EXPECT_TRUE(sheet->header()->isBusy());
    EXPECT_FALSE(sheet->header()->closeButton()->isEnabled());
    click(sheet, Review::kPauseName);
    EXPECT_TRUE(sheet->state().running) << "running until the request has ended";
    ASSERT_TRUE(idle(sheet));
    settleEvents();
    EXPECT_FALSE(banner(sheet)) << "a pause says nothing";
    EXPECT_EQ(sheet->state().suggestions.size(), 20);
    EXPECT_TRUE(QTest::qWaitFor([this] { return m_server.endedByClient >= 1; }, 20000)) << "the request was aborted";
    auto* resume = part<KitButton>(sheet, Review::kContinueName);
    ASSERT_TRUE(resume->isVisible());
    EXPECT_EQ(resume->title(), QStringLiteral("继续生成"));
    m_server.enqueue(ChatTestServer::Reply::status(503));
    click(sheet, Review::kContinueName);
    ASSERT_TRUE(QTest::qWaitFor([this] { return m_server.requests.size() == 3; }, 20000));
    ASSERT_TRUE(idle(sheet));
    EXPECT_EQ(sentIDs(2), sentIDs(1)) << "candidates 21 to 40 again";
    EXPECT_EQ(banner(sheet), QStringLiteral("DeepSeek 请求失败（HTTP 503）。"));
}

TEST_F(AIClassificationViewTest, WithoutAKeyTheSheetStaysOnStepOneAndAHeldReadKeepsTheWindowResponsive) {
    m_store.items.clear();
    View* sheet = open();
    ASSERT_NE(sheet, nullptr);
    click(sheet, Preparation::kSendName);
    ASSERT_TRUE(idle(sheet));
    settleEvents();
    EXPECT_FALSE(sheet->state().reviewing);
    EXPECT_EQ(banner(sheet), View::kNoKey);
    EXPECT_TRUE(m_server.requests.isEmpty());
    sheet->preparation()->scopeToggle(QStringLiteral("inner"))->click();
    EXPECT_EQ(sheet->state().candidates.size(), 46) << "the scope can still change; preparing clears the banner";
    EXPECT_FALSE(banner(sheet));

    // A keyring waiting on its unlock prompt: the send button is busy, the window goes on.
    m_store.items.insert(DeepSeekCredentials::kItemKey, kKey.toUtf8());
    m_store.hold = true;
    click(sheet, Preparation::kSendName);
    settleEvents();
    EXPECT_TRUE(sheet->state().readingKey);
    EXPECT_FALSE(part<QWidget>(sheet, Preparation::kSendName)->isEnabled());
    EXPECT_FALSE(sheet->header()->isBusy());
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    timer.start(10);
    EXPECT_TRUE(QTest::qWaitFor([&ticks] { return ticks >= 3; }, 20000));
    sheet->nextBatch();
    EXPECT_EQ(m_store.held(), 1) << "a second press asks nothing more";
    m_server.enqueue(ChatTestServer::Reply::status(402));
    m_store.release();
    ASSERT_TRUE(QTest::qWaitFor([this] { return m_server.requests.size() == 1; }, 20000));
    ASSERT_TRUE(idle(sheet));
    EXPECT_TRUE(sheet->state().reviewing);
    EXPECT_EQ(banner(sheet), QStringLiteral("DeepSeek 账号余额不足。"));
}

TEST_F(AIClassificationViewTest, ClosingTheWindowDuringARequestAppliesNothing) {
    View* sheet = open();
    ASSERT_NE(sheet, nullptr);
    ChatTestServer::Reply held = ChatTestServer::Reply::fragments({}, false);
    held.hold = true;
    m_server.enqueue(held);
    click(sheet, Preparation::kSendName);
    ASSERT_TRUE(QTest::qWaitFor([this] { return m_server.requests.size() == 1; }, 20000));
    QPointer<View> watched = sheet;
    window().close();
    ASSERT_TRUE(QTest::qWaitFor([&watched] { return !watched || !watched->isVisible(); }, 20000));
    EXPECT_TRUE(QTest::qWaitFor([this] { return m_server.endedByClient == 1; }, 20000));
    settleEvents();
    EXPECT_FALSE(state().classification);
    EXPECT_TRUE(storedCollections().isEmpty());
}

TEST_F(AIClassificationViewTest, SavingPutsTheTickedFilesIntoTheFoldersCollectionsInTheStore) {
    View* sheet = open();
    ASSERT_NE(sheet, nullptr);
    classifyAll(sheet, byTens);
    // Keyboard: Down to the first proposal, Space ticks it, Return saves.
    QListView* list = sheet->review()->proposalList();
    list->setFocus();
    list->setCurrentIndex(rowOf(sheet, 1));
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(sheet->state().selected, 2) << "arrows move the selection";
    QTest::keyClick(list, Qt::Key_Space);
    EXPECT_TRUE(sheet->state().accepted.contains(2));
    EXPECT_EQ(rowOf(sheet, 2).data(Qt::AccessibleTextRole).toString(),
              QStringLiteral("接受 ") + sheet->state().candidates.at(1).file.name());
    QAccessibleInterface* card = QAccessible::queryAccessibleInterface(list)->child(rowOf(sheet, 2).row());
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->text(QAccessible::Name), QStringLiteral("接受 ") + sheet->state().candidates.at(1).file.name());
    EXPECT_TRUE(card->state().checkable && card->state().checked) << "the bus hears the tick";
    sheet->edit([](ClassificationState& state) { state.accepted.insert(12); });
    settleEvents();
    EXPECT_EQ(sheet->review()->saveButton()->title(), QStringLiteral("保存 2 项到合集"));
    QTest::keyClick(list, Qt::Key_Return);
    settleEvents();
    EXPECT_EQ(sheet->state().saved, (QSet<qint64>{2, 12}));
    const CollectionMap stored = storedCollections();
    EXPECT_EQ(stored.keys(), (QStringList{QStringLiteral("类别0"), QStringLiteral("类别1")}));
    EXPECT_EQ(stored.value(QStringLiteral("类别0")),
              QSet<QString>{sheet->state().candidates.at(1).file.relativePath});
    EXPECT_TRUE(sheet->review()->savedBar()->isVisible());
    EXPECT_EQ(sheet->review()->savedBar()->choices(),
              (QStringList{QStringLiteral("类别0（本次 1 项）"), QStringLiteral("类别1（本次 1 项）")}));
    auto* picker = namedChild<QWidget>(sheet, ClassificationSavedBar::kPickerName);
    ASSERT_NE(picker, nullptr);
    EXPECT_TRUE(sheet->review()->savedBar()->choices().contains(picker->accessibleName()))
        << "the picker is named by the collection it shows: " << picker->accessibleName().toStdString();
    EXPECT_FALSE(rowOf(sheet, 2).flags() & Qt::ItemIsUserCheckable) << "a saved proposal cannot be unticked";
}

TEST_F(AIClassificationViewTest, AFileChangedAndRescannedFailsTheSaveWithTheModelsTextAndAddsNothing) {
    View* sheet = open();
    ASSERT_NE(sheet, nullptr);
    classifyAll(sheet, byTens);
    const QString changed = sheet->state().candidates.at(0).file.relativePath;
    writeFile(path(QStringLiteral("papers/") + changed), "改过的正文，长度也变了");
    model().refreshLoadedLevels(*model().sourceID());
    m_clock->advance(1);
    ASSERT_TRUE(settle());
    ASSERT_EQ(model().inventory()->entries().first().size, qint64(QByteArray("改过的正文，长度也变了").size()));
    sheet->edit([](ClassificationState& state) { state.accepted = {1, 15}; });
    click(sheet, Review::kSaveName);
    EXPECT_EQ(banner(sheet), QStringLiteral("清单中的文件已变更：") + changed +
                                 QStringLiteral("。请重新生成分类后再保存。"));
    EXPECT_EQ(sheet->state().accepted, (QSet<qint64>{1, 15})) << "the ticks stay for another try";
    EXPECT_TRUE(sheet->state().saved.isEmpty());
    EXPECT_TRUE(storedCollections().isEmpty());
}

TEST_F(AIClassificationViewTest, WithWorkOutstandingLeavingAsksAndContinuingKeepsEverything) {
    View* sheet = open();
    ASSERT_NE(sheet, nullptr);
    classifyAll(sheet, byTens);
    sheet->edit([](ClassificationState& state) { state.accepted = {1, 2}; });
    click(sheet, Review::kSaveName);
    ASSERT_EQ(sheet->state().saved.size(), 2);
    const ClassificationState before = sheet->state();
    click(sheet, ClassificationSavedBar::kShowName);
    QMessageBox* alert = sheet->leaveAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), QStringLiteral("离开分类审核？"));
    EXPECT_EQ(alert->informativeText(), QStringLiteral("已保存的合集可以继续使用。离开会结束本次生成和审核。"));
    ASSERT_EQ(alert->buttons().size(), 2);
    EXPECT_EQ(alert->buttons().first()->text(), QStringLiteral("查看合集"));
    QTest::keyClick(alert, Qt::Key_Escape);
    settleEvents();
    EXPECT_FALSE(sheet->leaveAlert());
    EXPECT_FALSE(sheet->state().destination);
    EXPECT_EQ(sheet->state().saved, before.saved);
    EXPECT_TRUE(sheet->isVisible());

    // Escape on the sheet asks too; "继续审核" keeps it.
    QTest::keyClick(sheet, Qt::Key_Escape);
    ASSERT_NE(sheet->leaveAlert(), nullptr);
    for (QAbstractButton* button : sheet->leaveAlert()->buttons()) {
        if (button->text() == QStringLiteral("继续审核")) {
            button->click();
        }
    }
    settleEvents();
    EXPECT_TRUE(sheet->isVisible());

    // "查看合集" confirmed: the browser shows the collection and the sheet is gone.
    click(sheet, ClassificationSavedBar::kShowName);
    ASSERT_NE(sheet->leaveAlert(), nullptr);
    sheet->leaveAlert()->buttons().first()->click();
    settleEvents();
    EXPECT_FALSE(presented<View>());
    EXPECT_EQ(model().collection(), QStringLiteral("类别0"));
}

TEST_F(AIClassificationViewTest, ArchivingClosesTheSheetAndTheArchiveOpensWithTheDocumentsOnly) {
    View* sheet = open();
    ASSERT_NE(sheet, nullptr);
    // The picture goes with the documents of 类别0.
    classifyAll(sheet, [](qint64) { return QStringLiteral("资料"); });
    sheet->edit([](ClassificationState& state) {
        for (const AIFileClassification::Candidate& candidate : state.candidates) {
            state.accepted.insert(candidate.id());
        }
    });
    click(sheet, Review::kSaveName);
    settleEvents();
    ASSERT_EQ(sheet->state().saved.size(), 45);
    auto* archive = sheet->review()->savedBar()->archiveButton();
    EXPECT_EQ(archive->toolTip(), QStringLiteral("预览 44 份文档的归档"));
    // Everything generated and saved: no question.
    click(sheet, ClassificationSavedBar::kArchiveName);
    settleEvents();
    EXPECT_FALSE(presented<View>());
    ArchiveView* archiveSheet = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (archiveSheet = presented<ArchiveView>()) != nullptr; }, 20000));
    EXPECT_EQ(state().archiveCollectionName, QStringLiteral("资料"));
    ASSERT_TRUE(state().classifiedArchiveFiles);
    EXPECT_EQ(state().classifiedArchiveFiles->size(), 44) << "the picture is no document";
    EXPECT_EQ(model().collection(), QStringLiteral("资料"));
}

TEST_F(AIClassificationViewTest, EveryControlIsNamedAndTheDetailsFollowTheSelection) {
    View* sheet = open();
    ASSERT_NE(sheet, nullptr);
    classifyAll(sheet, byTens);
    QListView* list = sheet->review()->proposalList();
    list->setCurrentIndex(rowOf(sheet, 3));
    settleEvents();
    QLineEdit* field = sheet->review()->categoryField();
    EXPECT_EQ(field->text(), QStringLiteral("类别0"));
    // Choose the group, then move the selected proposal out of it by typing.
    sheet->edit([](ClassificationState& state) { state.group = QStringLiteral("类别0"); });
    settleEvents();
    EXPECT_EQ(list->model()->rowCount(), 10);
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("x/"));
    settleEvents();
    EXPECT_EQ(sheet->state().suggestions.at(2).category, QStringLiteral("x/"));
    EXPECT_EQ(list->model()->rowCount(), 9) << "it leaves the shown group";
    EXPECT_EQ(sheet->state().selected, 3) << "and stays in the details pane";
    EXPECT_TRUE(part<QWidget>(sheet, Review::kCategoryHintName)->isVisible());
    for (QWidget* widget : sheet->findChildren<QWidget*>()) {
        if (!widget->isVisible()) {
            continue;
        }
        if (qobject_cast<QAbstractButton*>(widget) || qobject_cast<QLineEdit*>(widget) ||
            qobject_cast<QAbstractItemView*>(widget)) {
            QAccessibleInterface* node = QAccessible::queryAccessibleInterface(widget);
            const QString name = node ? node->text(QAccessible::Name) : QString();
            EXPECT_FALSE(name.isEmpty()) << widget->objectName().toStdString();
        }
    }
}

TEST_F(AIClassificationViewTest, HeadingAndPillAreLabelsAndAnotherGroupDropsTheFileOfTheLastOne) {
    View* sheet = open();
    ASSERT_NE(sheet, nullptr);
    classifyAll(sheet, byTens);
    sheet->edit([](ClassificationState& state) { state.accepted.insert(3); });
    click(sheet, Review::kSaveName);
    settleEvents();
    sheet->review()->proposalList()->setCurrentIndex(rowOf(sheet, 3));
    settleEvents();
    ASSERT_EQ(sheet->state().selected, 3);

    // The pill is a label; the heading is a label outside the groups list, which it names.
    InventoryStatusPill* pill = nullptr;
    for (auto* candidate : sheet->review()->savedBar()->findChildren<InventoryStatusPill*>()) {
        pill = candidate->text() == QStringLiteral("已保存合集") ? candidate : pill;
    }
    ASSERT_NE(pill, nullptr);
    QAccessibleInterface* pillNode = QAccessible::queryAccessibleInterface(pill);
    EXPECT_EQ(pillNode->role(), QAccessible::StaticText);
    EXPECT_EQ(pillNode->text(QAccessible::Name), QStringLiteral("已保存合集"));
    QListView* groups = sheet->review()->groupList();
    QAccessibleInterface* groupsNode = QAccessible::queryAccessibleInterface(groups);
    EXPECT_EQ(groupsNode->text(QAccessible::Name), QStringLiteral("分类分组"));
    for (int child = 0; child < groupsNode->childCount(); ++child) {
        EXPECT_FALSE(groupsNode->child(child)->text(QAccessible::Name).startsWith(QStringLiteral("分类分组")));
    }
    KitLabel* heading = nullptr;
    for (auto* label : sheet->review()->findChildren<KitLabel*>()) {
        heading = label->fullText() == QStringLiteral("分类分组") && label->isVisible() ? label : heading;
    }
    ASSERT_NE(heading, nullptr);
    EXPECT_FALSE(groups->isAncestorOf(heading));
    EXPECT_LT(sheet->review()->allList()->geometry().bottom(), heading->geometry().top())
        << "the heading stands between \"全部建议\" and the groups";

    // Choosing 类别1 by mouse: proposal 3 (类别0) leaves the details; "全部建议" shows every proposal again.
    const QModelIndexList found = groups->model()->match(groups->model()->index(0, 0), Review::kGroupRole,
                                                         QStringLiteral("类别1"), 1, Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1);
    const QModelIndex other = found.first();
    QTest::mouseClick(groups->viewport(), Qt::LeftButton, {}, groups->visualRect(other).center());
    settleEvents();
    EXPECT_EQ(sheet->state().group, QStringLiteral("类别1"));
    EXPECT_FALSE(sheet->state().selected);
    EXPECT_TRUE(part<QWidget>(sheet, Review::kDetailsEmptyName)->isVisible());
    QListView* all = sheet->review()->allList();
    QTest::mouseClick(all->viewport(), Qt::LeftButton, {}, all->visualRect(all->model()->index(0, 0)).center());
    settleEvents();
    EXPECT_FALSE(sheet->state().group);
    EXPECT_EQ(sheet->review()->proposalList()->model()->rowCount(), 45);
    EXPECT_FALSE(groups->selectionModel()->hasSelection());
}

} // namespace veldmark::test
