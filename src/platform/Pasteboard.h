// The general clipboard, as the clip store reads it, the clips sheet writes it and the shell sheet hands probes
// through it to a terminal and back.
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
    // A counter that moves on every change of the clipboard, our own writes included; only a difference
    // between two readings means anything.
    virtual quint64 changeCount() const = 0;
};

// QGuiApplication's clipboard. Its change count is the process's: every instance counts the same
// QClipboard::dataChanged signals (on Wayland a change made elsewhere arrives once the window has the focus again).
class SystemPasteboard final : public Pasteboard {
public:
    SystemPasteboard();
    PasteboardContents read() const override;
    bool replaceText(const QString& text) override;
    quint64 changeCount() const override;
};

} // namespace veldmark
