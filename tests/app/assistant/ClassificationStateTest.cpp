// The classification sheet's rules over its state, without widgets: the scope and the files to send, the
// figures, batches and merged answers, groups, ticking and editing, saving and the way out.
#include "app/assistant/ClassificationState.h"

#include "engine/core/Error.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace veldmark::test {
namespace {

using namespace ClassificationRules;
using AIFileClassification::Candidate;
using AIFileClassification::Suggestion;
using Destination = ClassificationDestination;

// Files are told apart by relative path, and the URL is that path under a made-up root. Without
// `text` the document is left as a default FileEntry has it, which
// ExcerptsCountOnlyWhenSwitchedOnAndPresent uses for a file that has nothing to quote.
FileEntry file(const QString& relativePath, std::optional<QString> text = std::nullopt) {
    FileEntry entry;
    entry.url = QStringLiteral("/r/") + relativePath;
    entry.relativePath = relativePath;
    if (text) {
        entry.document = DocumentText::searchable({DocumentText::Section{*text, std::nullopt, std::nullopt}});
    }
    return entry;
}

// A snapshot of `paths` whose loaded levels are `loaded` ("" the top).
FileInventory snapshot(const QStringList& paths, const QStringList& loaded) {
    // Files and levels are filled independently: a level can be loaded without a file in it, and a
    // file can lie in a folder that is not among the loaded levels, such as a/b/c/d/4.txt below.
    QList<FileEntry> entries;
    for (const QString& path : paths) {
        entries.append(file(path));
    }
    // Each level maps to an empty list, so the tests rest on the keys of this map alone.
    QMap<QString, QStringList> levels;
    for (const QString& level : loaded) {
        levels.insert(level, {});
    }
    return FileInventory(entries, {}, levels);
}

// Keeps the order of the entries, so a comparison with an expected list checks the order as well
// as the members.
QStringList paths(const QList<FileEntry>& entries) {
    QStringList result;
    for (const FileEntry& entry : entries) {
        result.append(entry.relativePath);
    }
    return result;
}

// A state with `n` candidates f1.txt … fn.txt (documents) and proposals for the first `categories.size()`.
ClassificationState reviewing(int n, const QStringList& categories = {}) {
    QList<FileEntry> files;
    for (int i = 1; i <= n; ++i) {
        files.append(file(QStringLiteral("f%1.txt").arg(i)));
    }
    ClassificationState state;
    state.candidates = AIFileClassification::candidates(files, false);
    for (qsizetype i = 0; i < categories.size(); ++i) {
        // Ids start at 1 while positions start at 0, so the proposal with id 3 is
        // `suggestions.at(2)` and belongs to f3.txt. The tests below mix both ways of naming a
        // proposal.
        state.suggestions.append(Suggestion{i + 1, categories.at(i), QStringLiteral("依据")});
    }
    state.reviewing = true;
    return state;
}

// visibleSuggestions and acceptedSuggestions return positions in `state.suggestions`, not ids.
// Turning them into ids lets an expectation name the proposals as `saved` and `accepted` do. Each
// position must be in range, as `at` requires.
QList<qint64> ids(const ClassificationState& state, const QList<qsizetype>& positions) {
    QList<qint64> result;
    for (const qsizetype i : positions) {
        result.append(state.suggestions.at(i).id);
    }
    return result;
}

// The names in proposal order, taken before and after a refused save to show that none of them was
// trimmed or replaced.
QStringList categories(const ClassificationState& state) {
    QStringList result;
    for (const Suggestion& suggestion : state.suggestions) {
        result.append(suggestion.category);
    }
    return result;
}

} // namespace

TEST(ClassificationRules, ScopeOptionsAreTheLoadedFoldersBelowTheCurrentOneInScalarOrder) {
    // The names are picked for their order and their prefixes. By code point B comes before a and
    // é comes last, and a/b comes before ab because the slash sorts below the letters. ab also
    // begins with the text "a" without lying below folder a, so matching a bare prefix would
    // wrongly offer it.
    const FileInventory inventory = snapshot({}, {QString(), QStringLiteral("a"), QStringLiteral("a/b"),
                                                  QStringLiteral("a/b/c"), QStringLiteral("ab"), QStringLiteral("B"),
                                                  QStringLiteral("é")});
    struct Case {
        const char* name;
        QString folder;
        QStringList expected;
    };
    const Case cases[] = {
        {"the top offers every loaded folder at any depth", {},
         {QStringLiteral("B"), QStringLiteral("a"), QStringLiteral("a/b"), QStringLiteral("a/b/c"),
          QStringLiteral("ab"), QStringLiteral("é")}},
        {"a offers a/b and a/b/c, never ab nor a itself", QStringLiteral("a"),
         {QStringLiteral("a/b"), QStringLiteral("a/b/c")}},
        {"a leaf offers nothing", QStringLiteral("a/b/c"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(scopeOptions(inventory, c.folder), c.expected);
    }
    // This inventory has a file but was built without levels. The options therefore come from the
    // level map and are not worked out from the paths of the files.
    EXPECT_TRUE(scopeOptions(FileInventory({file(QStringLiteral("x.txt"))}), {}).isEmpty())
        << "no level map, no options";
}

TEST(ClassificationRules, ThePreparedFilesAreTheDirectFilesOfTheChosenFoldersWithoutSensitiveOnes) {
    // Thirteen paths, of which the widest case below sends six. a/b/c/d/4.txt lies one level under
    // a chosen folder and ab/5.txt lies beside a, so neither is a direct file of a chosen folder.
    // Passwords.txt and server.KEY are left out although they are written with capitals, while
    // report.PDF and the extensionless Makefile stay.
    const FileInventory inventory =
        snapshot({QStringLiteral("a/1.txt"), QStringLiteral("a/b/2.txt"), QStringLiteral("a/b/c/3.txt"),
                  QStringLiteral("a/b/c/d/4.txt"), QStringLiteral("a/z.txt"), QStringLiteral("ab/5.txt"),
                  QStringLiteral("a/.git/config"), QStringLiteral("a/Passwords.txt"), QStringLiteral("a/id_rsa.pub"),
                  QStringLiteral("a/server.KEY"), QStringLiteral("a/.env"), QStringLiteral("a/report.PDF"),
                  QStringLiteral("a/Makefile")},
                 {QString(), QStringLiteral("a"), QStringLiteral("a/b"), QStringLiteral("a/b/c")});
    struct Case {
        const char* name;
        QSet<QString> subfolders;
        QStringList expected;
    };
    // The folder passed to prepare is a in each case, so its own direct files are always part of
    // the result and `subfolders` only adds to them. Choosing a/b/c does not bring in its parent
    // a/b.
    const Case cases[] = {
        {"the current level alone", {},
         {QStringLiteral("a/1.txt"), QStringLiteral("a/z.txt"), QStringLiteral("a/report.PDF"),
          QStringLiteral("a/Makefile")}},
        {"a/b/c without a/b takes none of a/b", {QStringLiteral("a/b/c")},
         {QStringLiteral("a/1.txt"), QStringLiteral("a/b/c/3.txt"), QStringLiteral("a/z.txt"),
          QStringLiteral("a/report.PDF"), QStringLiteral("a/Makefile")}},
        {"both, in snapshot order", {QStringLiteral("a/b"), QStringLiteral("a/b/c")},
         {QStringLiteral("a/1.txt"), QStringLiteral("a/b/2.txt"), QStringLiteral("a/b/c/3.txt"),
          QStringLiteral("a/z.txt"), QStringLiteral("a/report.PDF"), QStringLiteral("a/Makefile")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClassificationState state;
        state.subfolders = c.subfolders;
        // A leftover message is planted here so that the check after prepare proves it was cleared
        // and not merely never set.
        state.error = QStringLiteral("旧的错误");
        prepare(state, inventory, QStringLiteral("a"));
        QStringList sent;
        // Counts along with the candidates. In the first case report.PDF is the twelfth path of
        // the snapshot but the third candidate, so its id must be 3: numbering happens after
        // filtering and leaves no gaps.
        qint64 expectedID = 1;
        for (const Candidate& candidate : state.candidates) {
            sent.append(candidate.file.relativePath);
            EXPECT_EQ(candidate.id(), expectedID++) << "ids run 1..N after the dropped files";
        }
        EXPECT_EQ(sent, c.expected);
        EXPECT_TRUE(state.prepared);
        EXPECT_FALSE(state.error);
    }
    // With no subfolders chosen this gives the four files of the first case, which puts report.PDF
    // at position 2 and Makefile at position 3.
    ClassificationState state;
    prepare(state, inventory, QStringLiteral("a"));
    EXPECT_EQ(state.candidates.at(3).evidence.type, QString()) << "Makefile: the pill says 无扩展名";
    EXPECT_EQ(state.candidates.at(2).evidence.type, QStringLiteral("pdf")) << "shown in capitals as PDF";
}

TEST(ClassificationRules, ExcerptsCountOnlyWhenSwitchedOnAndPresent) {
    // Three kinds of content: text with blanks and a line break to tidy up, text of nothing but
    // white space, and no text at all. Only the first can give an excerpt.
    const QList<FileEntry> files{file(QStringLiteral("a.txt"), QStringLiteral("  第一段\n 正文  ")),
                                 file(QStringLiteral("b.txt"), QStringLiteral(" \n\t ")), file(QStringLiteral("c.txt"))};
    // One state serves both rounds, so the second prepare must replace the candidates of the
    // first. If it appended to them there would be six instead of three.
    ClassificationState state;
    for (const bool excerpts : {false, true}) {
        SCOPED_TRACE(excerpts ? "on" : "off");
        state.excerpts = excerpts;
        prepare(state, FileInventory(files), {});
        EXPECT_EQ(state.candidates.size(), 3) << "files without an excerpt are still sent";
        EXPECT_EQ(excerptCount(state), excerpts ? 1 : 0);
    }
    // Reads what the last round left, with excerpts on. The blanks at both ends are gone, and the
    // line break with the space after it has become a single space.
    EXPECT_EQ(state.candidates.first().evidence.excerpt, QStringLiteral("第一段 正文"));
}

TEST(ClassificationRules, BatchCountsRoundUp) {
    // A batch holds up to 20 candidates. 20 fill one batch exactly, 21 need a second, and 45 make
    // 20 + 20 + 5, which is three. No candidates means no batch rather than an empty one.
    const std::pair<qsizetype, qsizetype> cases[] = {{0, 0}, {1, 1}, {20, 1}, {21, 2}, {40, 2}, {41, 3}, {45, 3}};
    for (const auto& [candidates, batches] : cases) {
        SCOPED_TRACE(candidates);
        EXPECT_EQ(batchCount(candidates), batches);
    }
}

TEST(ClassificationRules, BatchesFollowTheProposalsAndCarryTheLastSixtyCategories) {
    ClassificationState state = reviewing(45);
    EXPECT_EQ(nextBatch(state).size(), 20);
    EXPECT_EQ(nextBatch(state).first().id, 1);
    const QString pending = AIFileClassification::pending();
    QList<Suggestion> answer;
    for (qint64 id = 1; id <= 20; ++id) {
        // Ids 1 to 3 are pending, id 4 is the first even one and gets 发票, id 5 is the first odd
        // one after them and gets 合同. That is why 发票 is expected first in `suggestedCategories`.
        answer.append(Suggestion{id, id <= 3 ? pending : id % 2 ? QStringLiteral("合同") : QStringLiteral("发票"),
                                 QStringLiteral("依据")});
    }
    merge(state, answer);
    EXPECT_EQ(state.suggestions.size(), 20);
    EXPECT_EQ(state.suggestedCategories, (QStringList{QStringLiteral("发票"), QStringLiteral("合同")}))
        << "once each, at the first row, never the pending category";
    EXPECT_EQ(nextBatch(state).first().id, 21);
    EXPECT_EQ(categoriesToSend(state), state.suggestedCategories);
    // Repeats the first twenty proposals only to bring their number to 40. The ids are now
    // duplicates, yet 5 of the 45 candidates remain: nextBatch goes by how many proposals there
    // are, not by which ids they carry.
    state.suggestions.append(state.suggestions.mid(0, 20));
    EXPECT_EQ(nextBatch(state).size(), 5) << "the last batch holds the rest";

    ClassificationState many = reviewing(1);
    for (int i = 1; i <= 70; ++i) {
        many.suggestedCategories.append(QStringLiteral("类别%1").arg(i));
    }
    // 70 names are known and 60 are sent, so the ten oldest drop out and the list begins with the
    // eleventh. The remaining names keep their order.
    const QStringList sent = categoriesToSend(many);
    ASSERT_EQ(sent.size(), 60);
    EXPECT_EQ(sent.first(), QStringLiteral("类别11"));
    EXPECT_EQ(sent.last(), QStringLiteral("类别70"));

    ClassificationState done = reviewing(2, {QStringLiteral("a"), QStringLiteral("b")});
    EXPECT_FALSE(canStartRun(done)) << "nothing left to send";
    ClassificationState busy = reviewing(2);
    // It is enough that `running` holds a token for a new run to be refused. The token is reset
    // before `readingKey` is set, so that each condition is seen to block by itself.
    busy.running = CancellationToken();
    EXPECT_FALSE(canStartRun(busy));
    busy.running.reset();
    busy.readingKey = true;
    EXPECT_FALSE(canStartRun(busy));
    busy.readingKey = false;
    EXPECT_TRUE(canStartRun(busy));
}

TEST(ClassificationRules, GroupsAreExactSpellingsInFinderOrderWithTheirCounts) {
    // Seven proposals with six different names, since only ids 2 and 7 share the exact spelling
    // Report. Comparing character by character would put 报告10 before 报告2, because 1 sorts before
    // 2.
    ClassificationState state = reviewing(7, {QStringLiteral("报告10"), QStringLiteral("Report"), QStringLiteral("报告2"),
                                              QStringLiteral("report"), QStringLiteral(" Report"),
                                              QStringLiteral("待确认"), QStringLiteral("Report")});
    QStringList names;
    QList<qsizetype> counts;
    for (const Group& group : groups(state)) {
        names.append(group.name);
        counts.append(group.count);
    }
    ASSERT_EQ(names.size(), 6) << names.join(u'|').toStdString();
    EXPECT_EQ(names.indexOf(QStringLiteral("报告2")) + 1, names.indexOf(QStringLiteral("报告10")))
        << "numbers by value";
    EXPECT_TRUE(names.contains(QStringLiteral(" Report")) && names.contains(QStringLiteral("report")))
        << "case and blank variants are groups of their own";
    EXPECT_EQ(counts.at(names.indexOf(QStringLiteral("Report"))), 2);
    EXPECT_EQ(counts.at(names.indexOf(QStringLiteral("待确认"))), 1) << "the pending category is a group too";

    state.group = QStringLiteral("Report");
    EXPECT_EQ(ids(state, visibleSuggestions(state)), (QList<qint64>{2, 7}));
    // An edit moves the selected proposal out of the group; the group stays chosen and empties.
    state.group = QStringLiteral("report");
    // `selected` is an id. Proposal 4 is the only one named report, so renaming it leaves the
    // chosen group without members. Its position stays 3, as selectedPosition looks through all
    // proposals and not just the visible ones.
    state.selected = 4;
    setCategory(state, QStringLiteral("其他"));
    EXPECT_TRUE(visibleSuggestions(state).isEmpty());
    EXPECT_EQ(state.group, QStringLiteral("report"));
    EXPECT_FALSE(groupNames(state).contains(QStringLiteral("report")));
    EXPECT_EQ(selectedPosition(state), 3) << "the details pane keeps the proposal";
    state.selected = 99;
    EXPECT_FALSE(selectedPosition(state)) << "an id no proposal has shows the empty pane";
}

TEST(ClassificationRules, TickingAndInvalidNames) {
    ClassificationState state = reviewing(4, {QStringLiteral("合同"), QStringLiteral("合同"), QStringLiteral("发票"),
                                              QStringLiteral("合同")});
    state.saved = {2};
    // Three proposals are in this group, ids 1, 2 and 4, and 2 is already saved. Ticking the shown
    // ones therefore gives 1 and 4, and proposal 3 stays out because the group hides it.
    state.group = QStringLiteral("合同");
    tickShown(state);
    EXPECT_EQ(state.accepted, (QSet<qint64>{1, 4})) << "saved proposals are not ticked again";
    // Without a chosen group all proposals are shown, so unticking reaches the whole list.
    state.group.reset();
    untickShown(state);
    EXPECT_TRUE(state.accepted.isEmpty());

    ClassificationState onlySaved = reviewing(1, {QStringLiteral("合同")});
    onlySaved.saved = {1};
    tickShown(onlySaved);
    EXPECT_TRUE(onlySaved.accepted.isEmpty());

    setAccepted(state, 2, true);
    EXPECT_FALSE(state.accepted.contains(2)) << "a saved proposal's box is off-limits";
    setAccepted(state, 1, true);
    setAccepted(state, 3, true);
    EXPECT_EQ(ids(state, acceptedSuggestions(state)), (QList<qint64>{1, 3}));
    EXPECT_FALSE(invalidSelection(state));
    // Proposal 3 was ticked just above and setCategory leaves that tick in place. invalidSelection
    // looks at ticked proposals, so each name typed below is judged at once.
    state.selected = 3;
    struct Case {
        const char* name;
        QString category;
        bool invalid;
    };
    const Case cases[] = {
        {"blank", QStringLiteral("   "), true},
        {"a slash", QStringLiteral("a/b"), true},
        {"41 characters", QString(41, QLatin1Char('x')), true},
        {"surrounding blanks are trimmed", QStringLiteral("  发票 "), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setCategory(state, c.category);
        // The typed text is kept with its blanks. Only the validity check trims it here, and the
        // trimmed name is written back when the proposal is saved.
        EXPECT_EQ(state.suggestions.at(2).category, c.category) << "stored as typed";
        EXPECT_EQ(invalidSelection(state), c.invalid);
    }
    setCategory(state, QStringLiteral("/"));
    setAccepted(state, 3, false);
    EXPECT_FALSE(invalidSelection(state)) << "an unticked invalid name does not block saving";
    state.selected = 2;
    setCategory(state, QStringLiteral("改名"));
    EXPECT_EQ(state.suggestions.at(1).category, QStringLiteral("合同")) << "a saved proposal keeps its name";
}

TEST(ClassificationRules, SavingMergesTrimmedNamesAndMovesTheTicks) {
    // Proposals 1 and 4 have a leading blank and 2 has none. Ticking 1, 2 and 3 mixes both
    // spellings in one save and leaves 4 behind as the last member of the untrimmed group.
    ClassificationState state =
        reviewing(5, {QStringLiteral(" 合同"), QStringLiteral("合同"), QStringLiteral("发票"),
                      QStringLiteral(" 合同"), QStringLiteral("图片")});
    state.accepted = {1, 2, 3};
    state.group = QStringLiteral(" 合同");
    state.error = QStringLiteral("旧的错误");
    QList<QMap<QString, QList<FileEntry>>> calls;
    saveAccepted(state, [&calls](const QMap<QString, QList<FileEntry>>& collections) { calls.append(collections); });
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls.first().keys(), (QStringList{QStringLiteral("发票"), QStringLiteral("合同")}));
    EXPECT_EQ(paths(calls.first().value(QStringLiteral("合同"))),
              (QStringList{QStringLiteral("f1.txt"), QStringLiteral("f2.txt")}))
        << "a blank-only difference is one collection";
    EXPECT_EQ(state.saved, (QSet<qint64>{1, 2, 3}));
    EXPECT_TRUE(state.accepted.isEmpty());
    EXPECT_EQ(state.suggestions.at(0).category, QStringLiteral("合同")) << "saved under the trimmed name";
    // The group is chosen as " 合同" with its blank, and the match with the saved names is made on
    // the trimmed form.
    EXPECT_EQ(state.savedCollection, QStringLiteral("合同")) << "the chosen group's name";
    EXPECT_EQ(state.group, QStringLiteral(" 合同")) << "proposal 4 still carries the untrimmed name";
    EXPECT_FALSE(state.error);
    EXPECT_EQ(savedNames(state), (QStringList{QStringLiteral("发票"), QStringLiteral("合同")}));
    EXPECT_EQ(savedGroups(state).value(QStringLiteral("合同")).size(), 2);

    // The last untrimmed one saved: the group is gone and the sidebar returns to all proposals.
    state.accepted = {4};
    saveAccepted(state, [](const QMap<QString, QList<FileEntry>>&) {});
    EXPECT_FALSE(state.group);
    EXPECT_EQ(state.savedCollection, QStringLiteral("合同"));

    // A refused save changes nothing but the banner.
    state.accepted = {5};
    // A full copy to compare with. saveAccepted catches the Error thrown by the callback and puts
    // its message into `state.error`. Ticks, saved ids and names may change only once the callback
    // has returned, so proposal 5 stays ticked and the save can be tried again.
    const ClassificationState before = state;
    saveAccepted(state, [](const QMap<QString, QList<FileEntry>>&) {
        throw Error(QStringLiteral("清单中的文件已变更：f5.txt。请重新生成分类后再保存。"));
    });
    EXPECT_EQ(state.error, QStringLiteral("清单中的文件已变更：f5.txt。请重新生成分类后再保存。"));
    EXPECT_EQ(state.accepted, before.accepted);
    EXPECT_EQ(state.saved, before.saved);
    EXPECT_EQ(categories(state), categories(before));

    // An invalid ticked name saves nothing and says nothing; so does an empty selection.
    state.error.reset();
    // Position 4 is proposal 5, still ticked after the refused save. The name is written directly
    // because setCategory works on the selected proposal, and none is selected in this test.
    state.suggestions[4].category = QStringLiteral("a:b");
    int called = 0;
    saveAccepted(state, [&called](const QMap<QString, QList<FileEntry>>&) { ++called; });
    state.accepted.clear();
    saveAccepted(state, [&called](const QMap<QString, QList<FileEntry>>&) { ++called; });
    EXPECT_EQ(called, 0);
    EXPECT_FALSE(state.error);
    // Proposals 1 to 4 from the two successful saves; the refused one and the two that never
    // reached the callback added nothing.
    EXPECT_EQ(state.saved.size(), 4);
}

// The choice falls through three steps: the trimmed group if it is among the names just saved,
// then the current collection if it is among them, then the first name. With no group, current 图片
// and names 发票 and 合同, the first two steps find nothing and 发票 is taken.
TEST(ClassificationRules, TheSavedCollectionChoice) {
    struct Case {
        const char* name;
        std::optional<QString> group;
        QString current;
        QStringList names;
        QString expected;
    };
    const Case cases[] = {
        {"the chosen group, trimmed", QStringLiteral(" 发票 "), QStringLiteral("合同"),
         {QStringLiteral("发票"), QStringLiteral("合同")}, QStringLiteral("发票")},
        {"a group not saved now leaves the current one", QStringLiteral("图片"), QStringLiteral("合同"),
         {QStringLiteral("发票"), QStringLiteral("合同")}, QStringLiteral("合同")},
        {"no group keeps the current one when saved again", std::nullopt, QStringLiteral("合同"),
         {QStringLiteral("发票"), QStringLiteral("合同")}, QStringLiteral("合同")},
        {"else the first in Finder order", std::nullopt, QStringLiteral("图片"),
         {QStringLiteral("发票"), QStringLiteral("合同")}, QStringLiteral("发票")},
        {"the first save", std::nullopt, QString(), {QStringLiteral("合同")}, QStringLiteral("合同")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClassificationState state;
        state.group = c.group;
        state.savedCollection = c.current;
        EXPECT_EQ(chosenSavedCollection(state, c.names), c.expected);
    }
}

TEST(ClassificationRules, LeavingAsksWhileWorkIsOutstandingAndArchivesDocumentsOnly) {
    struct Case {
        const char* name;
        int candidates;
        QSet<qint64> saved;
        bool atOnce;
    };
    // Each case has two proposals, so the last one has a candidate without a proposal. Everything
    // proposed is saved there, and leaving must still ask.
    const Case cases[] = {
        {"all generated and saved", 2, {1, 2}, true},
        {"one proposal unsaved", 2, {1}, false},
        {"one batch not generated", 3, {1, 2}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClassificationState state = reviewing(c.candidates, {QStringLiteral("合同"), QStringLiteral("合同")});
        state.saved = c.saved;
        // The return value says whether the sheet may be left at once. When it may not, the wish
        // is kept in `destination` until the question is answered, so exactly one of the two
        // holds.
        EXPECT_EQ(requestDestination(state, Destination::archive), c.atOnce);
        EXPECT_EQ(state.destination.has_value(), !c.atOnce);
    }

    // A document and an image go into 合同, an image alone into 图片, and c.docx into 发票, which stays
    // unsaved. This separates what is saved from what can be archived.
    QList<FileEntry> files{file(QStringLiteral("a.pdf")), file(QStringLiteral("b.png")),
                           file(QStringLiteral("c.docx")), file(QStringLiteral("d.jpg"))};
    ClassificationState state;
    state.candidates = AIFileClassification::candidates(files, false);
    state.suggestions = {Suggestion{1, QStringLiteral("合同"), {}}, Suggestion{2, QStringLiteral("合同"), {}},
                         Suggestion{3, QStringLiteral("发票"), {}}, Suggestion{4, QStringLiteral("图片"), {}}};
    state.saved = {1, 2, 4};
    QStringList shown;
    QList<QStringList> archived;
    // Both callbacks record their calls. The lists are compared as a whole further down, so they
    // also prove that the attempts returning false called neither of them.
    const ShowCollection show = [&shown](const QString& name) { shown.append(name); };
    const ArchiveCollection archive = [&archived](const QString& name, const QList<FileEntry>& documents) {
        archived.append(QStringList{name} + paths(documents));
    };
    EXPECT_FALSE(openSavedDestination(state, Destination::collection, show, archive)) << "nothing chosen yet";
    state.savedCollection = QStringLiteral("图片");
    EXPECT_TRUE(archiveDocuments(state).isEmpty()) << "only images: the archive button is off";
    EXPECT_FALSE(openSavedDestination(state, Destination::archive, show, archive));
    state.savedCollection = QStringLiteral("合同");
    // b.png is saved in 合同 as well, but only documents are handed to the archive.
    EXPECT_EQ(paths(archiveDocuments(state)), QStringList{QStringLiteral("a.pdf")});
    EXPECT_TRUE(openSavedDestination(state, Destination::archive, show, archive));
    EXPECT_EQ(archived, (QList<QStringList>{{QStringLiteral("合同"), QStringLiteral("a.pdf")}}));
    EXPECT_TRUE(openSavedDestination(state, Destination::collection, show, archive));
    EXPECT_EQ(shown, QStringList{QStringLiteral("合同")});
    const ArchiveCollection refusing = [](const QString&, const QList<FileEntry>&) {
        throw Error(QStringLiteral("扫描目录已不可用。"));
    };
    // An Error from the callback does not escape: the function returns false and leaves the
    // message in `state.error` for the sheet to show.
    EXPECT_FALSE(openSavedDestination(state, Destination::archive, show, refusing)) << "the sheet stays";
    EXPECT_EQ(state.error, QStringLiteral("扫描目录已不可用。"));
}

} // namespace veldmark::test
