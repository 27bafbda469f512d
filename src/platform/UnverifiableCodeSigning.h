// Code signatures as this system has them: none that can be verified here, so no signing information is ever
// given. Publisher checks then fail and application groups stay empty, and every caller's flow stays intact:
// an uninstaller-like entry is only listed for the user to check by hand.
// Thread rules: stateless; safe on any thread.
#pragma once

#include "engine/uninstall/CodeSigning.h"

namespace veldmark {

class UnverifiableCodeSigning final : public CodeSigning {
public:
    std::optional<QVariantMap> signingInfo(const QString& path, bool validate) const override;
};

} // namespace veldmark
