#include "engine/navigation/SavedWorkspace.h"

#include "engine/core/FileSystem.h"
#include "engine/core/Json.h"

#include <QJsonArray>
#include <QJsonDocument>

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

std::optional<QList<SavedWorkspace>> readSavedWorkspaces(const QString& file) {
    const std::optional<QByteArray> data = FileSystem::readFile(file);
    if (!data) {
        return std::nullopt;
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(*data, &error);
    if (error.error != QJsonParseError::NoError) {
        throw DecodingError(error.errorString());
    }
    if (!document.isArray()) {
        throw DecodingError(QStringLiteral("顶层不是数组"));
    }
    QList<SavedWorkspace> workspaces;
    for (const QJsonValue& value : document.array()) {
        if (!value.isObject()) {
            throw DecodingError(QStringLiteral("工作空间不是对象"));
        }
        workspaces.append(savedWorkspaceFromJson(value.toObject()));
    }
    return workspaces;
}

void writeSavedWorkspaces(const QString& file, const QList<SavedWorkspace>& workspaces) {
    QJsonArray array;
    for (const SavedWorkspace& workspace : workspaces) {
        array.append(toJson(workspace));
    }
    FileSystem::writeAtomically(file, QJsonDocument(array).toJson(QJsonDocument::Compact), 0600);
}

} // namespace veldmark
