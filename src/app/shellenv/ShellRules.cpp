#include "app/shellenv/ShellRules.h"

#include "engine/core/Json.h"
#include "engine/core/TextRules.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace veldmark::ShellRules {

using Shell = ShellDiagnostics::Shell;

const QList<ShellPage>& pages() {
    static const QList<ShellPage> all{ShellPage::variables, ShellPage::aliases, ShellPage::configuration,
                                      ShellPage::command};
    return all;
}

QString title(ShellPage page) {
    switch (page) {
    case ShellPage::variables: return QStringLiteral("环境变量");
    case ShellPage::aliases: return QStringLiteral("命令别名");
    case ShellPage::configuration: return QStringLiteral("配置来源");
    case ShellPage::command: return QStringLiteral("命令诊断");
    }
    return {};
}

Shell shellOf(const QProcessEnvironment& environment) {
    const QString value = environment.value(QStringLiteral("SHELL"));
    const QString name = value.mid(value.lastIndexOf(QLatin1Char('/')) + 1);
    if (name == QStringLiteral("bash")) {
        return Shell::bash;
    }
    if (name == QStringLiteral("fish")) {
        return Shell::fish;
    }
    return Shell::zsh;
}

QMap<QString, QString> decodeFingerprints(const QByteArray& data) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return {};
    }
    QMap<QString, QString> fingerprints;
    const QJsonObject object = document.object();
    for (auto member = object.begin(); member != object.end(); ++member) {
        if (!member.value().isString()) {
            return {};
        }
        fingerprints.insert(member.key(), member.value().toString());
    }
    return fingerprints;
}

QByteArray encodeFingerprints(const QMap<QString, QString>& fingerprints) {
    QJsonObject object;
    for (auto entry = fingerprints.begin(); entry != fingerprints.end(); ++entry) {
        object.insert(entry.key(), entry.value());
    }
    return Json::compact(object);
}

QList<ConfigChange> decodeChanges(const QByteArray& data) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray()) {
        return {};
    }
    QList<ConfigChange> changes;
    try {
        for (const QJsonValue& value : document.array()) {
            if (!value.isObject()) {
                return {};
            }
            const QJsonObject object = value.toObject();
            changes.append({Json::requireUuid(object, QStringLiteral("id")),
                            Json::requireString(object, QStringLiteral("path")),
                            Json::requireDate(object, QStringLiteral("observedAt"))});
        }
    } catch (const DecodingError&) {
        return {};
    }
    return changes;
}

QByteArray encodeChanges(const QList<ConfigChange>& changes) {
    QJsonArray array;
    for (const ConfigChange& change : changes) {
        QJsonObject object;
        object.insert(QStringLiteral("id"), Json::uuidText(change.id));
        object.insert(QStringLiteral("path"), change.path);
        object.insert(QStringLiteral("observedAt"), change.observedAt.seconds);
        array.append(object);
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

void detectChanges(QMap<QString, QString>& remembered, QList<ConfigChange>& changes,
                   const QMap<QString, QString>& read, Date now) {
    // QMap visits its keys in plain string order, the order the changes are recorded in.
    for (auto entry = read.begin(); entry != read.end(); ++entry) {
        const auto known = remembered.constFind(entry.key());
        if (known != remembered.constEnd() && known.value() != entry.value()) {
            changes.prepend({QUuid::createUuid(), entry.key(), now});
        }
        remembered.insert(entry.key(), entry.value());
    }
}

DeclarationKeys declarationKeys(const ShellVariable& declaration) {
    return {TextRules::containmentKey(declaration.name),
            TextRules::containmentKey(QFileInfo(declaration.file).fileName()),
            TextRules::containmentKey(declaration.value)};
}

std::optional<QString> filterKey(const QString& query) {
    const QString trimmed = query.trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    return TextRules::containmentKey(trimmed);
}

bool keepsDeclaration(const DeclarationKeys& keys, const std::optional<QString>& filter, bool aliasPage) {
    if (!filter) {
        return true;
    }
    if (filter->isEmpty()) {
        return false;
    }
    return keys.name.contains(*filter) || keys.fileName.contains(*filter) || (aliasPage && keys.value.contains(*filter));
}

bool keepsEvidence(const QString& nameKey, const std::optional<QString>& filter) {
    return !filter || (!filter->isEmpty() && nameKey.contains(*filter));
}

QString observationKind(const QString& kind) {
    if (kind == QStringLiteral("command") || kind == QStringLiteral("hashed")) {
        return QStringLiteral("可执行文件");
    }
    if (kind == QStringLiteral("alias") || kind == QStringLiteral("suffix alias")) {
        return QStringLiteral("别名");
    }
    if (kind == QStringLiteral("function")) {
        return QStringLiteral("Shell 函数");
    }
    if (kind == QStringLiteral("builtin")) {
        return QStringLiteral("Shell 内建命令");
    }
    if (kind == QStringLiteral("reserved") || kind == QStringLiteral("keyword")) {
        return QStringLiteral("Shell 关键字");
    }
    if (kind == QStringLiteral("none")) {
        return QStringLiteral("未找到命令");
    }
    return kind;
}

HandBack handBack(const QProcessEnvironment& environment) {
    if (!environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty()) {
        return {QStringLiteral("wl-copy"), QStringLiteral(" | wl-copy")};
    }
    return {QStringLiteral("xclip"), QStringLiteral(" | xclip -selection clipboard")};
}

} // namespace veldmark::ShellRules
