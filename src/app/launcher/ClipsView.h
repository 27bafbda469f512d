// The clips sheet: the texts taken from the clipboard this session, searched, copied back, pinned, removed
// and cleared after a confirmation. The store outlives the sheet; the query, banner and check mark do not.
// Thread rules: main thread only.
#pragma once

#include "app/kit/KitCardList.h"
#include "app/kit/SheetDialog.h"
#include "engine/clips/ClipStore.h"

#include <QAbstractListModel>
#include <QUuid>
#include <memory>
#include <optional>

class QLineEdit;
class QMessageBox;

namespace veldmark {

class InventoryStatusBanner;
class KitButton;
class KitLabel;
class Pasteboard;

// The visible clips of a query, as rows.
class ClipListModel : public QAbstractListModel {
public:
    enum Role { TextRole = Qt::UserRole + 1, DateRole, PinnedRole, CopiedRole, IdRole };

    using QAbstractListModel::QAbstractListModel;
    void setClips(const QList<ClipStore::Clip>& clips, const std::optional<QUuid>& copied);
    const QList<ClipStore::Clip>& clips() const { return m_clips; }
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QList<ClipStore::Clip> m_clips;
    std::optional<QUuid> m_copied;
};

class ClipsView : public SheetDialog {
    Q_OBJECT
public:
    enum class RowButton { pin, copy, remove };

    static inline const QString kCaptureName = QStringLiteral("clips.capture");
    static inline const QString kQueryName = QStringLiteral("clips.query");
    static inline const QString kClearName = QStringLiteral("clips.clear");
    static inline const QString kListName = QStringLiteral("clips.list");
    static inline const QString kEmptyName = QStringLiteral("clips.empty");
    static inline const QString kBannerName = QStringLiteral("clips.banner");
    static inline const QString kConfirmationName = QStringLiteral("clips.confirmation");

    ClipsView(ClipStore& store, std::unique_ptr<Pasteboard> pasteboard, QWidget* parent = nullptr);
    ~ClipsView() override;

    // The clips a query shows: those whose text contains it (none typed: all), pinned ones first, each group
    // newest first.
    static QList<ClipStore::Clip> visible(const QList<ClipStore::Clip>& clips, const QString& query);
    static QString subtitle(qsizetype count);

    const QList<ClipStore::Clip>& shownClips() const { return m_model->clips(); }
    const std::optional<QString>& problem() const { return m_problem; }
    const std::optional<QUuid>& copied() const { return m_copied; }
    // Where a row's button lies in the list's viewport (an empty rectangle for a row that is not shown).
    QRect buttonRect(int row, RowButton button) const;
    // The lines of a row's text as the row shows them.
    QStringList shownLines(int row) const;

    // What the controls do.
    void capture();
    void copy(const QUuid& id);

private:
    void refresh();
    void askToClear();
    void setProblem(const std::optional<QString>& problem);

    ClipStore& m_store;
    std::unique_ptr<Pasteboard> m_pasteboard;
    ClipListModel* m_model;
    InventoryStatusBanner* m_banner;
    QLineEdit* m_query;
    KitButton* m_clear;
    KitCardList* m_list;
    KitLabel* m_empty;
    std::optional<QString> m_problem;
    std::optional<QUuid> m_copied;
};

} // namespace veldmark
