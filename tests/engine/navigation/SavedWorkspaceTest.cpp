/*
 * Checks how a saved workspace is written to JSON and read back: the form of the written values, a
 * lossless round trip, and the rejection of incomplete or malformed objects. The search scope is
 * the only key that may be absent; a fault in any other must raise a decoding error.
 */
#include "engine/navigation/SavedWorkspace.h"

#include "engine/core/Error.h"
#include "engine/core/Json.h"
#include "support/TestSupport.h"

#include <functional>

using namespace veldmark;

namespace {

// Gives each field that expectSame compares a value of its own, partly in non-ASCII text, so that
// a field lost or mixed up on the way shows.
SavedWorkspace sample() {
    SavedWorkspace workspace;
    workspace.id = QUuid::fromString(u"11111111-2222-3333-4444-555555555555"_qs);
    workspace.name = u"海边照片"_qs;
    workspace.source = QUuid::fromString(u"aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee"_qs);
    workspace.folder = u"2024/夏天"_qs;
    workspace.collection = u"精选"_qs;
    workspace.layout = u"画廊"_qs;
    workspace.searchScope = FileSearchScope::folder;
    workspace.rule.query = u"海边"_qs;
    workspace.rule.type = u"jpg"_qs;
    workspace.rule.filters.largerThan = 1000;
    return workspace;
}

void expectSame(const SavedWorkspace& a, const SavedWorkspace& b) {
    EXPECT_EQ(a.id, b.id);
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.source, b.source);
    EXPECT_EQ(a.folder, b.folder);
    EXPECT_EQ(a.collection, b.collection);
    EXPECT_EQ(a.layout, b.layout);
    EXPECT_EQ(a.searchScope, b.searchScope);
    EXPECT_EQ(a.rule, b.rule);
}

} // namespace

TEST(SavedWorkspaceTest, Json_RoundTripsWithUpperCaseIdsAndScopeRawValue) {
    const SavedWorkspace workspace = sample();
    const QJsonObject object = toJson(workspace);
    // This id has only digits, so the upper-case rule shows in the source id, which is set in
    // lower case above.
    EXPECT_EQ(object.value(u"id"_qs).toString(), u"11111111-2222-3333-4444-555555555555"_qs);
    EXPECT_EQ(object.value(u"source"_qs).toString(), u"AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE"_qs);
    EXPECT_EQ(object.value(u"searchScope"_qs).toString(), u"当前文件夹"_qs);
    EXPECT_EQ(object.value(u"rule"_qs).toObject(), toJson(workspace.rule));
    // Goes through compact text and the parser, not just the object, so the encoding of the
    // Chinese text is tested as well.
    expectSame(savedWorkspaceFromJson(Json::parseObject(Json::compact(object))), workspace);

    SavedWorkspace unscoped = workspace;
    // An unset scope is written as no key at all, not as null.
    unscoped.searchScope.reset();
    EXPECT_FALSE(toJson(unscoped).contains(u"searchScope"_qs));
    expectSame(savedWorkspaceFromJson(toJson(unscoped)), unscoped);
}

TEST(SavedWorkspaceTest, Json_RequiresEveryKeyButTheScope) {
    struct Case {
        const char* name;
        std::function<void(QJsonObject&)> change;
    };
    QList<Case> cases;
    for (const char* key : {"id", "name", "source", "folder", "collection", "layout", "rule"}) {
        // Each required key is removed in turn, and the key itself names the case in a failure.
        cases.append({key, [key](QJsonObject& o) { o.remove(QString::fromLatin1(key)); }});
    }
    cases.append({"id not a UUID", [](QJsonObject& o) { o.insert(u"id"_qs, u"nope"_qs); }});
    cases.append({"folder not a string", [](QJsonObject& o) { o.insert(u"folder"_qs, 3); }});
    cases.append({"unknown scope", [](QJsonObject& o) { o.insert(u"searchScope"_qs, u"loaded"_qs); }});
    cases.append({"rule not an object", [](QJsonObject& o) { o.insert(u"rule"_qs, u"x"_qs); }});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case damages a fresh valid object, so exactly one fault can cause the error.
        QJsonObject object = toJson(sample());
        c.change(object);
        EXPECT_THROW(savedWorkspaceFromJson(object), DecodingError);
    }
    QJsonObject nullScope = toJson(sample());
    // An explicit null reads like a missing key, whereas an unknown scope string is an error.
    nullScope.insert(u"searchScope"_qs, QJsonValue::Null);
    EXPECT_EQ(savedWorkspaceFromJson(nullScope).searchScope, std::nullopt);
}
