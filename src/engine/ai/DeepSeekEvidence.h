// Local evidence for the assistant. For now: the one rule that decides which paths never leave the machine.
// Thread rules: pure functions; any thread.
#pragma once

#include "engine/inventory/FileInventory.h"

#include <QString>

namespace veldmark::DeepSeekEvidence {

// Whether a path must never be sent: some component, lower-cased, is hidden, contains "credential",
// "secret", "password", "id_rsa" or "id_ed25519", or has the extension pem, key, p12, pfx or env.
// An empty path is not sensitive.
bool isSensitivePath(const QString& path);
// Whether a file may be handed to the assistant: its relative path is not sensitive.
bool canShare(const FileEntry& entry);

} // namespace veldmark::DeepSeekEvidence
