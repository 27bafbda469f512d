// The errors of the model's collection operations; the message is the text the user sees.
// Thread rules: plain values.
#pragma once

#include "engine/core/Error.h"

#include <QString>

namespace veldmark {

class CollectionCreationError : public Error {
public:
    enum class Kind { emptyName, duplicateName };
    explicit CollectionCreationError(Kind kind);
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

class ClassificationSaveError : public Error {
public:
    enum class Kind { fileChanged, directoryUnavailable };
    // `path`: the relative path of the changed file (fileChanged only).
    explicit ClassificationSaveError(Kind kind, const QString& path = {});
    Kind kind() const { return m_kind; }
    const QString& path() const { return m_path; }

private:
    Kind m_kind;
    QString m_path;
};

} // namespace veldmark
