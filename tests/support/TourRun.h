// The screenshot tour's run, shared by scripts/screenshots (which saves each picture) and the app tests' look
// check (which checks each): the fixture home every picture is taken in, and the walk through every stop of
// the main window with the extra pictures of nested and filled sheets. Developer tooling and test support,
// not the program. Thread rules: main thread only.
#pragma once

#include "engine/inventory/FileInventory.h"

#include <QImage>
#include <QList>
#include <QString>
#include <functional>
#include <memory>

class QWidget;

namespace veldmark::tour {

void say(const QString& line);
// Lets posted work, background jobs and their results come through, up to `ms`.
void settle(int ms = 300);
QImage render(QWidget& widget);
// The window with every visible dialog it carries drawn over it where it stands, as the user sees a sheet.
QImage renderWindow(QWidget& window);

// Every fixture the tour reads, written below `root` whose `home` is already HOME and the XDG folders of the
// process: a scanned folder of files of every kind, backups, a project, a shell home, packages, startup
// items.
class Fixture {
public:
    Fixture(const QString& root, const QString& home);
    ~Fixture();
    Fixture(const Fixture&) = delete;
    Fixture& operator=(const Fixture&) = delete;

    bool ok() const { return m_ok; }
    const QList<FileEntry>& files() const;

    struct Places;
    const Places& places() const { return *m_places; }

private:
    std::unique_ptr<Places> m_places;
    bool m_ok = false;
};

// Called once per picture with the window and the picture's name ("window-face-home").
using Shoot = std::function<void(QWidget& window, const QString& name)>;

// Walks every stop of a main window made for the walk, in the current appearance, and calls `shoot` where a
// picture is taken. `wanted` picks stops by name (every stop when empty).
void walk(const Fixture& fixture, const std::function<bool(const QString& stop)>& wanted, const Shoot& shoot);

} // namespace veldmark::tour
