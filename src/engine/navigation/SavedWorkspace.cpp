#include "engine/navigation/SavedWorkspace.h"

#include "engine/core/Json.h"

namespace veldmark {
namespace {

const QString kId = QStringLiteral("id");
const QString kName = QStringLiteral("name");
const QString kSource = QStringLiteral("source");
const QString kFolder = QStringLiteral("folder");
const QString kCollection = QStringLiteral("collection");
const QString kLayout = QStringLiteral("layout");
const QString kSearchScope = QStringLiteral("searchScope");
const QString kRule = QStringLiteral("rule");

} // namespace

QJsonObject toJson(const SavedWorkspace& workspace) {
    QJsonObject object{{kId, Json::uuidText(workspace.id)},
                       {kName, workspace.name},
                       {kSource, Json::uuidText(workspace.source)},
                       {kFolder, workspace.folder},
                       {kCollection, workspace.collection},
                       {kLayout, workspace.layout},
                       {kRule, toJson(workspace.rule)}};
    if (workspace.searchScope) {
        object.insert(kSearchScope, FileSearchScopes::toJson(*workspace.searchScope));
    }
    return object;
}

SavedWorkspace savedWorkspaceFromJson(const QJsonObject& object) {
    SavedWorkspace workspace;
    workspace.id = Json::requireUuid(object, kId);
    workspace.name = Json::requireString(object, kName);
    workspace.source = Json::requireUuid(object, kSource);
    workspace.folder = Json::requireString(object, kFolder);
    workspace.collection = Json::requireString(object, kCollection);
    workspace.layout = Json::requireString(object, kLayout);
    if (const QJsonValue scope = object.value(kSearchScope); !scope.isUndefined() && !scope.isNull()) {
        workspace.searchScope = FileSearchScopes::fromJson(scope);
    }
    workspace.rule = libraryRuleFromJson(Json::requireObject(object, kRule));
    return workspace;
}

} // namespace veldmark
