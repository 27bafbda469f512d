#include "engine/navigation/BrowserNavigation.h"

#include "engine/core/Error.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace veldmark;

namespace {

BrowserLocation place(const QString& folder) {
    BrowserLocation location;
    location.folder = folder;
    return location;
}

QStringList folders(const QList<BrowserLocation>& places) {
    QStringList result;
    for (const BrowserLocation& p : places) {
        result.append(p.folder);
    }
    return result;
}

void record(BrowserHistory& history, const BrowserLocation& current) {
    history.past.append(current);
    history.future.clear();
}

} // namespace

TEST(BrowserHistoryTest, Navigate_StepsBetweenTheStacks) {
    BrowserHistory history;
    EXPECT_FALSE(history.navigate(place(u"x"_qs), false));
    EXPECT_FALSE(history.navigate(place(u"x"_qs), true));
    EXPECT_TRUE(history.past.isEmpty());
    EXPECT_TRUE(history.future.isEmpty());

    record(history, place(u"A"_qs));
    record(history, place(u"B"_qs));
    const auto back = history.navigate(place(u"C"_qs), false);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->folder, u"B"_qs);
    EXPECT_EQ(folders(history.past), QStringList{u"A"_qs});
    EXPECT_EQ(folders(history.future), QStringList{u"C"_qs});

    const auto forward = history.navigate(place(u"B"_qs), true);
    ASSERT_TRUE(forward);
    EXPECT_EQ(forward->folder, u"C"_qs);
    EXPECT_EQ(folders(history.past), (QStringList{u"A"_qs, u"B"_qs}));
    EXPECT_TRUE(history.future.isEmpty());
    EXPECT_FALSE(history.navigate(place(u"C"_qs), true));
    EXPECT_EQ(folders(history.past), (QStringList{u"A"_qs, u"B"_qs}));
}

TEST(BrowserHistoryTest, Navigate_RecordingAfterStepsBackEndsForwardAndKeepsRepeats) {
    BrowserHistory history;
    record(history, place(u"A"_qs));
    record(history, place(u"A"_qs));
    ASSERT_TRUE(history.navigate(place(u"B"_qs), false));
    ASSERT_TRUE(history.navigate(place(u"A"_qs), false));
    EXPECT_TRUE(history.past.isEmpty()) << "two identical places take two steps back";
    EXPECT_EQ(folders(history.future), (QStringList{u"B"_qs, u"A"_qs}));

    record(history, place(u"A"_qs));
    EXPECT_FALSE(history.navigate(place(u"D"_qs), true));
}

TEST(BrowserScrollRequestTest, EqualOnlyWithTheSameAnchorAndId) {
    const BrowserScrollRequest first = BrowserScrollRequest::make(u"/r/a.txt"_qs);
    const BrowserScrollRequest again = BrowserScrollRequest::make(u"/r/a.txt"_qs);
    const BrowserScrollRequest copy = first;
    EXPECT_NE(first, again);
    EXPECT_EQ(first, copy);
    EXPECT_FALSE(first.id.isNull());
}

TEST(BrowserRowPositionsTest, Reduce_KeepsTheSmallerCoordinatePerPath) {
    BrowserRowPositions collected;
    collected.reduce(BrowserRowPositions{{{u"a"_qs, 40.0}}});
    collected.reduce(BrowserRowPositions{{{u"b"_qs, 10.0}}});
    collected.reduce(BrowserRowPositions{{{u"a"_qs, 20.0}}});
    collected.reduce(BrowserRowPositions{{{u"b"_qs, 30.0}}});
    EXPECT_EQ(collected, (BrowserRowPositions{{{u"a"_qs, 20.0}, {u"b"_qs, 10.0}}}));
    EXPECT_EQ(BrowserRowPositions{}.value.size(), 0);
}

TEST(FileSearchScopeTest, RawValuesDecodeExactly) {
    struct Case {
        const char* name;
        QJsonValue value;
        std::optional<FileSearchScope> expected;
    };
    const QList<Case> cases{
        {"loaded", QJsonValue(u"全部已加载"_qs), FileSearchScope::loaded},
        {"folder", QJsonValue(u"当前文件夹"_qs), FileSearchScope::folder},
        {"case name", QJsonValue(u"loaded"_qs), std::nullopt},
        {"padded", QJsonValue(u" 当前文件夹"_qs), std::nullopt},
        {"not a string", QJsonValue(1), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.expected) {
            EXPECT_EQ(FileSearchScopes::fromJson(c.value), *c.expected);
            EXPECT_EQ(FileSearchScopes::toJson(*c.expected), c.value);
        } else {
            EXPECT_THROW(FileSearchScopes::fromJson(c.value), DecodingError);
        }
    }
    EXPECT_EQ(FileSearchScopes::allCases(), (QList<FileSearchScope>{FileSearchScope::loaded, FileSearchScope::folder}));
}
