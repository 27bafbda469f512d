// Fixture for the kit's widget tests: file entries from a real model's scan over a temporary store, and a fake
// workspace that records what it is asked to show.
#pragma once

#include "app/model/InventoryModelTestSupport.h"
#include "platform/Workspace.h"
#include "app/kit/ReduceMotion.h"
#include "support/KitSupport.h"

namespace veldmark::test {

class RecordingWorkspace final : public Workspace {
public:
    void reveal(const QStringList& paths) override { revealed.append(paths); }
    bool open(const QUrl& url) override {
        opened.append(url);
        return true;
    }
    QList<QStringList> revealed;
    QList<QUrl> opened;
};

class KitWidgetTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        ReduceMotion::setOverride(true);
    }
    void TearDown() override {
        ReduceMotion::setOverride(std::nullopt);
        ModelTest::TearDown();
    }

    // Scans a folder holding `names` (relative paths) and gives its entries by relative path.
    QHash<QString, FileEntry> scanned(const QStringList& names) {
        openStore();
        const QString folder = path(QStringLiteral("home/files"));
        for (const QString& name : names) {
            writeFile(folder + QLatin1Char('/') + name, "x");
        }
        const QUuid id = addSource(folder);
        QHash<QString, FileEntry> entries;
        for (const InventorySource& source : model().sources()) {
            if (source.id == id && source.snapshot) {
                for (const FileEntry& entry : source.snapshot->entries()) {
                    entries.insert(entry.relativePath, entry);
                }
            }
        }
        return entries;
    }

    // Shows `widget` offscreen and waits until it can take input.
    static void present(QWidget& widget) {
        widget.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    }
};

} // namespace veldmark::test
