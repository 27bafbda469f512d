/*
 * Runs sequences of clicks through MosaicSelection::click and compares the selection and anchor
 * left at the end. Cases are written as short text, which state() turns into both the starting and
 * the expected state. The state returned by one click goes into the next, so a case also covers
 * how the anchor carries over.
 */
#include "app/kit/MosaicSelection.h"

#include "support/TestSupport.h"

using namespace veldmark;

namespace {

// Files are single letters. A state is written "selected letters|anchor"; a click "D", "+D" with Shift,
// "^D" with Ctrl, "+^D" with both.
MosaicSelection::State state(const char* text) {
    const QString written = QString::fromUtf8(text);
    MosaicSelection::State result;
    for (const QChar letter : written.section(QLatin1Char('|'), 0, 0))
        result.selection.insert(QString(letter));
    const QString anchor = written.section(QLatin1Char('|'), 1);
    // An empty part after the bar leaves the anchor unset rather than set to an empty string, so
    // "|" means nothing selected and no anchor.
    if (!anchor.isEmpty())
        result.anchor = anchor;
    return result;
}

} // namespace

TEST(MosaicSelection, ClickSequences) {
    QList<FileEntry> files;
    for (const char* name : {"A", "B", "C", "D"}) {
        FileEntry entry;
        // The letter stands in for the path by which a click names its file; the order of the list
        // decides what a run covers.
        entry.url = QString::fromUtf8(name);
        files << entry;
    }
    struct Case {
        const char* name;
        const char* start;
        QList<const char*> clicks;
        const char* expected;
    };
    // In the case starting from AB with anchor A, "^B" removes B yet anchors there, so "+D"
    // selects B to D and drops A.
    const QList<Case> cases{
        {"a plain click selects only that file", "BC|B", {"D"}, "D|D"},
        {"A then Shift-D selects the run", "|", {"A", "+D"}, "ABCD|A"},
        {"a further Shift-B shrinks it from the same anchor", "|", {"A", "+D", "+B"}, "AB|A"},
        {"a run may go backwards", "|", {"C", "+A"}, "ABC|C"},
        {"Shift first acts as a plain click", "|", {"+C"}, "C|C"},
        {"an anchor no longer among the files acts as a plain click", "Z|Z", {"+B"}, "B|B"},
        {"Ctrl on a selected file removes it and anchors there", "AB|A", {"^B", "+D"}, "BCD|B"},
        {"Ctrl on an unselected file adds it", "A|A", {"^C"}, "AC|C"},
        {"Shift wins over Ctrl", "A|A", {"+^C"}, "ABC|A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MosaicSelection::State current = state(c.start);
        for (const char* click : c.clicks) {
            const QString text = QString::fromUtf8(click);
            // The last character is the file and the marks before it set the flags: "+^C" clicks C
            // with both Shift and Ctrl.
            current = MosaicSelection::click(files, current, text.right(1), text.contains(QLatin1Char('+')),
                                             text.contains(QLatin1Char('^')));
        }
        const MosaicSelection::State expected = state(c.expected);
        EXPECT_EQ(current.selection, expected.selection);
        EXPECT_EQ(current.anchor, expected.anchor);
    }
}
