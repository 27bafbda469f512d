// The inventory store's error: one message, which is also what the user sees.
// Thread rules: plain value.
#pragma once

#include "engine/core/Error.h"

namespace veldmark {

class DatabaseError : public Error {
public:
    explicit DatabaseError(QString message) : Error(std::move(message)) {}
};

// Another connection held a lock past the busy time-out; the same statement may succeed a moment later.
class DatabaseBusyError : public DatabaseError {
public:
    using DatabaseError::DatabaseError;
};

} // namespace veldmark
