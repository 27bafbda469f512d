// The path of a file or folder under a label, with a copy button and a button that shows it in the file manager.
// Thread rules: main thread only.
#pragma once

#include <QWidget>
#include <optional>

namespace veldmark {

class InventoryStatusPill;
class KitLabel;
class KitSymbolButton;
class Workspace;

class InventoryPathRow : public QWidget {
    Q_OBJECT
public:
    static inline const QString kCopyName = QStringLiteral("copyPath");
    static inline const QString kRevealName = QStringLiteral("revealPath");
    static inline const QString kPathName = QStringLiteral("pathText");

    // `url`: the absolute path of the file or folder. `workspace`: where reveal goes (the program's by default).
    InventoryPathRow(const QString& label, const QString& url, const std::optional<QString>& detail = std::nullopt,
                     Workspace* workspace = nullptr, QWidget* parent = nullptr);

    void setLabel(const QString& label);
    void setUrl(const QString& url);
    void setDetail(const std::optional<QString>& detail);
    const QString& url() const { return m_url; }

    // The path as shown (before any cut for width): the home folder as "~".
    QString shownPath() const;
    bool showsDetail() const;

private:
    void copy();
    void reveal();

    QString m_url;
    KitLabel* m_label;
    InventoryStatusPill* m_detail;
    KitLabel* m_path;
    KitSymbolButton* m_copy;
    KitSymbolButton* m_reveal;
    Workspace* m_workspace;
};

} // namespace veldmark
