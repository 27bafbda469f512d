// The sheet that names a library collection and, for a smart one, sets its rule: scope, a typed phrase to
// apply, keywords, format, modification time and size. It works on a copy; saving writes the whole list
// through the model and closes, a failed save keeps the sheet open with the message.
// Thread rules: main thread only.
#pragma once

#include "app/collections/CollectionForm.h"
#include "engine/library/Library.h"

#include <functional>
#include <optional>

class QComboBox;
class QLineEdit;
class QPushButton;
class QWidget;

namespace veldmark {

class InventoryModel;
class InventoryStatusBanner;
class KitButton;
class KitLabel;

class AlbumEditor : public CollectionForm {
    Q_OBJECT
public:
    static inline const QString kNameField = QStringLiteral("editor.name");
    static inline const QString kDuplicateName = QStringLiteral("editor.duplicate");
    static inline const QString kMembersName = QStringLiteral("editor.members");
    static inline const QString kScopeName = QStringLiteral("editor.scope");
    static inline const QString kPhraseName = QStringLiteral("editor.phrase");
    static inline const QString kApplyName = QStringLiteral("editor.apply");
    static inline const QString kQueryName = QStringLiteral("editor.query");
    static inline const QString kKindName = QStringLiteral("editor.kind");
    static inline const QString kModifiedName = QStringLiteral("editor.modified");
    static inline const QString kSizeName = QStringLiteral("editor.size");
    static inline const QString kLabelsName = QStringLiteral("editor.labels");
    static inline const QString kClearName = QStringLiteral("editor.clear");
    static inline const QString kSaveName = QStringLiteral("editor.save");
    static inline const QString kErrorName = QStringLiteral("editor.error");

    static constexpr int kWidth = 490;
    static constexpr int kHandMadeHeight = 230;
    static constexpr int kSmartHeight = 490;

    // `saved` runs after every successful save, before the sheet closes.
    AlbumEditor(InventoryModel& model, LibraryAlbum album, std::function<void()> saved, QWidget* parent = nullptr);

    // The working copy.
    const LibraryAlbum& album() const { return m_album; }
    const std::optional<QString>& error() const { return m_error; }
    const QString& phrase() const { return m_phrase; }
    // Another stored collection has the trimmed name.
    bool exists() const;
    bool isSmart() const { return m_album.rule.has_value(); }

    void applyPhrase();
    void clearConditions();
    void save();

private:
    void refresh();
    void showRule();

    InventoryModel& m_model;
    LibraryAlbum m_album;
    std::function<void()> m_saved;
    std::optional<QString> m_error;
    QString m_phrase;
    bool m_showing = false;

    QLineEdit* m_name = nullptr;
    KitLabel* m_duplicate = nullptr;
    QComboBox* m_scope = nullptr;
    QLineEdit* m_phraseField = nullptr;
    QPushButton* m_apply = nullptr;
    QLineEdit* m_query = nullptr;
    QComboBox* m_kind = nullptr;
    QComboBox* m_modified = nullptr;
    QComboBox* m_size = nullptr;
    QWidget* m_labelsRow = nullptr;
    KitLabel* m_labels = nullptr;
    KitButton* m_save = nullptr;
    InventoryStatusBanner* m_banner = nullptr;
};

} // namespace veldmark
