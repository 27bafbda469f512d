// What the window hands to each sheet and the chains that open one sheet after another has closed, driven
// through plain dialogs standing in for sheets built elsewhere, on a real model over scanned folders.
#include "app/model/InventoryModelCollections.h"
#include "app/shell/CollectionPrompt.h"
#include "app/shell/StandInSheets.h"
#include "app/shell/WindowTestSupport.h"
#include "engine/core/FileSystem.h"

#include <QDir>
#include <QLineEdit>
#include <QPushButton>

namespace veldmark::test {
namespace {

using Tool = InventoryOverview::Tool;

QStringList texts(std::initializer_list<const char*> items) {
    QStringList out;
    for (const char* item : items) {
        out.append(QString::fromUtf8(item));
    }
    return out;
}

class SheetHandOvers : public WindowTest {
protected:
    // Closes whatever sheet is up, as the user would.
    void closeSheet() {
        if (QDialog* open = window().sheets().current()) {
            open->reject();
        }
        settleEvents();
    }

    // A folder of two documents and two pictures: a.txt, b.png, c.md, d.jpg.
    QUuid addMixed(const QString& name) {
        for (const char* file : {"a.txt", "b.png", "c.md", "d.jpg"}) {
            writeFile(path(name + QLatin1Char('/') + QString::fromLatin1(file)), "x");
        }
        EXPECT_TRUE(model().add(path(name)));
        EXPECT_TRUE(settle());
        return *model().sourceID();
    }

    QList<FileEntry> entries() { return model().inventory()->entries().toList(); }

    static QStringList names(const QList<FileEntry>& list) {
        QStringList out;
        for (const FileEntry& entry : list) {
            out.append(entry.relativePath);
        }
        return out;
    }

    QStringList m_openings;
};

TEST_F(SheetHandOvers, TheArchiveTakesTheFirstListHeldAndOnlyItsDocuments) {
    open();
    addMixed(QStringLiteral("mixed"));
    const QList<FileEntry> all = entries();
    const QList<FileEntry> first = all.mid(0, 2);  // a.txt, b.png
    const QList<FileEntry> second = all.mid(2, 2); // c.md, d.jpg
    const QList<FileEntry> third = all.mid(1, 1);  // b.png only
    struct Case {
        const char* name;
        std::optional<QList<FileEntry>> batch, classified, copies;
        QStringList files;
        bool fromDuplicates;
    };
    const QList<Case> cases{
        {"nothing handed over: the current results", {}, {}, {}, texts({"a.txt", "c.md"}), false},
        {"the browser's choice first", first, second, third, texts({"a.txt"}), true},
        {"then a collection's members", {}, second, first, texts({"c.md"}), true},
        {"then the duplicate copies", {}, {}, first, texts({"a.txt"}), true},
        {"an empty list held counts as held", QList<FileEntry>{}, second, {}, {}, false},
        {"a list of pictures only gives none", {}, third, {}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window().change([&c](WindowState& state) {
            state.batchArchiveFiles = c.batch;
            state.classifiedArchiveFiles = c.classified;
            state.archiveCopies = c.copies;
        });
        const MainWindow::ArchiveInputs inputs = window().archiveInputs();
        EXPECT_EQ(names(inputs.files), c.files);
        EXPECT_EQ(inputs.fromDuplicates, c.fromDuplicates);
    }
}

TEST_F(SheetHandOvers, ClosingTheArchiveClearsEveryInput) {
    open();
    addMixed(QStringLiteral("mixed"));
    standIn(window(), {QStringLiteral("showsArchive")}, &m_openings);
    window().change([this](WindowState& state) {
        state.batchArchiveFiles = entries();
        state.classifiedArchiveFiles = entries();
        state.archiveCopies = entries();
        state.archiveCollectionName = QStringLiteral("季度");
        state.initialArchiveFolder = QStringLiteral("归档");
        state.showsArchive = true;
    });
    settleEvents();
    ASSERT_EQ(m_openings, QStringList{QStringLiteral("showsArchive")});
    const MainWindow::ArchiveInputs inputs = window().archiveInputs();
    EXPECT_EQ(inputs.collectionName, QStringLiteral("季度"));
    EXPECT_EQ(inputs.initialFolder, QStringLiteral("归档"));
    closeSheet();
    EXPECT_FALSE(state().batchArchiveFiles);
    EXPECT_FALSE(state().classifiedArchiveFiles);
    EXPECT_FALSE(state().archiveCopies);
    EXPECT_FALSE(state().archiveCollectionName);
    EXPECT_FALSE(state().initialArchiveFolder);
    EXPECT_EQ(names(window().archiveInputs().files), texts({"a.txt", "c.md"}));
}

TEST_F(SheetHandOvers, ArchivingACollectionHandsItsRemainingMembersInSnapshotOrder) {
    open();
    const QUuid mixed = addMixed(QStringLiteral("mixed"));
    model().createEmptyCollection(QStringLiteral("季度"), mixed);
    model().addToCollection(texts({"c.md", "a.txt", "b.png", "gone.txt"}), QStringLiteral("季度"));
    const QUuid other = addScanned(QStringLiteral("other"));
    ASSERT_EQ(model().sourceID(), other);
    EXPECT_EQ(names(MainWindow::collectionMembers(*window().searchSource(mixed), QStringLiteral("季度"))),
              texts({"a.txt", "b.png", "c.md"}))
        << "a member that left the snapshot is skipped; the snapshot's order holds";

    standIn(window(), {QStringLiteral("showsCollections"), QStringLiteral("showsArchive")}, &m_openings);
    window().openTool(Tool::collections);
    settleEvents();
    window().archiveCollection(mixed, QStringLiteral("无此合集"));
    settleEvents();
    EXPECT_TRUE(state().showsCollections) << "a collection that is gone leaves the window open";

    window().archiveCollection(mixed, QStringLiteral("季度"));
    settleEvents();
    EXPECT_EQ(m_openings, texts({"showsCollections", "showsArchive"}));
    EXPECT_EQ(model().sourceID(), mixed);
    EXPECT_EQ(model().collection(), QStringLiteral("季度"));
    EXPECT_FALSE(state().showsOverview);
    EXPECT_EQ(state().archiveCollectionName, QStringLiteral("季度"));
    EXPECT_EQ(names(window().archiveInputs().files), texts({"a.txt", "c.md"}));
    EXPECT_FALSE(window().archiveInputs().fromDuplicates);
}

TEST_F(SheetHandOvers, LocatingAMemberSelectsItsFolderBeforeRememberingThePosition) {
    open();
    const QUuid docs = addScanned(QStringLiteral("docs"));
    const FileEntry member = entries().last();
    const QUuid other = addScanned(QStringLiteral("other"));
    model().setQuery(QStringLiteral("f0"));
    settleEvents();
    standIn(window(), {QStringLiteral("showsCollections")}, &m_openings);
    window().openTool(Tool::collections);
    settleEvents();

    FileEntry gone = member;
    gone.url = path(QStringLiteral("docs/none.txt"));
    window().locateMember(docs, gone);
    window().locateMember(QUuid::createUuid(), member);
    window().openMemberCollection(docs, QStringLiteral("无此合集"));
    settleEvents();
    EXPECT_TRUE(state().showsCollections) << "nothing found, nothing closed";
    EXPECT_EQ(model().sourceID(), other);

    window().locateMember(docs, member);
    settleEvents();
    EXPECT_FALSE(state().showsCollections);
    EXPECT_FALSE(state().showsOverview);
    EXPECT_EQ(model().sourceID(), docs);
    EXPECT_EQ(model().selection(), member.url);
    ASSERT_EQ(model().history().past.size(), 1);
    EXPECT_EQ(model().history().past.first().query, QString())
        << "the new folder's position, not the old one's";
    ASSERT_TRUE(settle());

    model().createEmptyCollection(QStringLiteral("季度"), other);
    window().openTool(Tool::collections);
    settleEvents();
    window().openMemberCollection(other, QStringLiteral("季度"));
    settleEvents();
    EXPECT_FALSE(state().showsCollections);
    EXPECT_EQ(model().sourceID(), other);
    EXPECT_EQ(model().collection(), QStringLiteral("季度"));
}

TEST_F(SheetHandOvers, DuplicateChoicesFollowOnlyOnceTheResultsHaveClosed) {
    open();
    addMixed(QStringLiteral("mixed"));
    standIn(
        window(),
        {QStringLiteral("showsDuplicates"), QStringLiteral("showsArchive"), QStringLiteral("trashRequest")},
        &m_openings);
    const QList<FileEntry> copies = entries().mid(0, 2);

    // To the archive, in its duplicates mode.
    model().setShowsDuplicates(true);
    settleEvents();
    window().handDuplicatesToArchive(copies);
    EXPECT_FALSE(state().showsArchive) << "not while the results are up";
    settleEvents();
    EXPECT_EQ(m_openings, texts({"showsDuplicates", "showsArchive"}));
    EXPECT_TRUE(window().archiveInputs().fromDuplicates);
    EXPECT_EQ(names(window().archiveInputs().files), texts({"a.txt"}));
    closeSheet();

    // Closed without a choice: nothing follows.
    m_openings.clear();
    model().setShowsDuplicates(true);
    settleEvents();
    closeSheet();
    EXPECT_EQ(m_openings, texts({"showsDuplicates"}));
    EXPECT_FALSE(model().trashRequest());

    // To the Trash: the confirmation comes after the results closed.
    m_openings.clear();
    model().setShowsDuplicates(true);
    settleEvents();
    window().handDuplicatesToTrash(copies);
    EXPECT_FALSE(model().trashRequest());
    settleEvents();
    EXPECT_EQ(m_openings, texts({"showsDuplicates", "trashRequest"}));
    ASSERT_TRUE(model().trashRequest());
    EXPECT_EQ(names(model().trashRequest()->entries), texts({"a.txt", "b.png"}));
    EXPECT_FALSE(state().pendingDuplicateTrash);
    closeSheet();
}

TEST_F(SheetHandOvers, DuplicatesForTheTrashWaitForARunningSearch) {
    open();
    const QUuid mixed = addMixed(QStringLiteral("mixed"));
    standIn(window(), {QStringLiteral("showsDuplicates"), QStringLiteral("trashRequest")}, &m_openings);
    const QList<FileEntry> copies = entries().mid(0, 2);

    model().setShowsDuplicates(true);
    settleEvents();
    model().setQuery(QStringLiteral("a")); // a debounced search, running until the clock moves on
    settleEvents();
    ASSERT_TRUE(model().searching());
    window().handDuplicatesToTrash(copies);
    settleEvents();
    EXPECT_EQ(m_openings, texts({"showsDuplicates"}));
    EXPECT_FALSE(model().trashRequest());
    EXPECT_TRUE(state().pendingDuplicateTrash) << "the choice is kept, not dropped";
    m_clock->advance(0.14);
    ASSERT_TRUE(settle());
    ASSERT_TRUE(model().trashRequest());
    EXPECT_EQ(names(model().trashRequest()->entries), texts({"a.txt", "b.png"}));
    EXPECT_EQ(m_openings, texts({"showsDuplicates", "trashRequest"}));
    closeSheet();

    // Another folder chosen meanwhile: its Trash is never offered the first folder's copies.
    addScanned(QStringLiteral("other"));
    model().setSourceID(mixed);
    settleEvents(); // the window follows the choice with a scan of its own
    ASSERT_TRUE(settle());
    m_openings.clear();
    model().setShowsDuplicates(true);
    settleEvents();
    model().setQuery(QStringLiteral("a"));
    settleEvents();
    ASSERT_TRUE(model().searching());
    window().handDuplicatesToTrash(copies);
    settleEvents();
    model().setSourceID(model().sources().last().id);
    m_clock->advance(0.14);
    ASSERT_TRUE(settle());
    EXPECT_FALSE(model().trashRequest());
    EXPECT_FALSE(state().pendingDuplicateTrash);
}

TEST_F(SheetHandOvers, ClosingTheComparisonKeepsItsEarlierDocument) {
    open();
    addMixed(QStringLiteral("mixed"));
    standIn(window(), {QStringLiteral("comparisonTarget")}, &m_openings);
    const QList<FileEntry> all = entries();
    window().change([&all](WindowState& state) {
        state.comparisonBase = all.at(0);
        state.comparisonTarget = all.at(2);
    });
    settleEvents();
    closeSheet();
    EXPECT_FALSE(state().comparisonTarget);
    ASSERT_TRUE(state().comparisonBase);
    window().change([&all](WindowState& state) { state.comparisonTarget = all.at(3); });
    settleEvents();
    EXPECT_EQ(m_openings.size(), 2);
    EXPECT_EQ(state().comparisonBase->url, all.at(0).url);
}

TEST_F(SheetHandOvers, ThePromptSavesOnlyANewNameWhileNoSearchRuns) {
    open();
    const QUuid mixed = addMixed(QStringLiteral("mixed"));
    model().createEmptyCollection(QStringLiteral("季度"), mixed);
    // The new collection searches the folder again; until that search ends no name may be saved.
    ASSERT_TRUE(settle());
    model().setCreatingCollection(true);
    settleEvents();
    auto* prompt = presented<CollectionPrompt>();
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(prompt->windowTitle(), QStringLiteral("保存搜索结果为合集"));
    EXPECT_EQ(prompt->nameField()->placeholderText(), QStringLiteral("合集名称"));

    struct Case {
        const char* name;
        const char* typed;
        bool enabled;
    };
    const QList<Case> cases{
        {"blank", "   ", false},
        {"an existing collection", " 季度 ", false},
        {"a new name", "年度", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model().setCollectionName(QString::fromUtf8(c.typed));
        settleEvents();
        EXPECT_EQ(prompt->nameField()->text(), QString::fromUtf8(c.typed));
        EXPECT_EQ(prompt->saveButton()->isEnabled(), c.enabled);
    }
    prompt->nameField()->clear();
    QTest::keyClicks(prompt->nameField(), QStringLiteral("Q4"));
    settleEvents();
    EXPECT_EQ(model().collectionName(), QStringLiteral("Q4")) << "typing reaches the model";
    model().setQuery(QStringLiteral("a"));
    settleEvents();
    ASSERT_TRUE(model().searching());
    EXPECT_FALSE(prompt->saveButton()->isEnabled()) << "while searching the model would save nothing";
    m_clock->advance(0.14);
    ASSERT_TRUE(settle());
    EXPECT_TRUE(prompt->saveButton()->isEnabled());

    prompt->saveButton()->click();
    settleEvents();
    EXPECT_EQ(presented<CollectionPrompt>(), nullptr);
    EXPECT_FALSE(model().creatingCollection());
    ASSERT_TRUE(model().source()->collections->contains(QStringLiteral("Q4")));
    EXPECT_EQ(model().source()->collections->value(QStringLiteral("Q4")),
              QSet<QString>{QStringLiteral("a.txt")});

    // Without a folder any new name may be typed.
    model().setSourceID(std::nullopt);
    model().setCollectionName(QStringLiteral("季度"));
    EXPECT_TRUE(window().collectionPromptCanSave());
}

TEST_F(SheetHandOvers, CancellingThePromptForgetsTheFilesHandedOver) {
    open();
    addMixed(QStringLiteral("mixed"));
    model().setCollectionDraftEntries(entries().mid(0, 1));
    model().setCreatingCollection(true);
    settleEvents();
    auto* prompt = presented<CollectionPrompt>();
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(prompt->windowTitle(), QStringLiteral("将选中文件保存为合集"));
    prompt->cancelButton()->click();
    settleEvents();
    EXPECT_FALSE(model().creatingCollection());
    EXPECT_FALSE(model().collectionDraftEntries());
    EXPECT_EQ(window().collectionPromptTitle(), QStringLiteral("保存搜索结果为合集"));
}

TEST_F(SheetHandOvers, ProjectsReachedThroughALinkGiveTheAssistantNone) {
    open();
    makeFolder(path(QStringLiteral("real/app/src")));
    writeFile(path(QStringLiteral("real/app/main.c")), "x");
    writeFile(path(QStringLiteral("real/top.txt")), "x");
    makeFolder(path(QStringLiteral("outside/deeper")));
    writeFile(path(QStringLiteral("outside/b.c")), "x");
    ASSERT_EQ(::symlink(QFile::encodeName(path(QStringLiteral("outside"))).constData(),
                        QFile::encodeName(path(QStringLiteral("real/linked"))).constData()),
              0);
    ASSERT_TRUE(model().add(path(QStringLiteral("real"))));
    ASSERT_TRUE(settle());
    model().openFolder(QStringLiteral("app"));
    ASSERT_TRUE(settle());
    ASSERT_TRUE(model().inventory());
    const InventorySource source = *model().source();
    const QString resolved = FileSystem::realPath(source.directory);
    const QStringList everything = names(entries());

    struct Case {
        const char* name;
        const char* project;
        std::optional<QString> assistant;
        bool hasRoot;
        QStringList files;
    };
    const QList<Case> cases{
        {"the whole folder", ".", resolved, true, everything},
        {"a folder inside", "app", resolved + QStringLiteral("/app"), true, texts({"app/main.c"})},
        {"a linked folder", "linked", std::nullopt, true, {}},
        {"below a linked folder", "linked/deeper", std::nullopt, true, {}},
        {"a way out of the folder", "../outside", std::nullopt, true, {}},
        {"no project", "", std::nullopt, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model().setProject(QString::fromUtf8(c.project));
        EXPECT_EQ(window().assistantProject(), c.assistant);
        const MainWindow::DevelopmentInputs development = window().developmentInputs();
        EXPECT_EQ(development.projectRoot,
                  c.hasRoot ? std::optional<QString>(source.directory) : std::nullopt);
        EXPECT_EQ(development.projectPath, QString::fromUtf8(c.project));
        EXPECT_EQ(names(development.projectFiles), c.files);
        EXPECT_EQ(development.sources.size(), 1);
    }
}

TEST_F(SheetHandOvers, AFolderWithAnErrorGivesNeitherSheetAProject) {
    open();
    const QUuid kept = addScanned(QStringLiteral("kept"));
    const QUuid gone = addScanned(QStringLiteral("gone"));
    ASSERT_TRUE(QDir(path(QStringLiteral("gone"))).removeRecursively());
    model().startScan(gone);
    ASSERT_TRUE(settle());
    ASSERT_TRUE(model().sourceErrors().contains(gone));
    model().setProject(QStringLiteral("."));
    EXPECT_FALSE(window().assistantProject());
    const MainWindow::DevelopmentInputs development = window().developmentInputs();
    EXPECT_FALSE(development.projectRoot);
    EXPECT_TRUE(development.projectFiles.isEmpty());
    ASSERT_EQ(development.sources.size(), 1) << "a folder with an error is left out";
    EXPECT_EQ(development.sources.first().id, kept);
}

TEST_F(SheetHandOvers, TheDeepSeekSheetsTalkToTheSetAddressUnlessTheWindowWasGivenAnother) {
    EXPECT_EQ(window().deepSeekConfiguration().baseURL, QStringLiteral("https://api.deepseek.com"));
    Settings::shared().setDeepSeekBaseURL(QStringLiteral("https://deepseek.example.net/v1"));
    EXPECT_EQ(window().deepSeekConfiguration().baseURL, QStringLiteral("https://deepseek.example.net/v1"));
    DeepSeekConfiguration local;
    local.baseURL = QStringLiteral("http://127.0.0.1:9");
    window().setDeepSeekConfiguration(local);
    EXPECT_EQ(window().deepSeekConfiguration().baseURL, local.baseURL);
}

TEST_F(SheetHandOvers, TheShellOpensOnceAfterTheDevelopmentSheetAsksForADiagnosis) {
    open();
    standIn(window(), {QStringLiteral("showsDevelopment"), QStringLiteral("showsShell")}, &m_openings);
    window().openTool(Tool::projects);
    settleEvents();
    EXPECT_TRUE(window().developmentInputs().opensProject);
    window().diagnoseCommand(QStringLiteral("git"));
    settleEvents();
    EXPECT_EQ(m_openings, texts({"showsDevelopment", "showsShell"}));
    EXPECT_EQ(state().shellCommand, QStringLiteral("git"));
    EXPECT_TRUE(state().opensShellDiagnosis);
    EXPECT_FALSE(state().searchProject);
    EXPECT_FALSE(state().opensShellAfterDevelopment);
    closeSheet();

    window().openTool(Tool::development);
    settleEvents();
    EXPECT_FALSE(window().developmentInputs().opensProject);
    closeSheet();
    EXPECT_EQ(m_openings, texts({"showsDevelopment", "showsShell", "showsDevelopment"}));
}

TEST_F(SheetHandOvers, AClassifiedCategoryOpensTheArchiveAfterTheClassificationCloses) {
    open();
    const QUuid mixed = addMixed(QStringLiteral("mixed"));
    standIn(window(), {QStringLiteral("classification"), QStringLiteral("showsArchive")}, &m_openings);
    const auto classify = [this] {
        window().change([this](WindowState& state) {
            state.classification =
                ClassificationScope{*model().source(), model().folder(), *model().inventory()};
        });
        settleEvents();
    };
    classify();
    closeSheet();
    EXPECT_EQ(m_openings, texts({"classification"})) << "closed without a hand-over: nothing follows";

    // Another folder selected meanwhile: the model refuses and nothing changes.
    classify();
    addScanned(QStringLiteral("other"));
    EXPECT_THROW(window().handClassificationToArchive(QStringLiteral("票据"), entries()),
                 ClassificationSaveError);
    EXPECT_FALSE(state().classifiedArchiveFiles);
    closeSheet();

    model().setSourceID(mixed);
    ASSERT_TRUE(settle());
    m_openings.clear();
    classify();
    const QList<FileEntry> category = entries().mid(0, 3);
    window().handClassificationToArchive(QStringLiteral("票据"), category);
    EXPECT_EQ(model().collection(), QStringLiteral("票据"));
    EXPECT_EQ(state().archiveCollectionName, QStringLiteral("票据"));
    closeSheet();
    EXPECT_EQ(m_openings, texts({"classification", "showsArchive"}));
    EXPECT_EQ(names(window().archiveInputs().files), texts({"a.txt", "c.md"}));
}

} // namespace
} // namespace veldmark::test
