#include "CancellationToken.h"

#include "Error.h"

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
