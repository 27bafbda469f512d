// The general clipboard, as the clip store reads it and the clips sheet writes it.
// Thread rules: main thread only (QClipboard lives there).
#pragma once

#include "engine/clips/ClipStore.h"

#include <QString>

namespace veldmark {

class Pasteboard {
public:
    virtual ~Pasteboard() = default;
    // The formats and the plain text the clipboard holds now.
    virtual PasteboardContents read() const = 0;
    // Replaces the clipboard's contents with `text` alone, in one step (nothing is cleared first, so a
    // refused write leaves what was there). True when the clipboard then reads back as `text`.
    virtual bool replaceText(const QString& text) = 0;
};

// QGuiApplication's clipboard.
class SystemPasteboard final : public Pasteboard {
public:
    PasteboardContents read() const override;
    bool replaceText(const QString& text) override;
};

} // namespace veldmark
