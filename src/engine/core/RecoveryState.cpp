/*
 * Converts recovery states to their stored texts and back; changing a text in rawValue makes
 * records stored with the old one unreadable.
 */
#include "engine/core/RecoveryState.h"

namespace veldmark {

QString rawValue(RecoveryState state) {
    switch (state) {
    case RecoveryState::ready: return QStringLiteral("可恢复");
    case RecoveryState::restored: return QStringLiteral("原位置已恢复或操作尚未执行");
    case RecoveryState::conflict: return QStringLiteral("当前状态有冲突");
    }
    return {};
}

std::optional<RecoveryState> recoveryStateFromRawValue(const QString& text) {
    // Searching through rawValue keeps both directions in step; a new state must be added to this
    // list too.
    for (RecoveryState state : {RecoveryState::ready, RecoveryState::restored, RecoveryState::conflict}) {
        if (rawValue(state) == text)
            return state;
    }
    return std::nullopt;
}

} // namespace veldmark
