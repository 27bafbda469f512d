// Shows the window's sheets and alerts one at a time: each row says when it is asked for, how its dialog is
// built, what its dismissal clears and what follows once it has closed. A row asked for while another dialog
// is up waits; when that one closes, the first asked-for row in table order opens.
// Thread rules: main thread only.
#pragma once

#include <QList>
#include <QObject>
#include <QDialog>
#include <QPointer>
#include <QString>
#include <functional>

class QWidget;

namespace veldmark {

class SheetPresenter : public QObject {
    Q_OBJECT
public:
    struct Row {
        // The name of its presenting field; also the dialog's objectName.
        QString name;
        // The presenting field is set.
        std::function<bool()> presented;
        // Sets the presenting field back.
        std::function<void()> clear;
        // Builds the dialog over `parent`. Empty while the sheet does not exist yet; a null result means there
        // is nothing to show now. Either way the request is dismissed at once.
        std::function<QDialog*(QWidget* parent)> build;
        // Runs after every closing, the closed dialog given (null when none was shown): clears hand-overs.
        std::function<void(QDialog* closed)> dismissed;
        // Runs after a closing by the user or by the window's state, not when the window itself closes.
        std::function<void()> afterClosing;
        // For sheets shown per item: a new identity replaces the open sheet with the new one.
        std::function<QString()> identity;
        // Asks for the sheet as the window would, with what it holds now (the screenshot tour, tests). Empty
        // when the window has nothing to ask it with.
        std::function<void()> ask;
    };

    explicit SheetPresenter(QWidget* host, QObject* parent = nullptr);
    ~SheetPresenter() override;

    void setRows(QList<Row> rows);
    const QList<Row>& rows() const { return m_rows; }
    // Whether the row can show a sheet at all; false for unknown names.
    bool available(const QString& name) const;
    // Gives the named row the dialog it builds (a sheet made elsewhere, a stand-in in tests); false for an
    // unknown name.
    bool setBuild(const QString& name, std::function<QDialog*(QWidget* parent)> build);

    // Opens the first asked-for row when nothing is up and the host is visible; closes the open dialog when
    // its field was cleared.
    void sync();
    QDialog* current() const { return m_current; }
    QString currentName() const;

    // The window closes: the open dialog closes and is dismissed, without what follows it.
    void closeForWindow();

signals:
    // A dialog closed or a request was dismissed; the host's state may ask for the next one.
    void closed();

private:
    void finished(QDialog* dialog);

    QWidget* m_host;
    QList<Row> m_rows;
    QPointer<QDialog> m_current;
    int m_currentRow = -1;
    QString m_currentIdentity;
    bool m_closingForWindow = false;
    bool m_replacing = false;
    bool m_syncing = false;
};

} // namespace veldmark
