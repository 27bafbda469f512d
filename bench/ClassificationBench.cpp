// The classification sheet at scale.
// `BM_Prepare` builds the files to send (ClassificationRules::prepare, excerpts on) from a 100,000-entry snapshot
// in which the chosen folder and its two ticked subfolders hold 2,000 files, every file with document text.
// `BM_BarePrepareLoop` does the plain thing over the same data: every entry's parent tested against the chosen
// folders, then name, type and the folded first 240 characters. Aim: prepare() under 50 ms.
// `BM_CategoryKeystroke` types one character into the category field of the real sheet, offscreen, with 5,000
// proposals and a group chosen: the state, the groups, the filtered list and the repaint. `BM_BareListKeystroke`
// counts the same 5,000 categories into a hash and shows the names in a bare QListView. Aim: under 16 ms.
#include "app/assistant/AIClassificationView.h"
#include "app/assistant/ClassificationReview.h"
#include "app/shell/Application.h"
#include "RatioReporter.h"
#include "engine/core/FileSystem.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListView>
#include <QStringListModel>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace veldmark;

namespace {

// Only reserves room for the list. The real count comes from the folder sizes in snapshot(): 1,000
// + 2 * 500 + 98 * 1,000 = 100,000, so a change here alone alters no data.
constexpr int kEntries = 100'000;
constexpr int kProposals = 5'000;

// The text is one phrase repeated 12 times. With a one-digit i the phrase has 23 characters, 276
// in all, so even the shortest text is longer than the 240 characters the bare loop cuts, and its
// line break and double spaces give simplified() something to fold.
FileEntry entry(const QString& relativePath, int i) {
    FileEntry made;
    made.relativePath = relativePath;
    made.url = QStringLiteral("/home/me/资料库/") + relativePath;
    made.size = 1000 + i;
    QString text = QStringLiteral("第%1份 季度报告 合同 预算\n  会议纪要  ").arg(i).repeated(12);
    made.document = DocumentText::searchable({DocumentText::Section{text, std::nullopt, std::nullopt}});
    return made;
}

// 98 other folders of 1,000 files, "chosen" with 1,000 and its "a" and "b" with 500 each.
const FileInventory& snapshot() {
    // Built on the first call and shared by reference after that, so both prepare benchmarks read
    // the very same records.
    static const FileInventory made = [] {
        QList<FileEntry> entries;
        entries.reserve(kEntries);
        QMap<QString, QStringList> levels;
        QStringList tops;
        const auto add = [&](const QString& folder, int count) {
            for (int i = 0; i < count; ++i) {
                // The running length of the whole list is the number passed on, not the index
                // within the folder, so sizes and texts differ between folders although file names
                // repeat.
                entries.append(entry(folder + QStringLiteral("/文件%1.pdf").arg(i), int(entries.size())));
            }
            levels.insert(folder, {});
        };
        add(QStringLiteral("chosen"), 1000);
        add(QStringLiteral("chosen/a"), 500);
        add(QStringLiteral("chosen/b"), 500);
        // Has to follow add() for "chosen", which inserts an empty child list under the same key
        // and would wipe these two subfolders.
        levels[QStringLiteral("chosen")] = {QStringLiteral("chosen/a"), QStringLiteral("chosen/b")};
        for (int folder = 0; folder < 98; ++folder) {
            const QString name = QStringLiteral("other%1").arg(folder);
            add(name, 1000);
            tops.append(name);
        }
        tops.prepend(QStringLiteral("chosen"));
        // The empty key is the root level. "chosen/a" and "chosen/b" are missing from it because
        // they hang below "chosen".
        levels.insert(QString(), tops);
        return FileInventory(entries, {}, levels);
    }();
    return made;
}

const QSet<QString>& ticked() {
    static const QSet<QString> folders{QStringLiteral("chosen/a"), QStringLiteral("chosen/b")};
    return folders;
}

void BM_Prepare(benchmark::State& state) {
    const FileInventory& inventory = snapshot();
    // One state serves all iterations, so from the second on prepare() is handed the sheet its
    // previous call left.
    ClassificationState sheet;
    sheet.subfolders = ticked();
    sheet.excerpts = true;
    for (auto _ : state) {
        ClassificationRules::prepare(sheet, inventory, QStringLiteral("chosen"));
        benchmark::DoNotOptimize(sheet.candidates.size());
    }
    state.counters["files"] = double(sheet.candidates.size());
}
BENCHMARK(BM_Prepare)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_BarePrepareLoop(benchmark::State& state) {
    const FileInventory& inventory = snapshot();
    QSet<QString> folders = ticked();
    // ticked() names the subfolders alone; without this insert the loop would keep 1,000 files
    // instead of 2,000. The insert detaches this copy, so the shared set stays as it was.
    folders.insert(QStringLiteral("chosen"));
    qsizetype kept = 0;
    for (auto _ : state) {
        QList<AIFileClassification::Evidence> evidence;
        for (const FileEntry& file : inventory.entries()) {
            if (!folders.contains(FileSystem::parentPath(file.relativePath))) {
                continue;
            }
            const QString name = file.name();
            // Numbers start at 1 because the size is read before the append. The first section is
            // taken unchecked, which relies on entry() giving each file a document with text.
            evidence.append({evidence.size() + 1, name, FileSystem::lowerExtension(name),
                             file.document->sections().first().text.left(240).simplified()});
        }
        kept = evidence.size();
        benchmark::DoNotOptimize(kept);
    }
    state.counters["files"] = double(kept);
}
BENCHMARK(BM_BarePrepareLoop)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The texts typed into the field, one keystroke each.
const QStringList& keystrokes() {
    // Each text is one character away from the one before, also when the cycle wraps from the last
    // to the first, so no step sets the text already there.
    static const QStringList texts{QStringLiteral("类别1"), QStringLiteral("类别12"), QStringLiteral("类别123"),
                                   QStringLiteral("类别12"), QStringLiteral("类别1"), QStringLiteral("类别")};
    return texts;
}

// A widget's update() only schedules painting. Delivering the update requests and then the
// remaining events before the clock is read brings the repaint into the measured time.
void settle() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    QCoreApplication::processEvents();
}

// 5,000 proposals over 250 names give 20 per category; "类别1", for example, holds 1, 251, 501 and
// so on up to 4,751.
QString categoryOf(int i) {
    return QStringLiteral("类别%1").arg(i % 250);
}

void BM_CategoryKeystroke(benchmark::State& state) {
    QList<FileEntry> files;
    for (int i = 0; i < kProposals; ++i) {
        files.append(entry(QStringLiteral("文件%1.pdf").arg(i), i));
    }
    AIClassificationView::Inputs inputs;
    inputs.source.directory = QStringLiteral("/home/me/资料库");
    inputs.inventory = FileInventory(files);
    AIClassificationView view(std::move(inputs));
    ClassificationState review = view.state();
    for (qint64 id = 1; id <= kProposals; ++id) {
        review.suggestions.append({id, categoryOf(int(id)), QStringLiteral("文件名提示了用途")});
    }
    review.reviewing = true;
    // Proposal 1 belongs to this group, so the selected row is part of the group shown.
    review.group = categoryOf(1);
    review.selected = 1;
    view.showState(review);
    view.resize(1000, 640);
    view.show();
    // Takes the first layout and paint out of the way, so that the first timed keystroke doesn't
    // pay for them.
    settle();
    QLineEdit* field = view.review()->categoryField();
    qsizetype next = 0;
    for (auto _ : state) {
        const QString text = keystrokes().at(next++ % keystrokes().size());
        QElapsedTimer clock;
        clock.start();
        field->setText(text);
        // setText() emits textChanged but not textEdited, which Qt keeps for the user's own edits,
        // so the signal of a real keystroke is sent by hand.
        emit field->textEdited(text);
        settle();
        // Manual time is given in seconds: 2,500,000 ns become 0.0025 and are printed as 2.5 ms.
        // Choosing the text stays outside the clock.
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    }
    view.dismiss();
}
BENCHMARK(BM_CategoryKeystroke)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_BareListKeystroke(benchmark::State& state) {
    QStringList categories;
    for (int i = 1; i <= kProposals; ++i) {
        categories.append(categoryOf(i));
    }
    // Declared before the list, which doesn't own its model, so that the list is destroyed first.
    QStringListModel model;
    QListView list;
    list.setModel(&model);
    list.resize(192, 480);
    list.show();
    qsizetype next = 0;
    for (auto _ : state) {
        const QString text = keystrokes().at(next++ % keystrokes().size());
        QElapsedTimer clock;
        clock.start();
        // Only the first proposal changes category. "类别1" keeps its 19 others, so the list has 250
        // names, and 251 when the text is "类别", which no other proposal uses.
        categories.first() = text;
        QHash<QString, int> counts;
        for (const QString& category : std::as_const(categories)) {
            ++counts[category];
        }
        QStringList names = counts.keys();
        // A hash gives its keys in no fixed order; sorting keeps the rows steady from one
        // keystroke to the next.
        names.sort();
        model.setStringList(names);
        list.viewport()->update();
        settle();
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(BM_BareListKeystroke)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char** argv) {
    // Must be set before QApplication is constructed, since that is when the platform plugin is
    // chosen. A value already in the environment wins, so the run can also be put on a real
    // display.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen")
                                                                      : qgetenv("QT_QPA_PLATFORM"));
    // Stands before the application object, so the folder is removed only after that is gone. The
    // variables below point into it and are set before Qt starts, which keeps the run away from
    // the user's own settings and data.
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + QStringLiteral("/.config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path() + QStringLiteral("/.local/share")));
    QApplication app(argc, argv);
    prepareApplication(app);
    benchmark::Initialize(&argc, argv);
    // Builds the records now, so that their cost falls outside the benchmarks.
    snapshot();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The run names include the suffixes made by MinTime(2.0) and, below, UseManualTime(); a
    // change at the registrations has to be repeated in these strings.
    reporter.printRatio("100,000 entries, 2,000 chosen", "BM_Prepare/min_time:2.000", "BM_BarePrepareLoop/min_time:2.000",
                        "prepare() / bare loop (aim: prepare under 50 ms)");
    reporter.printRatio("one keystroke over 5,000 proposals", "BM_CategoryKeystroke/min_time:2.000/manual_time",
                        "BM_BareListKeystroke/min_time:2.000/manual_time",
                        "sheet / bare QListView (aim: the sheet under 16 ms)");
    benchmark::Shutdown();
    return 0;
}
