// The desktop's software centre: the program registered for "appstream://" addresses (GNOME Software, KDE
// Discover), found by the freedesktop association rules from files alone, and started at one application.
// Thread rules: handler() reads files and may run on any thread; open() on the main thread.
#pragma once

#include "engine/development/DevelopmentInventory.h"

#include <QString>
#include <optional>

namespace veldmark {

class SoftwareCentre {
public:
    virtual ~SoftwareCentre() = default;
    // The desktop entry of the program that opens "appstream://" addresses; nullopt when none is registered.
    virtual std::optional<QString> handler() const = 0;
    // Starts `handler` with `address`. Nullopt once it started, else the reason in the desktop's words.
    virtual std::optional<QString> open(const QString& handler, const QString& address) = 0;

    // The running user's.
    static SoftwareCentre& system();
};

// The freedesktop rules: "x-scheme-handler/appstream" in the mimeapps.list files of the configuration and data
// folders (defaults, then added associations, less the removed ones), then in the mimeinfo.cache files of the
// applications folders. The entry starts through GIO, which knows the Exec rules.
class FreedesktopSoftwareCentre final : public SoftwareCentre {
public:
    // The lists and entries each read at most 1 MiB; the caches 4 MiB.
    static constexpr qint64 kListSize = 1'048'576;
    static constexpr qint64 kCacheSize = 4'194'304;

    explicit FreedesktopSoftwareCentre(DevelopmentInventory::Machine machine = DevelopmentInventory::Machine::current());

    std::optional<QString> handler() const override;
    std::optional<QString> open(const QString& handler, const QString& address) override;

private:
    DevelopmentInventory::Machine m_machine;
};

} // namespace veldmark
