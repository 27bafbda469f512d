// The sheet "正文对比": the indexed text of two documents side by side, the comparison base on the left and the
// file compared with it on the right, with the lines a shortest edit script removes or inserts tinted. It
// computes the comparison once when it is made and has nothing else to do but close; selected lines copy.
// Thread rules: main thread only. The comparison runs on the global thread pool and is not stopped when the
// sheet goes; its result is dropped with the sheet.
#pragma once

#include "app/kit/SheetDialog.h"
#include "engine/search/DocumentComparison.h"

#include <functional>
#include <optional>

class QStackedWidget;

namespace veldmark {

class InventoryStatusBanner;
class SheetListView;

class DocumentComparisonView : public SheetDialog {
    Q_OBJECT
public:
    // Builds the comparison off the main thread; tests hold it to see the sheet while it runs.
    using Compare = std::function<std::optional<DocumentComparison>(const FileEntry& earlier, const FileEntry& later)>;

    static inline const QString kComparingText = QStringLiteral("正在比较正文…");
    static inline const QString kNoTextText = QStringLiteral("两份文件均需有已索引的正文");

    static inline const QString kBannerName = QStringLiteral("comparisonBanner");
    static inline const QString kEarlierListName = QStringLiteral("comparisonEarlierLines");
    static inline const QString kLaterListName = QStringLiteral("comparisonLaterLines");
    static inline const QString kEarlierHeadName = QStringLiteral("comparisonEarlierHead");
    static inline const QString kLaterHeadName = QStringLiteral("comparisonLaterHead");
    // Names inside each column head.
    static inline const QString kBadgeName = QStringLiteral("comparisonBadge");
    static inline const QString kModifiedName = QStringLiteral("comparisonModified");
    static inline const QString kSizeName = QStringLiteral("comparisonSize");
    // What a line row holds besides its text.
    static constexpr int kChangedRole = Qt::UserRole + 1;  // bool
    static constexpr int kLocationRole = Qt::UserRole + 2; // the sheet label shown in the row's pill, or none
    // bool: a row that only keeps the columns aligned, where the other side has a line this side lacks
    static constexpr int kFillerRole = Qt::UserRole + 3;

    DocumentComparisonView(FileEntry earlier, FileEntry later, QWidget* parent = nullptr, Compare compare = {});
    ~DocumentComparisonView() override;

    const std::optional<DocumentComparison>& comparison() const { return m_comparison; }
    // The banner's text while there is no comparison.
    const QString& status() const { return m_status; }
    // The list of one side's lines, for the base (`earlier`) or the other file.
    SheetListView* lines(bool earlier) const;

signals:
    // The computation ended, with a comparison or without one.
    void compared();

private:
    class LinesModel;
    class LineDelegate;
    struct Column {
        QStackedWidget* body = nullptr;
        SheetListView* list = nullptr;
        LinesModel* model = nullptr;
        LineDelegate* delegate = nullptr;
    };
    struct Outcome {
        std::optional<DocumentComparison> comparison;
        std::optional<QString> error;
    };

    QWidget* makeColumn(const FileEntry& entry, bool earlier, Column& column, QWidget* parent);
    void start(Compare compare);
    void apply(Outcome outcome);

    FileEntry m_earlier;
    FileEntry m_later;
    std::optional<DocumentComparison> m_comparison;
    QString m_status = kComparingText;
    Column m_left;
    Column m_right;
    InventoryStatusBanner* m_banner = nullptr;
};

} // namespace veldmark
