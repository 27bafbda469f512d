#include "engine/core/CancellationToken.h"

#include "engine/core/Error.h"

namespace veldmark {

void CancellationToken::throwIfCancelled() const {
    if (isCancelled()) {
        throw Cancelled();
    }
}

const CancellationToken& CancellationToken::none() {
    static const CancellationToken token;
    return token;
}

} // namespace veldmark
