#include "support/TourRun.h"

#include "app/assistant/DeepSeekView.h"
#include "app/browser/SheetParts.h"
#include "app/collections/CollectionDock.h"
#include "app/development/DevelopmentView.h"
#include "app/development/DockerStorageView.h"
#include "app/development/PackageActionView.h"
#include "app/history/BackupView.h"
#include "app/kit/InventorySearchField.h"
#include "app/kit/KitButton.h"
#include "app/launcher/GlobalSearchView.h"
#include "app/launcher/LumaroStatusItem.h"
#include "app/launcher/SearchPanel.h"
#include "app/model/InventoryModel.h"
#include "app/model/ModelClock.h"
#include "app/shell/Application.h"
#include "app/shell/LauncherController.h"
#include "app/shell/MainWindow.h"
#include "app/shell/ScreenshotTour.h"
#include "app/shellenv/ShellView.h"
#include "app/startup/BackgroundView.h"
#include "app/startup/StartupList.h"
#include "app/startup/StartupView.h"
#include "app/uninstall/ApplicationUninstallView.h"
#include "engine/archive/ArchiveJournal.h"
#include "engine/copies/ArchiveCopy.h"
#include "engine/core/Error.h"
#include "engine/core/FileSystem.h"
#include "engine/core/ProcessRunner.h"
#include "engine/history/OperationJournal.h"
#include "engine/store/InventoryStore.h"
#include "engine/workspace/DependencyStaging.h"
#include "platform/FolderBookmark.h"
#include "platform/SoftwareCentre.h"
#include "support/DockerFixtures.h"
#include "support/FakeRunningApplications.h"
#include "support/FakeSecretStore.h"
#include "support/KitSupport.h"
#include "support/MonitorScript.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QBuffer>
#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QLineEdit>
#include <QLinearGradient>
#include <QMessageBox>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QThreadPool>
#include <QTimer>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <unistd.h>

using namespace veldmark;

namespace veldmark::tour {

struct BackupFixture {
    QString tool;
    QString latest;
    QString sample;
    QString restoreFolder;
};

} // namespace veldmark::tour

namespace {

using veldmark::tour::BackupFixture;

void say(const QString& line) {
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
}

// Lets posted work, background jobs and their results come through, up to `ms`.
void settle(int ms = 300) {
    QElapsedTimer clock;
    clock.start();
    do {
        QThreadPool::globalInstance()->waitForDone(50);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    } while (clock.elapsed() < ms);
}

// A one-page PDF that readers open, so thumbnails and previews have something real to show.
QByteArray smallPdf() {
    const QByteArray stream = "BT /F1 24 Tf 72 720 Td (Lumaro) Tj ET";
    QList<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
        "/Resources << /Font << /F1 5 0 R >> >> >>",
        "<< /Length " + QByteArray::number(stream.size()) + " >>\nstream\n" + stream + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (int i = 0; i < objects.size(); ++i) {
        offsets.append(pdf.size());
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects.at(i) + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const qsizetype offset : offsets) {
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    }
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

QByteArray picture(const char* format, QColor from, QColor to) {
    QImage image(320, 200, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 320, 200);
    gradient.setColorAt(0, from);
    gradient.setColorAt(1, to);
    painter.fillRect(image.rect(), gradient);
    painter.setBrush(QColor(255, 255, 255, 160));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPointF(230, 70), 36, 36);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

bool write(const QString& path, const QByteArray& data, const QDateTime& modified) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(data) != data.size()) {
        return false;
    }
    // The date after the data: a buffered write flushed at close would stamp the file with the present.
    return file.flush() && file.setFileTime(modified, QFileDevice::FileModificationTime);
}

// Files of every kind the kit tells apart, with sizes and dates spread over several days.
bool makeFixtureFolder(const QString& folder) {
    const QDateTime now = QDateTime::currentDateTime();
    struct File {
        const char* name;
        QByteArray data;
        int daysAgo;
    };
    const QList<File> files = {
        {"2024 年度报告.pdf", smallPdf(), 0},
        {"会议纪要.docx", QByteArray(18'000, 'd'), 0},
        {"README.md", "# Lumaro\n\n样例文件夹。\n", 1},
        {"待办.txt", "整理下载目录\n", 1},
        {"预算.xlsx", QByteArray(42'000, 'x'), 2},
        {"销售数据.csv", "月份,金额\n1,100\n2,120\n", 2},
        {"发布会.pptx", QByteArray(2'400'000, 'p'), 3},
        {"海边.png", picture("PNG", QColor(30, 120, 200), QColor(240, 200, 120)), 3},
        {"截图.jpg", picture("JPG", QColor(90, 40, 140), QColor(20, 170, 150)), 4},
        {"演示视频.mp4", QByteArray(12'500'000, 'v'), 5},
        {"录音.m4a", QByteArray(3'100'000, 'a'), 6},
        {"备份.tar.gz", QByteArray(8'800'000, 'z'), 8},
        {"项目.zip", QByteArray(640'000, 'z'), 9},
        {"main.cpp", "int main() { return 0; }\n", 10},
        {"build.py", "print('lumaro')\n", 12},
        {"config.json", "{\"layout\": \"列表\"}\n", 14},
        {"settings.yaml", "theme: breeze\n", 20},
        {"inventory.sqlite", QByteArray(98'304, '\0'), 30},
        {"LICENSE", "MIT\n", 45},
        {"使用说明.markdown", "说明\n", 60},
        {"资料/草稿.txt", "草稿\n", 2},
        // Two versions of one document, for the text comparison (first in the folder's order).
        {"2024 年度报告 初稿.txt",
         "一、年度概况\n全年营业收入 1.2 亿元\n新增用户 8 "
         "万\n二、重点项目\n完成清单检索改版\n三、下一年计划\n扩大华东市场\n",
         3},
        {"2024 年度报告 修订稿.txt",
         "一、年度概况\n全年营业收入 1.35 亿元\n新增用户 8 "
         "万\n二、重点项目\n完成清单检索改版\n上线正文对比\n三、下一年计划\n扩大华东与华南市场\n",
         1},
        // Copies for the duplicate check.
        {"会议纪要 副本.docx", QByteArray(18'000, 'd'), 1},
        {"海边 (1).png", picture("PNG", QColor(30, 120, 200), QColor(240, 200, 120)), 2},
    };
    for (const File& file : files) {
        if (!write(folder + QLatin1Char('/') + QString::fromUtf8(file.name), file.data,
                   now.addDays(-file.daysAgo))) {
            return false;
        }
    }
    // A folder the scan cannot read, for the list of unreadable items.
    const QString locked = folder + QStringLiteral("/受限目录");
    return QDir().mkpath(locked) && write(locked + QStringLiteral("/私人.txt"), "私人\n", now) &&
           QFile::setPermissions(locked, QFileDevice::Permissions());
}

// Root reads a folder without permissions: record what the scan reports to everyone else.
void noteLockedFolder(InventoryModel& model, const QString& folder) {
    if (::geteuid() != 0 || model.sources().isEmpty() || !model.store()) {
        return;
    }
    InventorySource source = model.sources().first();
    if (!source.snapshot || !source.snapshot->issues.isEmpty()) {
        return;
    }
    source.snapshot->issues.append(
        ScanIssue{folder + QStringLiteral("/受限目录"), SystemError::describe(EACCES)});
    try {
        model.store()->save(source);
    } catch (const std::exception& error) {
        say(QStringLiteral("screenshots: no unreadable item: ") + QString::fromUtf8(error.what()));
    }
}

void waitForScan(InventoryModel& model) {
    QElapsedTimer clock;
    clock.start();
    settle(50);
    while ((model.isScanning() || model.indexingDocuments()) && clock.elapsed() < 30000) {
        settle(50);
    }
    settle(100);
}

// Two rescans after changes to the folder, so that the change history has two windows to show.
void recordChanges(InventoryModel& model, const QString& folder) {
    const std::optional<QUuid> id = model.sourceID();
    if (!id) {
        return;
    }
    const QDateTime now = QDateTime::currentDateTime();
    write(folder + QStringLiteral("/新建文稿.txt"), "新的想法\n", now);
    write(folder + QStringLiteral("/待办.txt"), "整理下载目录\n备份照片\n", now);
    model.startScan(*id);
    waitForScan(model);
    QFile::rename(folder + QStringLiteral("/LICENSE"), folder + QStringLiteral("/LICENSE.txt"));
    QFile::remove(folder + QStringLiteral("/settings.yaml"));
    model.startScan(*id);
    waitForScan(model);
}

// A named collection, a hand-made and a smart collection over the fixture, so the collections window has
// tiles.
void seedCollections(InventoryModel& model) {
    if (model.sources().isEmpty() || !model.sources().first().snapshot) {
        return;
    }
    const InventorySource& source = model.sources().first();
    QStringList documents;
    QSet<LibraryReference> pictures;
    for (const FileEntry& entry : source.snapshot->entries()) {
        const QString extension = entry.relativePath.section(QLatin1Char('.'), -1).toLower();
        if (extension == QStringLiteral("png") || extension == QStringLiteral("jpg")) {
            pictures.insert(LibraryReference{source.id, entry.relativePath});
        } else if (documents.size() < 4) {
            documents.append(entry.relativePath);
        }
    }
    try {
        model.createEmptyCollection(QStringLiteral("项目资料"), source.id);
        model.addToCollection(documents, QStringLiteral("项目资料"));
        LibraryAlbum recent = LibraryAlbum::make(QStringLiteral("近期文档"), {},
                                                 LibraryRule::parse(QStringLiteral("近30天的文档")));
        recent.favorite = true;
        model.saveAlbums({LibraryAlbum::make(QStringLiteral("精选图片"), pictures), recent});
    } catch (const std::exception& error) {
        say(QStringLiteral("screenshots: no collections: ") + QString::fromUtf8(error.what()));
    }
}

// Copy records in every state, so the sheet "跨目录归档" has cards: two proven copies, one with its source
// set aside, and one still waiting for its proof.
void seedCopies(const QString& folder, const QString& destination) {
    const QString records = ArchiveCopy::standardFolder();
    try {
        QDir().mkpath(destination);
        for (const char* name : {"2024 年度报告.pdf", "会议纪要.docx", "使用说明.markdown"}) {
            ArchiveCopy record(folder + QLatin1Char('/') + QString::fromUtf8(name), destination);
            record.copy(records);
            if (QByteArray(name) == "使用说明.markdown") {
                record.stageSource(records);
            }
        }
        ArchiveCopy pending(folder + QStringLiteral("/待办.txt"), destination);
        pending.save(records);
    } catch (const std::exception& error) {
        say(QStringLiteral("screenshots: no copy records: ") + QString::fromUtf8(error.what()));
    }
}

// The other two kinds of the sheet "操作历史与恢复": an archive batch that was undone, and a journalled shell
// edit of a start-up file in a fixture home beside the folder (never the user's own).
void seedHistory(const QString& folder) {
    try {
        ArchiveBatch batch{
            QUuid::createUuid(), FileSystem::realPath(folder), Date::now().addingSeconds(-3600), {}};
        for (const char* name : {"会议纪要.docx", "新建文稿.txt", "待办.txt"}) {
            ArchiveBatch::Item item;
            item.source = QString::fromUtf8(name);
            item.destination = QStringLiteral("归档/") + item.source;
            item.state = ArchiveBatch::State::reverted;
            batch.items.append(item);
        }
        ArchiveJournal::archive().persist(batch);
        const QString home = QFileInfo(folder).absolutePath() + QStringLiteral("/shell-home");
        QDir().mkpath(home);
        FileSystem::writeAtomically(home + QStringLiteral("/.zshrc"), "export PATH=\"$HOME/bin:$PATH\"\n");
        const ManagedVariableEdit edit =
            ManagedVariableEdit::plan(home, QStringLiteral("EDITOR"), QStringLiteral("vim"),
                                      ShellDiagnostics::Shell::zsh, std::nullopt, false);
        OperationJournal::standard().remember(edit);
        edit.apply();
    } catch (const std::exception& error) {
        say(QStringLiteral("screenshots: no history records: ") + QString::fromUtf8(error.what()));
    }
}

// Adds the fixture folder to the store in the (temporary) data folder and scans it, as a user would have.
QList<FileEntry> scanFixture(const QString& folder) {
    InventoryModel model(std::make_shared<LinuxFolderLocator>());
    model.load();
    if (!model.store()) {
        say(QStringLiteral("screenshots: the store did not open: ") +
            model.storageError().value_or(QString()));
        return {};
    }
    model.add(folder);
    waitForScan(model);
    // Document text indexed, as for a folder whose documents the user searches and compares.
    if (const std::optional<QUuid> id = model.sourceID()) {
        model.setDocumentSearch(true, *id);
        waitForScan(model);
    }
    recordChanges(model, folder);
    seedCollections(model);
    noteLockedFolder(model, folder);
    seedCopies(folder, QFileInfo(folder).absolutePath() + QStringLiteral("/归档副本"));
    seedHistory(folder);
    QList<FileEntry> entries;
    for (const InventorySource& source : model.sources()) {
        if (source.snapshot) {
            entries += source.snapshot->entries().toList();
        }
    }
    std::sort(entries.begin(), entries.end(),
              [](const FileEntry& a, const FileEntry& b) { return a.relativePath < b.relativePath; });
    return entries;
}

QImage render(QWidget& widget) {
    settle(100);
    return widget.grab().toImage();
}

// The window with every visible dialog it carries drawn over it where it stands, as the user sees a sheet.
QImage renderWindow(QWidget& window) {
    QImage picture = render(window);
    QPainter painter(&picture);
    // A floating panel (a frameless tool window) is drawn where it stands on the screen.
    for (QWidget* floating : QApplication::topLevelWidgets()) {
        if (floating->isVisible() && floating != &window && floating->windowFlags().testFlag(Qt::Tool) &&
            floating->windowFlags().testFlag(Qt::FramelessWindowHint)) {
            painter.drawImage(floating->geometry().topLeft() - window.geometry().topLeft(),
                              floating->grab().toImage());
        }
    }
    // A sheet hangs from the top of the window, centred; a dialog over a sheet stands centred over the sheet,
    // as the desktop places a window-modal dialog. Each draws its own edge.
    QList<QWidget*> parents{&window};
    QHash<QWidget*, QPoint> drawnAt; // where each sheet stands in the picture
    drawnAt.insert(&window, QPoint(0, 0));
    for (int depth = 0; depth < parents.size() && depth < 3; ++depth) {
        QWidget* parent = parents.at(depth);
        for (QWidget* candidate : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QDialog*>(candidate);
            if (!dialog || !dialog->isVisible() || dialog->parentWidget() != parent) {
                continue;
            }
            const QImage sheet = dialog->grab().toImage();
            const QRect under(drawnAt.value(parent), parent->size());
            const QPoint at = depth == 0
                                  ? QPoint((picture.width() - sheet.width()) / 2, 28)
                                  : QPoint(under.center().x() - sheet.width() / 2,
                                           std::max(under.top(), under.center().y() - sheet.height() / 2));
            painter.drawImage(at, sheet);
            drawnAt.insert(dialog, at);
            parents.append(dialog);
        }
    }
    // Popovers and menus open over the window, where they stand.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->windowType() != Qt::Popup || !top->isVisible()) {
            continue;
        }
        // A popover of a sheet hangs where it stands against the sheet as the picture shows it.
        QWidget* owner = top->parentWidget() ? top->parentWidget()->window() : nullptr;
        const QPoint at =
            drawnAt.contains(owner)
                ? top->mapToGlobal(QPoint(0, 0)) - owner->mapToGlobal(QPoint(0, 0)) + drawnAt.value(owner)
                : top->mapToGlobal(QPoint(0, 0)) - window.mapToGlobal(QPoint(0, 0));
        painter.drawImage(at, top->grab().toImage());
    }
    return picture;
}

// The system monitor's pause for the pictures: the first two pauses after each reset end at once, so a sheet
// shows three passes of readings; later ones never end, so the picture holds still.
class PicturePasses final : public ModelClock {
public:
    Date now() const override { return Date::now(); }
    void after(double, QObject* context, std::function<void()> fire) override {
        if (m_quick > 0) {
            --m_quick;
            QTimer::singleShot(0, context, std::move(fire));
        }
    }
    void reset() { m_quick = 2; }

private:
    int m_quick = 2;
};

// Readings and running applications for the monitor's pictures, this program among them: the monitor sheet,
// its hardware details, the home's pulse card and the tray popover all read the same machine.
struct MonitorFixture {
    MonitorSources sources;
    SystemPulseReadings::Readers pulse;
};

MonitorFixture monitorFixture(const std::shared_ptr<PicturePasses>& clock) {
    auto script = std::make_shared<test::MonitorScript>();
    script->setProcessor(9, 4, 37);
    script->setNetwork(18'400, 126'000);
    script->setMemory(MemoryUsage{16ull << 30, 9ull << 30, 612ull << 20});
    script->setDisk(SystemDiskUsage{494'384'795'648, 201'863'462'912});
    script->setSensors(HardwareSensors{52.3, QList<double>{1320, 1874}});
    using Policy = RunningApplication::ActivationPolicy;
    const qint32 self = qint32(QCoreApplication::applicationPid());
    struct Row {
        qint32 pid;
        const char* name;
        const char* icon;
        Policy policy;
        quint64 megabytes; // 0: unreadable
    };
    const Row rows[] = {
        {4101, "Firefox", "internet-web-browser", Policy::regular, 1843},
        {4102, "Visual Studio Code", "accessories-text-editor", Policy::regular, 1126},
        {self, "Lumaro", "", Policy::regular, 214},
        {4104, "终端", "utilities-terminal", Policy::regular, 96},
        {4105, "文件", "system-file-manager", Policy::regular, 158},
        {4106, "Syncthing 托盘", "", Policy::accessory, 41},
        {4107, "邮件", "internet-mail", Policy::regular, 0},
    };
    QList<RunningApplication> applications;
    QHash<qint32, quint64> footprints;
    for (const Row& row : rows) {
        RunningApplication application =
            test::FakeRunningApplications::application(row.pid, QString::fromUtf8(row.name), row.policy);
        application.icon = QString::fromLatin1(row.icon);
        applications.append(application);
        if (row.megabytes > 0) {
            footprints.insert(row.pid, row.megabytes << 20);
        }
    }
    script->setFootprints(footprints);
    auto running = std::make_shared<test::FakeRunningApplications>();
    running->setApplications(applications);
    const MonitorPass::Readers readers = script->readers();
    MonitorSources sources{readers, running, clock, [] { return qint64(16) << 30; }};
    return {sources, SystemPulseReadings::Readers{readers.processor, readers.memory, readers.disk}};
}

// The window's stops, when it lists them.
ScreenshotTour* tourOf(QWidget* window) {
    return dynamic_cast<ScreenshotTour*>(window);
}

// The backup sheet on screen (a dismissed one may linger until it is deleted).
// A global npm package below the fixture home whose bin/npm is a script that is never run: the package action
// sheet's picture after its check, with the command it would run.
std::optional<InstalledTool> makePackageFixture(const QString& home) {
    const QString prefix = home + QStringLiteral("/.npm-global");
    const QString package = prefix + QStringLiteral("/lib/node_modules/typescript");
    const QString npm = prefix + QStringLiteral("/bin/npm");
    if (!QDir().mkpath(package) || !QDir().mkpath(prefix + QStringLiteral("/bin"))) {
        return std::nullopt;
    }
    QFile manifest(package + QStringLiteral("/package.json"));
    QFile script(npm);
    if (!manifest.open(QIODevice::WriteOnly) ||
        manifest.write(R"({"name":"typescript","version":"5.4.5"})") < 0 ||
        !script.open(QIODevice::WriteOnly) || script.write("#!/bin/sh\nexit 0\n") < 0) {
        return std::nullopt;
    }
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    InstalledTool tool;
    tool.name = QStringLiteral("typescript · tsc, tsserver");
    tool.kind = InstalledTool::Kind::npm;
    tool.location = package;
    tool.version = QStringLiteral("5.4.5");
    tool.origin = QStringLiteral("npm 全局目录");
    tool.evidence = package + QStringLiteral("/package.json");
    tool.packageName = QStringLiteral("typescript");
    tool.packagePrefix = prefix;
    return tool;
}

// An application installed by hand below the fixture home: its desktop entry and the folder of the program it
// starts, its data in the usual three places
// and an autostart entry that is only listed for review. Written again before each use: the first appearance
// moves the entry and some data to the fixture home's 回收站.
std::optional<InstalledTool> makeUninstallFixture(const QString& home) {
    const QString id = QStringLiteral("org.example.Notes");
    const QString entries = home + QStringLiteral("/.local/share/applications");
    const QList<std::pair<QString, QByteArray>> files = {
        {entries + QLatin1Char('/') + id + QStringLiteral(".desktop"),
         (QStringLiteral("[Desktop Entry]\nType=Application\nName=Notes\nName[zh_CN]=随手笔记\nExec=\"") +
          home + QStringLiteral("/Applications/Notes/notes\" %U\n"))
             .toUtf8()},
        {home + QStringLiteral("/Applications/Notes/notes"), "#!/bin/sh\n"},
        {home + QStringLiteral("/Applications/Notes/resources/notes.pak"), QByteArray(2048, 'p')},
        {home + QStringLiteral("/.config/") + id + QStringLiteral("/settings.ini"), "theme=dark\n"},
        {home + QStringLiteral("/.cache/") + id + QStringLiteral("/thumbnails.db"), QByteArray(4096, 'x')},
        {home + QStringLiteral("/.local/share/") + id + QStringLiteral("/notes.sqlite"),
         QByteArray(8192, 'n')},
        {home + QStringLiteral("/.config/autostart/") + id + QStringLiteral(".desktop"),
         "[Desktop Entry]\nType=Application\nName=Notes\nExec=/usr/bin/false --tray\n"},
    };
    for (const auto& [path, data] : files) {
        if (!write(path, data, QDateTime::currentDateTime())) {
            return std::nullopt;
        }
    }
    // What the first appearance moved leaves the fixture's 回收站, so both pictures show the same names.
    for (const QString& folder : {QStringLiteral("files"), QStringLiteral("info")}) {
        QDir trash(home + QStringLiteral("/.local/share/Trash/") + folder);
        for (const QFileInfo& moved : trash.entryInfoList({id + QLatin1Char('*'), QStringLiteral("Notes*")},
                                                          QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
            moved.isDir() ? QDir(moved.filePath()).removeRecursively() : QFile::remove(moved.filePath());
        }
    }
    DevelopmentInventory::Roots roots;
    roots.applicationRoots = {entries};
    for (const InstalledTool& tool : DevelopmentInventory::scan(roots).tools) {
        if (FileSystem::lowerExtension(tool.location) == QStringLiteral("desktop") &&
            QFileInfo(tool.location).completeBaseName() == id) {
            return tool;
        }
    }
    return std::nullopt;
}

// The search panel's catalogue: tools of every kind as an inventory would list them (nothing of this
// machine's) and the shell declarations of the fixture home, read as the panel reads them, its unreadable
// .zlogin a problem.
LauncherController::CatalogueSource
catalogueFixture(const QString& home, const std::optional<DevelopmentInventory::Machine>& shell) {
    const auto tool = [](const char* name, InstalledTool::Kind kind, const QString& location,
                         std::optional<QString> version) {
        InstalledTool made;
        made.name = QString::fromUtf8(name);
        made.kind = kind;
        made.location = location;
        made.version = std::move(version);
        return made;
    };
    using Kind = InstalledTool::Kind;
    DevelopmentInventory inventory;
    inventory.tools = {
        tool("Git", Kind::runtime, QStringLiteral("/usr/bin/git"), QStringLiteral("2.43.0")),
        tool("GitHub Desktop", Kind::application,
             QStringLiteral("/usr/share/applications/github-desktop.desktop"), QStringLiteral("3.3.6")),
        tool("git-filter-repo", Kind::pipx, home + QStringLiteral("/.local/share/pipx/venvs/git-filter-repo"),
             QStringLiteral("2.38.0")),
        tool("git-open", Kind::npm, home + QStringLiteral("/.npm-global/lib/node_modules/git-open"),
             std::nullopt),
        tool("gitui", Kind::homebrew, QStringLiteral("/home/linuxbrew/.linuxbrew/Cellar/gitui/0.26.3"),
             QStringLiteral("0.26.3")),
    };
    LauncherController::CatalogueSource source;
    source.scanTools = [inventory](const CancellationToken&) { return inventory; };
    source.readShell = [shell](const CancellationToken& token) {
        return shell ? GlobalSearch::shell(shell->home, shell->environment, token) : GlobalSearch::Results{};
    };
    return source;
}

// Waits for the search panel's catalogue, when a panel is open.
void settlePanel(LauncherController& launcher) {
    QElapsedTimer clock;
    clock.start();
    while (launcher.panel() && launcher.panel()->view()->scanning() && clock.elapsed() < 20000) {
        settle(50);
    }
}

BackupView* shownBackup(QWidget& window) {
    for (BackupView* sheet : window.findChildren<BackupView*>()) {
        if (sheet->isVisible()) {
            return sheet;
        }
    }
    return nullptr;
}

// A finished conversation of two turns over the fixture's files, as the assistant shows one.
QList<DeepSeekClient::Turn> cannedConversation(const QList<FileEntry>& files) {
    const auto item = [](qint64 id, const QString& text, std::optional<FileEntry> file = std::nullopt) {
        DeepSeekEvidence evidence;
        evidence.id = id;
        evidence.text = text;
        evidence.file = std::move(file);
        return evidence;
    };
    QList<DeepSeekEvidence> first{item(1, QStringLiteral("已加载 4 层目录，共 %1 个文件").arg(files.size()))};
    QList<DeepSeekEvidence> second;
    for (int at = 0; at < std::min<qsizetype>(2, files.size()); ++at) {
        first.append(item(2 + at, files.at(at).relativePath, files.at(at)));
    }
    if (files.size() > 2) {
        second.append(item(4, files.at(2).relativePath, files.at(2)));
    }
    return {
        {QStringLiteral("哪几个目录占用最多？把最大文件列出来。"), first,
         QStringLiteral("按已扫描的证据 [1]，占用最多的是**图片**目录。最大的两个文件是 [2] 和 [3]：\n"
                        "1. 两者都是原始素材，可先确认是否已有备份；\n2. 用 `du -sh` 复核实际占用。")},
        {QStringLiteral("这些大文件可以安全清理吗？"), second,
         QStringLiteral(
             "可以先处理 [4]，它看起来是*导出副本*。删除前请在文件管理器中确认，移到回收站后仍可恢复。")},
    };
}

// Waits while the backup sheet asks its tool or restores, so its picture shows the outcome.
void settleBackup(QWidget& window) {
    QElapsedTimer clock;
    clock.start();
    for (BackupView* sheet = shownBackup(window); sheet && sheet->working() && clock.elapsed() < 20000;) {
        settle(50);
    }
}

// A backup tool that reports two destinations and a latest backup folder holding one document, so the backup
// sheet can be shown with a report and a restored sample beside the machine's own answer.

// A zsh user's start-up files in the fixture home and a system root of their own, so the shell sheet shows
// variables, aliases, PATH evidence and one file it cannot read, never the machine's own /etc.
std::optional<DevelopmentInventory::Machine> makeShellFixture(const QString& root, const QString& home) {
    const QString system = root + QStringLiteral("/system");
    const QList<std::pair<QString, QByteArray>> files{
        {home + QStringLiteral("/.zshenv"), "export LANG=zh_CN.UTF-8\nexport EDITOR=nano\n"},
        {home + QStringLiteral("/.zprofile"),
         "export PATH=\"$HOME/.local/bin:$PATH\"\neval \"$(brew shellenv)\"\n"},
        {home + QStringLiteral("/.zshrc"),
         "export PAGER=less\nexport GITHUB_TOKEN=ghp_example\nexport MANPATH=/usr/share/man\n"
         "alias ll='ls -lah'\nalias gs='git status'\nalias gitlog='git log --oneline --graph'\n"
         "alias dc='docker compose'\npath+=(/opt/tools/bin)\n"},
        {system + QStringLiteral("/etc/zsh/zshenv"), "export PATH=/usr/local/bin:/usr/bin:/bin\n"},
    };
    for (const auto& [path, bytes] : files) {
        QFile file(path);
        if (!QDir().mkpath(QFileInfo(path).path()) || !file.open(QIODevice::WriteOnly) ||
            file.write(bytes) != bytes.size()) {
            return std::nullopt;
        }
    }
    // A folder where a start-up file belongs: the one file the sheet cannot read.
    QDir().mkpath(home + QStringLiteral("/.zlogin"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("SHELL"), QStringLiteral("/usr/bin/zsh"));
    environment.remove(QStringLiteral("ZDOTDIR"));
    return DevelopmentInventory::Machine{home, system, environment};
}

std::optional<BackupFixture> makeBackupFixture(const QString& root, const QString& home) {
    BackupFixture fixture;
    fixture.latest = home + QStringLiteral("/备份盘/2026-12-20-093000.backup");
    fixture.sample = fixture.latest + QStringLiteral("/文稿/季度报告.txt");
    fixture.restoreFolder = home + QStringLiteral("/恢复验证");
    fixture.tool = root + QStringLiteral("/backup-tool/tmutil");
    const QByteArray listing = "<plist><dict><key>Destinations</key><array>"
                               "<dict><key>Name</key><string>备份盘</string></dict>"
                               "<dict><key>Name</key><string>NAS 备份</string></dict></array></dict></plist>";
    const QByteArray script = "#!/bin/sh\ncase \"$1\" in\n  destinationinfo) printf '%s\\n' '" + listing +
                              "' ;;\n  latestbackup) printf '%s\\n' '" + QFile::encodeName(fixture.latest) +
                              "' ;;\nesac\n";
    QFile report(fixture.sample);
    QFile tool(fixture.tool);
    if (!QDir().mkpath(QFileInfo(fixture.sample).path()) || !QDir().mkpath(fixture.restoreFolder) ||
        !QDir().mkpath(QFileInfo(fixture.tool).path()) || !report.open(QIODevice::WriteOnly) ||
        report.write("第四季度报告\n") < 0 || !tool.open(QIODevice::WriteOnly) ||
        tool.write(script) != script.size()) {
        return std::nullopt;
    }
    tool.close();
    tool.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return fixture;
}

// A user's startup items for the startup sheet and the background section: units and autostart entries of the
// user, of the machine and of the system below a fixture root, two applications that own some of them, and a
// systemctl that answers from a state file and switches in it.
std::optional<StartupPlaces> makeStartupFixture(const QString& root, const QString& home) {
    const QString system = root + QStringLiteral("/startup-root");
    const QString tools = root + QStringLiteral("/startup-tools");
    const auto unit = [](const QByteArray& exec) {
        return "[Unit]\nDescription=x\n\n[Service]\nExecStart=" + exec +
               "\n\n[Install]\nWantedBy=default.target\n";
    };
    const auto entry = [](const QByteArray& name, const QByteArray& exec) {
        return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + exec + "\n";
    };
    const QList<std::pair<QString, QByteArray>> files{
        {home + QStringLiteral("/.config/systemd/user/syncthing.service"),
         unit("/usr/bin/syncthing serve --no-browser")},
        {home + QStringLiteral("/.config/systemd/user/syncthing-resume.service"),
         unit("/usr/bin/syncthing resume")},
        {home + QStringLiteral("/.config/systemd/user/backup-notes.service"),
         unit("/home/user/bin/backup-notes.sh")},
        {home + QStringLiteral("/.config/systemd/user/backup-notes.timer"), "[Timer]\nOnCalendar=daily\n"},
        {home + QStringLiteral("/.config/autostart/syncthing-tray.desktop"),
         entry("Syncthing Tray", "/usr/bin/syncthing --tray")},
        {home + QStringLiteral("/.config/autostart/redshift.desktop"),
         entry("Redshift", "/usr/bin/redshift-gtk")},
        {system + QStringLiteral("/usr/lib/systemd/user/pipewire.service"), unit("/usr/bin/pipewire")},
        {system + QStringLiteral("/usr/lib/systemd/user/wireplumber.service"), unit("/usr/bin/wireplumber")},
        {system + QStringLiteral("/etc/xdg/autostart/fcitx5.desktop"), entry("Fcitx 5", "/usr/bin/fcitx5")},
        {system + QStringLiteral("/usr/share/applications/syncthing-ui.desktop"),
         "[Desktop Entry]\nType=Application\nName=Syncthing\nExec=/usr/bin/syncthing "
         "-browser-only\nIcon=folder-sync\n"},
        {system + QStringLiteral("/usr/share/applications/org.fcitx.Fcitx5.desktop"),
         "[Desktop Entry]\nType=Application\nName=Fcitx 5\nName[zh_CN]=Fcitx 5 "
         "输入法\nExec=/usr/bin/fcitx5\nIcon=fcitx\n"},
        {tools + QStringLiteral("/state"),
         "syncthing.service enabled enabled\nsyncthing-resume.service disabled enabled\n"
         "backup-notes.service static -\nbackup-notes.timer enabled enabled\n"
         "pipewire.service enabled enabled\nwireplumber.service enabled enabled\n"},
        {tools + QStringLiteral("/show"), "Id=syncthing.service\nLoadState=loaded\nMainPID=2417\n\n"
                                          "Id=pipewire.service\nLoadState=loaded\nMainPID=0\n"},
        {tools + QStringLiteral("/systemctl"),
         "#!/bin/sh\nhere=$(dirname \"$0\")\ncase \"$3\" in\n"
         "  show) cat \"$here/show\"; exit 0 ;;\n"
         "  list-unit-files) cat \"$here/state\"; exit 0 ;;\nesac\n"
         "word=disabled; [ \"$2\" = enable ] && word=enabled\n"
         "grep -v \"^$4 \" \"$here/state\" > \"$here/state.new\"\n"
         "echo \"$4 $word enabled\" >> \"$here/state.new\"; mv \"$here/state.new\" \"$here/state\"\n"},
        {tools + QStringLiteral("/crontab"),
         "#!/bin/sh\nprintf '%s\\n' '# m h dom mon dow command' "
         "'30 2 * * * /home/user/bin/backup-notes.sh' '@reboot /usr/bin/syncthing'\n"},
    };
    for (const auto& [path, bytes] : files) {
        QFile file(path);
        if (!QDir().mkpath(QFileInfo(path).path()) || !file.open(QIODevice::WriteOnly) ||
            file.write(bytes) != bytes.size()) {
            return std::nullopt;
        }
    }
    for (const char* name : {"systemctl", "crontab"}) {
        QFile::setPermissions(tools + QLatin1Char('/') + QLatin1String(name),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    StartupPlaces places = StartupPlaces::current();
    places.root = system;
    return places;
}

// The startup sheet on screen.
StartupView* shownStartup(QWidget& window) {
    for (StartupView* sheet : window.findChildren<StartupView*>()) {
        if (sheet->isVisible()) {
            return sheet;
        }
    }
    return nullptr;
}

// A small npm project with its settings and a node_modules set aside, for the project workbench's picture.
std::optional<QString> makeProjectFixture(const QString& home) {
    const QString project = home + QStringLiteral("/项目/web-app");
    const QList<std::pair<QString, QByteArray>> files{
        {QStringLiteral("package.json"), R"({"name":"web-app","engines":{"node":">=20"}})"},
        {QStringLiteral("package-lock.json"), R"({"name":"web-app","lockfileVersion":3})"},
        {QStringLiteral(".nvmrc"), "20.11.1\n"},
        {QStringLiteral("tsconfig.json"), "{}\n"},
        {QStringLiteral("README.md"), "# web-app\n"},
        {QStringLiteral("CHANGELOG.md"), "## 1.0.0\n"},
        {QStringLiteral("index.ts"), "export {};\n"},
        {QStringLiteral("vite.config.ts"), "export default {};\n"},
        {QStringLiteral("LICENSE"), "MIT\n"},
        {QStringLiteral(".vscode/settings.json"), "{\n  // 团队共用\n  \"editor.tabSize\": 2,\n}\n"},
        {QStringLiteral(".vscode/extensions.json"),
         R"({"recommendations":["dbaeumer.vscode-eslint","esbenp.prettier-vscode"]})"},
        {QStringLiteral("node_modules/react/package.json"), R"({"name":"react","version":"18.3.1"})"},
    };
    for (const auto& [name, data] : files) {
        QFile file(project + QLatin1Char('/') + name);
        if (!QDir().mkpath(QFileInfo(file).path()) || !file.open(QIODevice::WriteOnly) ||
            file.write(data) != data.size()) {
            return std::nullopt;
        }
    }
    try {
        DependencyStaging(project, QStringLiteral("node_modules")).stage();
    } catch (const Error&) {
        return std::nullopt;
    }
    return project;
}

// The development sheet on screen.
DevelopmentView* shownDevelopment(QWidget& window) {
    for (DevelopmentView* sheet : window.findChildren<DevelopmentView*>()) {
        if (sheet->isVisible()) {
            return sheet;
        }
    }
    return nullptr;
}

// The uninstall sheet for a Flatpak of the fixture home: its package route, then the command shown once no
// software centre is registered (the sheet's own centre reads empty fixture folders, so nothing is started).
void shootPackageUninstall(DevelopmentView& shown, QWidget& window, const QString& home,
                           const tour::Shoot& shoot,
                           const std::function<void(const std::function<bool()>&)>& waitFor) {
    const QString id = QStringLiteral("org.example.Calculator");
    const QString app = home + QStringLiteral("/.local/share/flatpak/app/") + id;
    const QString exported = QStringLiteral("/export/share/applications/") + id + QStringLiteral(".desktop");
    const QString entry = home + QStringLiteral("/.local/share/flatpak/exports/share/applications/") + id +
                          QStringLiteral(".desktop");
    if (!write(
            app + QStringLiteral("/x86_64/stable/active") + exported,
            "[Desktop Entry]\nType=Application\nName=Calculator\nName[zh_CN]=计算器\nExec=/usr/bin/false\n",
            QDateTime::currentDateTime()) ||
        !write(home + QStringLiteral("/.var/app/") + id + QStringLiteral("/config/settings.ini"), "x=1\n",
               QDateTime::currentDateTime()) ||
        !QDir().mkpath(QFileInfo(entry).path())) {
        return;
    }
    QFile::remove(entry);
    QFile::link(QStringLiteral("../../../app/") + id + QStringLiteral("/x86_64/stable/active") + exported,
                entry);
    DevelopmentInventory::Machine machine = DevelopmentInventory::Machine::current();
    machine.home = home;
    DevelopmentInventory::Machine empty = machine;
    empty.systemRoot = home + QStringLiteral("/no-system");
    for (const char* variable : {"XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "XDG_DATA_HOME", "XDG_DATA_DIRS"}) {
        empty.environment.insert(QLatin1String(variable), home + QStringLiteral("/no-system"));
    }
    static FreedesktopSoftwareCentre* centre = nullptr;
    delete centre;
    centre = new FreedesktopSoftwareCentre(empty);
    ApplicationUninstallView::Inputs inputs;
    inputs.tool.kind = InstalledTool::Kind::application;
    inputs.tool.name = QStringLiteral("计算器");
    inputs.tool.location = entry;
    inputs.roots = QStringList{QFileInfo(entry).path()};
    inputs.machine = machine;
    inputs.services.softwareCentre = centre;
    auto* sheet = new ApplicationUninstallView(std::move(inputs), &shown);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
    settle(100);
    waitFor([sheet] { return !sheet->isBusy(); });
    settle(200);
    shoot(window, QStringLiteral("window-sheet-uninstall-package"));
    if (auto* open = sheet->findChild<QAbstractButton*>(ApplicationUninstallView::kOpenVendorName)) {
        open->click();
    }
    settle(100);
    waitFor([sheet] { return !sheet->isBusy(); });
    settle(200);
    shoot(window, QStringLiteral("window-sheet-uninstall-package-command"));
    sheet->reject();
    settle(100);
}

// The uninstall sheet over "本机应用管理" for the fixture application: planned, its confirmation, removed
// with one of its leftovers ticked, and scrolled down to its outcomes. Everything it moves goes to the
// fixture home's 回收站.
void shootUninstall(QWidget& window, const ScreenshotTour::Stop& stop, const QString& home,
                    const tour::Shoot& shoot) {
    const std::optional<InstalledTool> tool = makeUninstallFixture(home);
    if (!tool) {
        say(QStringLiteral("screenshots: cannot write the uninstall fixture"));
        return;
    }
    stop.enter();
    settle(400);
    DevelopmentView* shown = shownDevelopment(window);
    const auto waitFor = [](const std::function<bool()>& done) {
        QElapsedTimer clock;
        clock.start();
        while (!done() && clock.elapsed() < 20000) {
            settle(50);
        }
    };
    if (shown) {
        waitFor([shown] { return !shown->isWorking(); });
        shown->openUninstall(*tool);
        settle(100);
    }
    if (ApplicationUninstallView* sheet = shown ? shown->uninstallSheet() : nullptr) {
        waitFor([sheet] { return !sheet->isBusy(); });
        settle(200);
        shoot(window, QStringLiteral("window-sheet-uninstall-planned"));
        if (auto* remove = sheet->findChild<QAbstractButton*>(ApplicationUninstallView::kRemoveName)) {
            remove->click();
        }
        settle(200);
        shoot(window, QStringLiteral("window-sheet-uninstall-confirmation"));
        for (QMessageBox* box :
             sheet->findChildren<QMessageBox*>(ApplicationUninstallView::kConfirmationName)) {
            for (QAbstractButton* button : box->buttons()) {
                if (box->isVisible() && box->buttonRole(button) == QMessageBox::DestructiveRole) {
                    button->click();
                }
            }
        }
        settle(100);
        waitFor([sheet] { return !sheet->isBusy(); });
        if (sheet->residue() && !sheet->residue()->removable.isEmpty()) {
            sheet->setSelected(sheet->residue()->removable.first().url, true);
        }
        waitFor([shown] { return !shown->isWorking(); });
        settle(200);
        shoot(window, QStringLiteral("window-sheet-uninstall-removed"));
        // Down to the outcomes.
        if (auto* form = sheet->findChild<QScrollArea*>()) {
            form->verticalScrollBar()->setValue(form->verticalScrollBar()->maximum());
        }
        settle(100);
        shoot(window, QStringLiteral("window-sheet-uninstall-outcomes"));
        sheet->reject();
        settle(100);
    }
    if (shown) {
        shootPackageUninstall(*shown, window, home, shoot, waitFor);
    }
    stop.leave();
    settle(200);
}

// Waits while the startup sheet reads or changes, so its picture shows the outcome.
void settleStartup(QWidget& window) {
    QElapsedTimer clock;
    clock.start();
    for (StartupView* sheet = shownStartup(window);
         sheet && sheet->state().busy && clock.elapsed() < 20000;) {
        settle(50);
    }
}

} // namespace

namespace veldmark::tour {

struct Fixture::Places {
    QString root;
    QString home;
    QString folder;
    QList<FileEntry> files;
    std::optional<BackupFixture> backup;
    std::optional<QString> project;
    std::optional<DevelopmentInventory::Machine> shellMachine;
    std::optional<InstalledTool> package;
    std::optional<StartupPlaces> startup;
    std::optional<ProcessRunner::ScopedProgram> systemctl;
    std::optional<ProcessRunner::ScopedProgram> crontab;
};
} // namespace veldmark::tour

namespace veldmark::tour {

void say(const QString& line) {
    ::say(line);
}

void settle(int ms) {
    ::settle(ms);
}

QImage render(QWidget& widget) {
    return ::render(widget);
}

QImage renderWindow(QWidget& window) {
    return ::renderWindow(window);
}

Fixture::Fixture(const QString& root, const QString& home) : m_places(std::make_unique<Places>()) {
    Places& f = *m_places;
    f.root = root;
    f.home = home;
    f.folder = home + QStringLiteral("/样例文件夹");
    const QString& folder = f.folder;
    if (!makeFixtureFolder(folder)) {
        say(QStringLiteral("screenshots: cannot write the fixture folder"));
        return;
    }
    f.files = scanFixture(folder);
    say(QStringLiteral("fixture: %1 files scanned").arg(f.files.size()));

    f.backup = makeBackupFixture(root, home);
    if (!f.backup) {
        say(QStringLiteral("screenshots: cannot write the backup fixture"));
    }
    f.project = makeProjectFixture(home);
    if (!f.project) {
        say(QStringLiteral("screenshots: cannot write the project fixture"));
    }

    f.shellMachine = makeShellFixture(root, home);
    if (!f.shellMachine) {
        say(QStringLiteral("screenshots: cannot write the shell fixture"));
    }
    f.package = makePackageFixture(home);
    if (!f.package) {
        say(QStringLiteral("screenshots: cannot write the package fixture"));
    }
    f.startup = makeStartupFixture(root, home);
    if (!f.startup) {
        say(QStringLiteral("screenshots: cannot write the startup fixture"));
    }
    const QString startupTools = root + QStringLiteral("/startup-tools");
    f.systemctl.emplace(QStringLiteral("systemctl"), startupTools + QStringLiteral("/systemctl"));
    f.crontab.emplace(QStringLiteral("crontab"), startupTools + QStringLiteral("/crontab"));

    m_ok = true;
}

Fixture::~Fixture() {
    // A folder without permissions would stay behind its temporary root.
    QFile::setPermissions(m_places->folder + QStringLiteral("/受限目录"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

const QList<FileEntry>& Fixture::files() const {
    return m_places->files;
}

void walk(const Fixture& fixture, const std::function<bool(const QString& stop)>& wanted,
          const Shoot& shoot) {
    const Fixture::Places& f = fixture.places();
    // Created as main.cpp creates it; the window opens the store in the data folder above by itself.
    LauncherController launcher;
    test::FakeSecretStore keys;
    const auto passes = std::make_shared<PicturePasses>();
    const auto pulsePasses = std::make_shared<PicturePasses>();
    const MonitorFixture monitor = monitorFixture(passes);
    launcher.setMonitorSources(monitor.sources);
    launcher.setPulseSource(pulsePasses, monitor.pulse);
    if (f.startup) {
        launcher.setStartupSource({f.startup, nullptr});
    }
    launcher.setCatalogueSource(catalogueFixture(f.home, f.shellMachine));
    MainWindow window(launcher);
    window.setSecretStore(keys);
    if (f.shellMachine) {
        window.shellServices().machine = *f.shellMachine;
    }
    window.show();
    settle(500);
    if (ScreenshotTour* tour = tourOf(&window)) {
        for (const ScreenshotTour::Stop& stop : tour->screenshotStops()) {
            if (wanted && !wanted(stop.name)) {
                continue;
            }
            passes->reset();
            pulsePasses->reset();
            if (stop.enter) {
                stop.enter();
            }
            settle(400);
            settleBackup(window);
            settleStartup(window);
            settlePanel(launcher);
            shoot(window, QStringLiteral("window-") + stop.name);
            if (stop.leave) {
                stop.leave();
            }
            settle(200);
            // The development sheet again, with the package action sheet over it after its check.
            if (stop.name == QStringLiteral("sheet-showsDevelopment") && f.package) {
                stop.enter();
                settle(400);
                DevelopmentView* shown = nullptr;
                for (DevelopmentView* view : window.findChildren<DevelopmentView*>()) {
                    shown = view->isVisible() ? view : shown;
                }
                if (shown) {
                    shown->openPackageAction(*f.package);
                    settle(200);
                    if (PackageActionView* sheet = shown->packageAction()) {
                        sheet->previewButton()->click();
                        QElapsedTimer clock;
                        clock.start();
                        while (sheet->isBusy() && clock.elapsed() < 20000) {
                            settle(50);
                        }
                        if (auto* command =
                                sheet->findChild<QAbstractButton*>(PackageActionView::kCommandName)) {
                            command->click();
                        }
                        settle(200);
                        // Down to the confirmation.
                        if (auto* form = sheet->findChild<QScrollArea*>()) {
                            form->verticalScrollBar()->setValue(form->verticalScrollBar()->maximum());
                        }
                        settle(100);
                        shoot(window, QStringLiteral("window-sheet-packageAction"));
                        sheet->reject();
                        settle(100);
                    }
                }
                stop.leave();
                settle(200);
            }
            // "本机应用管理" again, with the uninstall sheet of a fixture application over it.
            if (stop.name == QStringLiteral("sheet-showsApplicationManagement")) {
                shootUninstall(window, stop, f.home, shoot);
            }
            // The backup sheet a second time, over a fixture backup tool, with a sample restored.
            if (stop.name == QStringLiteral("sheet-showsBackup") && f.backup) {
                const ProcessRunner::ScopedProgram tool(QStringLiteral("tmutil"), f.backup->tool);
                QFile::remove(f.backup->restoreFolder + QStringLiteral("/季度报告.txt"));
                stop.enter();
                settle(400);
                settleBackup(window);
                if (BackupView* sheet = shownBackup(window)) {
                    sheet->setFileChooser(
                        [&](QWidget*, const QString&) { return std::optional(f.backup->sample); });
                    sheet->setFolderChooser(
                        [&](QWidget*, const QString&) { return std::optional(f.backup->restoreFolder); });
                    if (auto* button = sheet->findChild<QAbstractButton*>(BackupView::kSampleName)) {
                        button->click();
                    }
                    settleBackup(window);
                    settle(200);
                }
                shoot(window, QStringLiteral("window-sheet-showsBackup-report"));
                stop.leave();
                settle(200);
            }
            // The startup sheet in the scope "全部", a group expanded, after a confirmed change.
            if (stop.name == QStringLiteral("sheet-showsStartup") && f.startup) {
                stop.enter();
                settle(400);
                settleStartup(window);
                if (StartupView* sheet = shownStartup(window); sheet && !sheet->groups().isEmpty()) {
                    sheet->setUserOnly(false);
                    const QList<StartupGroup> groups = sheet->groups(); // each step below makes them again
                    for (const StartupGroup& group : groups) {
                        if (group.items.size() > 1) {
                            sheet->toggleExpanded(group.id);
                            if (const auto change = StartupRules::switchChange(group, !group.enabled())) {
                                sheet->request(*change);
                            }
                            break;
                        }
                    }
                    if (QMessageBox* box = sheet->confirmation()) {
                        for (QAbstractButton* button : box->buttons()) {
                            if (box->buttonRole(button) != QMessageBox::RejectRole) {
                                button->click();
                            }
                        }
                    }
                    settle(200);
                    settleStartup(window);
                    for (const StartupGroup& group : sheet->groups()) {
                        if (sheet->state().expanded.contains(group.id)) {
                            QListView* rows = sheet->list()->rows();
                            rows->scrollTo(rows->model()->index(sheet->list()->groupRow(group.id), 0),
                                           QAbstractItemView::PositionAtTop);
                        }
                    }
                    settle(200);
                }
                shoot(window, QStringLiteral("window-sheet-showsStartup-all"));
                stop.leave();
                settle(200);
            }
            // The development sheet a second time, on the project workbench with the fixture project.
            if (stop.name == QStringLiteral("sheet-showsDevelopment") && f.project) {
                stop.enter();
                settle(400);
                if (DevelopmentView* sheet = shownDevelopment(window)) {
                    sheet->showSection(WorkspaceSection::project);
                    sheet->selectProject(*f.project);
                    QElapsedTimer clock;
                    clock.start();
                    while (sheet->isWorking() && clock.elapsed() < 20000) {
                        settle(50);
                    }
                    settle(200);
                }
                // From its summary, as it opens; then down to the staged folder's button and the files.
                shoot(window, QStringLiteral("window-sheet-showsDevelopment-project"));
                if (DevelopmentView* sheet = shownDevelopment(window)) {
                    if (QAbstractItemView* list =
                            sheet->findChild<QAbstractItemView*>(QStringLiteral("projectDetails"))) {
                        list->scrollToBottom();
                        settle(200);
                        shoot(window, QStringLiteral("window-sheet-showsDevelopment-project-files"));
                    }
                }
                stop.leave();
                settle(200);
            }
            // The development sheet on its background tasks, read from the startup fixture.
            if (stop.name == QStringLiteral("sheet-showsDevelopment") && f.startup) {
                stop.enter();
                settle(400);
                if (DevelopmentView* sheet = shownDevelopment(window)) {
                    sheet->showSection(WorkspaceSection::background);
                    QElapsedTimer clock;
                    clock.start();
                    while (sheet->background() && !sheet->background()->report() && clock.elapsed() < 20000) {
                        settle(50);
                    }
                    settle(200);
                }
                shoot(window, QStringLiteral("window-sheet-showsDevelopment-background"));
                stop.leave();
                settle(200);
            }
            // Its Docker usage: as this machine has it, then over a fixture docker tool with two kinds of
            // objects.
            if (stop.name == QStringLiteral("sheet-showsDevelopment")) {
                for (const bool fixture : {false, true}) {
                    std::optional<test::DockerFixture> docker;
                    if (fixture) {
                        docker.emplace(f.home);
                        docker->answer(
                            "df",
                            test::DockerFixture::usage() +
                                R"({"Active":"0","Reclaimable":"845.2MB","Size":"845.2MB","TotalCount":"31","Type":"Build Cache"})"
                                "\n");
                    }
                    stop.enter();
                    settle(400);
                    if (DevelopmentView* sheet = shownDevelopment(window)) {
                        sheet->showSection(WorkspaceSection::docker);
                        QElapsedTimer clock;
                        clock.start();
                        while ((sheet->isWorking() ||
                                (sheet->dockerStorage() && sheet->dockerStorage()->isWorking())) &&
                               clock.elapsed() < 20000) {
                            settle(50);
                        }
                        settle(300);
                    }
                    shoot(window, QStringLiteral("window-sheet-showsDevelopment-docker") +
                                      (fixture ? QString() : QStringLiteral("-here")));
                    stop.leave();
                    settle(200);
                }
            }
            // The assistant a second time, with a key and a finished conversation.
            if (stop.name == QStringLiteral("sheet-showsDeepSeek")) {
                keys.items.insert(DeepSeekCredentials::kItemKey, QByteArrayLiteral("sk-screenshots"));
                stop.enter();
                settle(400);
                for (DeepSeekView* sheet : window.findChildren<DeepSeekView*>()) {
                    if (sheet->isVisible()) {
                        sheet->setHistory(cannedConversation(f.files));
                    }
                }
                settle(200);
                shoot(window, QStringLiteral("window-sheet-showsDeepSeek-conversation"));
                stop.leave();
                keys.items.clear();
                settle(200);
            }
        }
    } else {
        shoot(window, QStringLiteral("window"));
    }
    // The tray popover, opened as from a tray in a panel along the top, at the window's top right.
    if (!wanted || wanted(QStringLiteral("tray-popover"))) {
        LumaroStatusItem::setTrayAvailableOverride(true);
        LumaroStatusItem& tray = launcher.statusItem();
        tray.setVisible(true);
        pulsePasses->reset();
        tray.toggle();
        settle(400);
        if (QWidget* popover = tray.popover(); popover && popover->isVisible()) {
            popover->move(window.geometry().right() - popover->width() - 8, window.geometry().top() + 4);
            settle(100);
            shoot(window, QStringLiteral("window-tray-popover"));
            tray.toggle();
        }
        tray.setVisible(false);
        LumaroStatusItem::setTrayAvailableOverride(std::nullopt);
        settle(200);
    }
}

} // namespace veldmark::tour
