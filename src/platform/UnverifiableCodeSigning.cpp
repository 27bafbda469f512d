#include "platform/UnverifiableCodeSigning.h"

namespace veldmark {

std::optional<QVariantMap> UnverifiableCodeSigning::signingInfo(const QString&, bool) const {
    return std::nullopt;
}

} // namespace veldmark
