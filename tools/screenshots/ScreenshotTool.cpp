// Developer tooling behind scripts/screenshots: renders the interface kit and the main window offscreen, on a
// fixture folder generated for the run, into PNG files for review. Nothing here ships in the program.
//
// Pictures: kit-components-light.png / -dark.png (every component on one page), kit-controls-light.png /
// -dark.png (every control the kit's style draws, in each of its states), kit-symbols-light.png /
// -dark.png (the symbol table), and the main window in both appearances: one window-<name>-light.png /
// -dark.png per stop of the window's ScreenshotTour (app/shell/ScreenshotTour.h), and the backup sheet once
// more over a fixture backup tool with a restored sample (window-sheet-showsBackup-report-*.png), the
// development sheet's project workbench on a fixture project whose node_modules is set aside, from its summary
// and down to its files (window-sheet-showsDevelopment-project{,-files}-*.png), its Docker usage as this machine has it
// (window-sheet-showsDevelopment-docker-here-*.png) and over a fixture docker tool
// (window-sheet-showsDevelopment-docker-*.png), its background tasks
// (window-sheet-showsDevelopment-background-*.png), the package action sheet over the development sheet after
// its check of a fixture npm package (window-sheet-packageAction-*.png), the uninstall sheet over
// "本机应用管理" for a fixture application installed by hand in the fixture home: planned, its confirmation,
// removed with a leftover ticked, and its outcomes
// (window-sheet-uninstall-{planned,confirmation,removed,outcomes}-*.png) and for a fixture Flatpak with its command
// (window-sheet-uninstall-package{,-command}-*.png), the startup items sheet once more
// in the scope "全部" with an expanded group and the banner of a change
// (window-sheet-showsStartup-all-*.png), over fixture units, autostart entries and a fixture systemctl, and
// the assistant once more with a key and a two-turn conversation
// (window-sheet-showsDeepSeek-conversation-*.png). The key store is one in memory: the run never reaches the
// desktop's keyring.
#include "KitGallery.h"
#include "support/TourRun.h"

#include "app/collections/CollectionDock.h"
#include "app/kit/InventorySearchField.h"
#include "app/shell/Application.h"
#include "app/shell/LauncherController.h"
#include "engine/core/ProcessRunner.h"
#include "support/KitSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

using namespace veldmark;

namespace {

bool save(const QImage& image, const QString& outDir, const QString& name) {
    const QString file = outDir + QLatin1Char('/') + name + QStringLiteral(".png");
    if (!image.save(file)) {
        tour::say(QStringLiteral("screenshots: could not write ") + file);
        return false;
    }
    tour::say(QStringLiteral("wrote ") + file);
    return true;
}

void focusSearchField(QWidget& page) {
    page.activateWindow();
    QApplication::setActiveWindow(&page);
    if (auto* field = page.findChild<InventorySearchField*>(QStringLiteral("focusedSearch"))) {
        if (auto* edit = field->findChild<QLineEdit*>(InventorySearchField::kTextName)) {
            edit->setFocus(Qt::OtherFocusReason);
        }
    }
    tour::settle(50);
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    // Everything the run keeps (settings, the store, the fixture) lives in a folder removed at the end.
    QTemporaryDir root;
    if (!root.isValid()) {
        std::fprintf(stderr, "screenshots: no temporary folder\n");
        return 1;
    }
    const QString home = root.path() + QStringLiteral("/home");
    qputenv("HOME", QFile::encodeName(home));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home + QStringLiteral("/.local/share")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home + QStringLiteral("/.config")));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(home + QStringLiteral("/.cache")));
    QDir().mkpath(home + QStringLiteral("/.local/share"));

    QApplication app(argc, argv);
    prepareApplication(app);
    // The version the program shows, set as main.cpp sets it.
#ifdef VELDMARK_VERSION
    QCoreApplication::setApplicationVersion(QStringLiteral(VELDMARK_VERSION));
#endif
    // Pictures are drawn by the extraction child, which is built in the source tree's folder, not beside us.
    const ProcessRunner::ScopedProgram extract(QStringLiteral("veldmark-extract"),
                                               QStringLiteral(VELDMARK_EXTRACT_PROGRAM));
    // The desktop's usual text: Noto Sans CJK at 10 points, as a Chinese desktop sets it.
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setPointSizeF(10);
    QApplication::setFont(font);

    const QStringList arguments = QCoreApplication::arguments();
    const QString outDir = arguments.size() > 1 ? arguments.at(1) : QStringLiteral("build/screenshots");
    // Further arguments pick pictures by the start of their names: "kit" the kit pages, "sheet-showsShell" the
    // window's stops of that name; with any, the dock is left out.
    const QStringList picked = arguments.mid(2);
    const auto wanted = [&picked](const QString& stop) {
        return picked.isEmpty() || std::any_of(picked.cbegin(), picked.cend(),
                                               [&stop](const QString& start) { return stop.startsWith(start); });
    };
    if (!QDir().mkpath(outDir)) {
        tour::say(QStringLiteral("screenshots: cannot create ") + outDir);
        return 1;
    }

    const tour::Fixture fixture(root.path(), home);
    if (!fixture.ok()) {
        return 1;
    }
    const QList<FileEntry>& files = fixture.files();

    bool ok = true;
    for (const bool dark : {false, true}) {
        if (!wanted(QStringLiteral("kit"))) {
            break;
        }
        test::AppearanceScope appearance(dark);
        const QString suffix = dark ? QStringLiteral("-dark") : QStringLiteral("-light");
        std::unique_ptr<QWidget> components(screenshots::makeComponentsPage(files));
        components->show();
        focusSearchField(*components);
        ok = save(tour::render(*components), outDir, QStringLiteral("kit-components") + suffix) && ok;
        std::unique_ptr<QWidget> controls(screenshots::makeControlsPage());
        controls->show();
        ok = save(tour::render(*controls), outDir, QStringLiteral("kit-controls") + suffix) && ok;
        std::unique_ptr<QWidget> symbols(screenshots::makeSymbolsPage());
        symbols->show();
        ok = save(tour::render(*symbols), outDir, QStringLiteral("kit-symbols") + suffix) && ok;
    }

    for (const bool dark : {false, true}) {
        test::AppearanceScope appearance(dark);
        const QString suffix = dark ? QStringLiteral("-dark") : QStringLiteral("-light");
        if (!picked.isEmpty() && std::all_of(picked.cbegin(), picked.cend(), [](const QString& start) {
                return start.startsWith(QStringLiteral("kit"));
            })) {
            break;
        }
        tour::walk(fixture, wanted, [&](QWidget& window, const QString& name) {
            ok = save(tour::renderWindow(window), outDir, name + suffix) && ok;
        });
        if (!picked.isEmpty()) {
            continue;
        }
        LauncherController launcher;
        // The collection dock expanded, as the foot of the browser's sidebar shows it after a click on its
        // chevron.
        CollectionDock dock(launcher.model(), [](LibraryTab) {});
        dock.setExpanded(true);
        dock.resize(240, dock.sizeHint().height());
        dock.show();
        ok = save(tour::render(dock), outDir, QStringLiteral("collections-dock") + suffix) && ok;
    }
    return ok ? 0 : 1;
}
