#include "engine/navigation/BrowserNavigation.h"

#include "engine/core/Error.h"

namespace veldmark {

const QList<FileSearchScope>& FileSearchScopes::allCases() {
    static const QList<FileSearchScope> cases{FileSearchScope::loaded, FileSearchScope::folder};
    return cases;
}

QString FileSearchScopes::rawValue(FileSearchScope scope) {
    switch (scope) {
    case FileSearchScope::loaded:
        return QStringLiteral("全部已加载");
    case FileSearchScope::folder:
        return QStringLiteral("当前文件夹");
    }
    return {};
}

std::optional<FileSearchScope> FileSearchScopes::fromRawValue(const QString& text) {
    for (FileSearchScope scope : allCases()) {
        if (rawValue(scope) == text) {
            return scope;
        }
    }
    return std::nullopt;
}

QJsonValue FileSearchScopes::toJson(FileSearchScope scope) {
    return rawValue(scope);
}

FileSearchScope FileSearchScopes::fromJson(const QJsonValue& value) {
    if (!value.isString()) {
        throw DecodingError(QStringLiteral("FileSearchScope: expected a string"));
    }
    const std::optional<FileSearchScope> scope = fromRawValue(value.toString());
    if (!scope) {
        throw DecodingError(QStringLiteral("Cannot initialize FileSearchScope from invalid String value %1")
                                .arg(value.toString()));
    }
    return *scope;
}

std::optional<BrowserLocation> BrowserHistory::navigate(const BrowserLocation& current, bool forward) {
    QList<BrowserLocation>& from = forward ? future : past;
    QList<BrowserLocation>& to = forward ? past : future;
    if (from.isEmpty()) {
        return std::nullopt;
    }
    BrowserLocation target = from.takeLast();
    to.append(current);
    return target;
}

BrowserScrollRequest BrowserScrollRequest::make(const QString& anchor) {
    return BrowserScrollRequest{anchor, QUuid::createUuid()};
}

void BrowserRowPositions::reduce(const BrowserRowPositions& next) {
    for (auto it = next.value.cbegin(); it != next.value.cend(); ++it) {
        auto existing = value.find(it.key());
        if (existing == value.end()) {
            value.insert(it.key(), it.value());
        } else if (it.value() < *existing) {
            *existing = it.value();
        }
    }
}

} // namespace veldmark
