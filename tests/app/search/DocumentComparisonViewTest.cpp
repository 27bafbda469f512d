// The comparison sheet as the window presents it over a scanned folder with indexed text: both columns, the
// tinted lines and the sheet pills, the banner of each failure, the busy header, and the keys.
#include "app/search/DocumentComparisonView.h"

#include "app/browser/BrowserTestSupport.h"
#include "app/browser/SelectionBar.h"
#include "app/browser/SheetParts.h"
#include "app/browser/SheetTestSupport.h"
#include "app/kit/Formatting.h"
#include "app/kit/InventorySheetHeader.h"
#include "app/kit/InventoryStatusBanner.h"
#include "app/kit/InventoryStatusPill.h"
#include "app/shell/SheetPresenter.h"
#include "engine/core/FileSystem.h"

#include <QAccessible>
#include <QClipboard>
#include <QPushButton>
#include <QSignalSpy>
#include <QThreadPool>

#include <atomic>

namespace veldmark::test {
namespace {

using View = DocumentComparisonView;
using Section = DocumentText::Section;

QString numbered(int count) {
    QStringList lines;
    for (int i = 0; i < count; ++i) {
        lines.append(QStringLiteral("第 %1 行").arg(i));
    }
    return lines.join(QLatin1Char('\n'));
}

// A side's rows as "<mark><text>[ [<pill>]]", the mark '*' for a tinted row; "-" for a filler row.
QStringList rows(const View* sheet, bool earlier) {
    QStringList result;
    const QAbstractItemModel* lines = sheet->lines(earlier)->model();
    for (int row = 0; row < lines->rowCount(); ++row) {
        const QModelIndex index = lines->index(row, 0);
        const QVariant pill = index.data(View::kLocationRole);
        if (index.data(View::kFillerRole).toBool()) {
            result.append(QStringLiteral("-"));
            continue;
        }
        result.append((index.data(View::kChangedRole).toBool() ? QStringLiteral("*") : QStringLiteral(" ")) +
                      index.data().toString() + (pill.isValid() ? QStringLiteral(" [") + pill.toString() + QStringLiteral("]") : QString()));
    }
    return result;
}

class DocumentComparisonViewTest : public BrowserTest {
protected:
    void SetUp() override {
        BrowserTest::SetUp();
        m_folder = path(QStringLiteral("docs"));
        writeFile(m_folder + QStringLiteral("/a.txt"), "一\n二\n三\n");
        writeFile(m_folder + QStringLiteral("/b.txt"), "一\n贰\n三\n四\n");
        writeFile(m_folder + QStringLiteral("/long.txt"), numbered(5001).toUtf8());
        ASSERT_TRUE(model().add(m_folder));
        ASSERT_TRUE(settle());
        model().setDocumentSearch(true, *model().sourceID());
        m_clock->advance(1);
        ASSERT_TRUE(QTest::qWaitFor([this] { return !model().isScanning() && !model().indexingDocuments(); }, 20000));
        showBrowser();
    }

    // The record of the current folder's file `name`, as the browser holds it.
    FileEntry file(const QString& name) {
        for (const FileEntry& entry : model().inventory()->entries()) {
            if (entry.relativePath == name) {
                return entry;
            }
        }
        ADD_FAILURE() << "no " << name.toStdString();
        return {};
    }

    // Presents the sheet for the pair as the file menu would, and waits for its comparison.
    View* compare(const FileEntry& base, const FileEntry& target) {
        window().change([&](WindowState& state) {
            state.comparisonBase = base;
            state.comparisonTarget = target;
        });
        settleEvents();
        View* sheet = presented<View>();
        EXPECT_NE(sheet, nullptr);
        if (sheet) {
            QSignalSpy done(sheet, &View::compared);
            EXPECT_TRUE(!sheet->header()->isBusy() || done.wait(10000));
        }
        return sheet;
    }

    QString m_folder;
};

} // namespace

TEST_F(DocumentComparisonViewTest, TheSelectionBarComparesTwoFilesSideBySide) {
    model().setSelectedFileIDs({file(QStringLiteral("b.txt")).url, file(QStringLiteral("a.txt")).url});
    settleEvents();
    auto* compareButton = face().findChild<QWidget*>(SelectionBar::kCompareName);
    ASSERT_TRUE(compareButton->isEnabled());
    QTest::mouseClick(compareButton, Qt::LeftButton);
    settleEvents();
    View* sheet = presented<View>();
    ASSERT_NE(sheet, nullptr);
    QSignalSpy done(sheet, &View::compared);
    ASSERT_TRUE(!sheet->header()->isBusy() || done.wait(10000));

    EXPECT_EQ(sheet->windowTitle(), QStringLiteral("正文对比"));
    // The first by path is the base, on the left; the columns stay aligned line for line, a filler row beside
    // the inserted last line.
    EXPECT_EQ(rows(sheet, true),
              (QStringList{QStringLiteral(" 一"), QStringLiteral("*二"), QStringLiteral(" 三"), QStringLiteral("-")}));
    EXPECT_EQ(rows(sheet, false),
              (QStringList{QStringLiteral(" 一"), QStringLiteral("*贰"), QStringLiteral(" 三"), QStringLiteral("*四")}));
    for (int row = 0; row < 4; ++row) {
        EXPECT_EQ(sheet->lines(true)->visualRect(sheet->lines(true)->model()->index(row, 0)).top(),
                  sheet->lines(false)->visualRect(sheet->lines(false)->model()->index(row, 0)).top())
            << "row " << row;
    }
    // The bus lists the base's column before the target's, as the screen shows them.
    QStringList order;
    std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* node) {
        if (!node) {
            return;
        }
        if (node->object() == sheet->lines(true) || node->object() == sheet->lines(false)) {
            order.append(node->object() == sheet->lines(true) ? QStringLiteral("base") : QStringLiteral("target"));
        }
        for (int i = 0; i < node->childCount(); ++i) {
            walk(node->child(i));
        }
    };
    walk(QAccessible::queryAccessibleInterface(sheet));
    EXPECT_EQ(order, (QStringList{QStringLiteral("base"), QStringLiteral("target")}));
    EXPECT_FALSE(sheet->findChild<QWidget*>(View::kBannerName)->isVisible());
    EXPECT_TRUE(sheet->lines(true)->isVisible());
    EXPECT_TRUE(sheet->header()->closeButton()->isEnabled());

    const FileEntry a = file(QStringLiteral("a.txt"));
    const auto head = [sheet](const QString& name) { return sheet->findChild<QWidget*>(name); };
    EXPECT_EQ(namedChild<InventoryStatusPill>(head(View::kEarlierHeadName), View::kBadgeName)->text(), QStringLiteral("基准文件"));
    EXPECT_EQ(namedChild<InventoryStatusPill>(head(View::kLaterHeadName), View::kBadgeName)->text(), QStringLiteral("对比目标"));
    EXPECT_EQ(namedChild<InventoryStatusPill>(head(View::kEarlierHeadName), View::kBadgeName)->tint(), InventoryAppearance::danger);
    EXPECT_EQ(namedChild<InventoryStatusPill>(head(View::kLaterHeadName), View::kBadgeName)->tint(), InventoryAppearance::success);
    EXPECT_EQ(head(View::kEarlierHeadName)->findChild<KitLabel*>(View::kModifiedName)->fullText(),
              Formatting::dateTime(*a.modifiedAt));
    EXPECT_EQ(head(View::kEarlierHeadName)->findChild<KitLabel*>(View::kSizeName)->fullText(), Formatting::fileSize(*a.size));

    // Changed rows are painted in the column's tint, kept ones are not.
    SheetListView* left = sheet->lines(true);
    const QImage picture = sheet->grab().toImage();
    const auto pixel = [&](int row) {
        const QRect rect = left->visualRect(left->model()->index(row, 0));
        return picture.pixelColor(left->viewport()->mapTo(sheet, QPoint(rect.right() - 12, rect.center().y())));
    };
    EXPECT_NE(pixel(1), pixel(0));
    EXPECT_EQ(pixel(2), pixel(0));

    // Selected lines copy; Tab goes from one list to the other, then to the close button.
    sheet->activateWindow();
    QApplication::setActiveWindow(sheet);
    left->setFocus();
    left->selectionModel()->select(QItemSelection(left->model()->index(0, 0), left->model()->index(1, 0)),
                                   QItemSelectionModel::ClearAndSelect);
    QTest::keyClick(left, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("一\n二"));
    QTest::keyClick(left, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), sheet->lines(false));
    QTest::keyClick(sheet->lines(false), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), sheet->header()->closeButton());

    // Each list and the close button is named on the accessibility bus.
    EXPECT_EQ(left->accessibleName(), QStringLiteral("基准文件「a.txt」的正文"));
    EXPECT_EQ(sheet->lines(false)->accessibleName(), QStringLiteral("对比目标「b.txt」的正文"));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(sheet->header()->closeButton())->text(QAccessible::Name),
              QStringLiteral("完成"));
    EXPECT_EQ(left->model()->index(1, 0).data(Qt::AccessibleDescriptionRole).toString(), QStringLiteral("已删除"));

    QTest::keyClick(sheet, Qt::Key_Escape);
    settleEvents();
    EXPECT_EQ(presented<View>(), nullptr);
    EXPECT_FALSE(state().comparisonTarget.has_value());
    EXPECT_TRUE(state().comparisonBase.has_value()) << "the base stays for the next comparison";
}

TEST_F(DocumentComparisonViewTest, EachOutcomeShowsItsColumnsOrItsBanner) {
    // A second folder whose document search is off: its file has no indexed text.
    writeFile(path(QStringLiteral("plain/c.txt")), "一\n");
    ASSERT_TRUE(model().add(path(QStringLiteral("plain"))));
    ASSERT_TRUE(settle());
    const FileEntry unindexed = file(QStringLiteral("c.txt"));
    ASSERT_FALSE(unindexed.document.has_value());
    model().setSourceID(model().sources().first().id);
    ASSERT_TRUE(settle());

    FileEntry undated = file(QStringLiteral("a.txt"));
    undated.modifiedAt.reset();
    undated.size.reset();
    const auto book = [](const QString& name, const QList<std::pair<QString, QString>>& sheets) {
        FileEntry entry;
        entry.url = QStringLiteral("/home/me/") + name;
        entry.relativePath = name;
        QList<Section> sections;
        for (const auto& [label, text] : sheets) {
            sections.append(Section{text, std::nullopt, label});
        }
        entry.document = DocumentText::searchable(sections);
        return entry;
    };
    // Indexing refuses a blank text, but a stored record may still hold one.
    FileEntry breaks = file(QStringLiteral("b.txt"));
    breaks.document = DocumentText::searchable({Section{QStringLiteral("\n\r\n\u2029"), std::nullopt, std::nullopt}});
    struct Case {
        const char* name;
        FileEntry base;
        FileEntry target;
        std::optional<QString> banner; // none: the comparison's lists show
        QStringList left;
        QStringList right;
    };
    const QList<Case> cases{
        {"a document with itself is untinted", file(QStringLiteral("a.txt")), file(QStringLiteral("a.txt")), std::nullopt,
         {QStringLiteral(" 一"), QStringLiteral(" 二"), QStringLiteral(" 三")},
         {QStringLiteral(" 一"), QStringLiteral(" 二"), QStringLiteral(" 三")}},
        {"no indexed text on one side", unindexed, file(QStringLiteral("a.txt")), View::kNoTextText, {}, {}},
        {"no text beats too many lines", file(QStringLiteral("long.txt")), unindexed, View::kNoTextText, {}, {}},
        {"too many lines", file(QStringLiteral("a.txt")), file(QStringLiteral("long.txt")),
         QStringLiteral("正文对比支持每份最多 5,000 行"), {}, {}},
        {"a text of line breaks only shows an empty list", breaks, undated, std::nullopt, {},
         {QStringLiteral("*一"), QStringLiteral("*二"), QStringLiteral("*三")}},
        {"changed spreadsheet lines show their sheet",
         book(QStringLiteral("一月.xlsx"), {{QStringLiteral("收入"), QStringLiteral("100\n200")}}),
         book(QStringLiteral("二月.xlsx"), {{QStringLiteral("收入"), QStringLiteral("100\n250")}}), std::nullopt,
         {QStringLiteral(" 100"), QStringLiteral("*200 [收入]")}, {QStringLiteral(" 100"), QStringLiteral("*250 [收入]")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        View* sheet = compare(c.base, c.target);
        ASSERT_NE(sheet, nullptr);
        // Both heads show in every state.
        EXPECT_TRUE(sheet->findChild<QWidget*>(View::kEarlierHeadName)->isVisible());
        EXPECT_TRUE(sheet->findChild<QWidget*>(View::kLaterHeadName)->isVisible());
        auto* banner = sheet->findChild<InventoryStatusBanner*>(View::kBannerName);
        EXPECT_EQ(banner->isVisible(), c.banner.has_value());
        EXPECT_EQ(sheet->lines(true)->isVisible(), !c.banner.has_value());
        if (c.banner) {
            EXPECT_EQ(sheet->status(), *c.banner);
            EXPECT_EQ(banner->accessibleName(), *c.banner);
            EXPECT_FALSE(banner->hasDismissButton());
        } else {
            EXPECT_EQ(rows(sheet, true), c.left);
            EXPECT_EQ(rows(sheet, false), c.right);
        }
        EXPECT_FALSE(sheet->header()->isBusy());
        sheet->header()->closeButton()->click();
        settleEvents();
        EXPECT_EQ(presented<View>(), nullptr);
    }
    // The pill's help names the sheet; a file without a date or size says so in its head.
    View* sheet = compare(undated, book(QStringLiteral("b.xlsx"), {{QStringLiteral("收入"), QStringLiteral("一")}}));
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->lines(false)->model()->index(0, 0).data(Qt::ToolTipRole).toString(), QStringLiteral("工作表：收入"));
    QWidget* head = sheet->findChild<QWidget*>(View::kEarlierHeadName);
    EXPECT_EQ(head->findChild<KitLabel*>(View::kModifiedName)->fullText(), QStringLiteral("修改时间未知"));
    EXPECT_EQ(head->findChild<KitLabel*>(View::kSizeName), nullptr);
    sheet->reject();
}

TEST_F(DocumentComparisonViewTest, TheSheetStaysOpenWhileComparingAndDropsALateResult) {
    // The window's sheet, built with a comparison the test holds.
    std::atomic_bool started = false;
    std::atomic_bool release = false;
    const View::Compare held = [&](const FileEntry& earlier, const FileEntry& later) {
        started = true;
        while (!release) {
            QThread::msleep(5);
        }
        return DocumentComparison::make(earlier, later);
    };
    window().sheets().setBuild(QStringLiteral("comparisonTarget"), [this, held](QWidget* parent) -> QDialog* {
        return new View(*state().comparisonBase, *state().comparisonTarget, parent, held);
    });
    window().change([this](WindowState& state) {
        state.comparisonBase = file(QStringLiteral("a.txt"));
        state.comparisonTarget = file(QStringLiteral("b.txt"));
    });
    settleEvents();
    View* sheet = presented<View>();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return started.load(); }, 5000));
    QSignalSpy done(sheet, &View::compared);
    EXPECT_TRUE(sheet->header()->isBusy());
    EXPECT_EQ(sheet->status(), QStringLiteral("正在比较正文…"));
    EXPECT_TRUE(sheet->findChild<QWidget*>(View::kBannerName)->isVisible());
    EXPECT_FALSE(sheet->lines(true)->isVisible());
    EXPECT_FALSE(sheet->header()->closeButton()->isEnabled());
    QTest::keyClick(sheet, Qt::Key_Escape);
    settleEvents();
    EXPECT_EQ(presented<View>(), sheet) << "Escape waits for the comparison";

    release = true;
    ASSERT_TRUE(done.wait(10000));
    EXPECT_FALSE(sheet->header()->isBusy());
    EXPECT_TRUE(sheet->lines(true)->isVisible());
    QTest::keyClick(sheet, Qt::Key_Escape);
    settleEvents();
    EXPECT_EQ(presented<View>(), nullptr);

    // A sheet that goes while its comparison runs leaves the job to end by itself, and nothing arrives.
    started = false;
    release = false;
    auto* gone = new View(file(QStringLiteral("a.txt")), file(QStringLiteral("b.txt")), nullptr, held);
    ASSERT_TRUE(QTest::qWaitFor([&] { return started.load(); }, 5000));
    delete gone;
    release = true;
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(10000));
    settleEvents();
}

} // namespace veldmark::test
