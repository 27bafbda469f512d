// What the uninstall plan asks of code signatures: the signing information of a bundle, validated or not.
// Thread rules: implementations are stateless and may be called from any thread.
#pragma once

#include <QString>
#include <QVariantMap>
#include <optional>

namespace veldmark {

class CodeSigning {
public:
    // The keys of the signing information that the plan reads.
    static constexpr const char* kTeamIdentifier = "teamid";
    static constexpr const char* kEntitlements = "entitlements-dict";

    virtual ~CodeSigning() = default;
    // The signing information of the bundle at `path`, or nullopt when none can be had. With `validate`, only
    // for a signature that holds under strict validation against the requirement "anchor apple generic".
    // Never throws.
    virtual std::optional<QVariantMap> signingInfo(const QString& path, bool validate) const = 0;
};

} // namespace veldmark
