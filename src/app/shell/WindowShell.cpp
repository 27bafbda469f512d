// The shell sheet's row of the sheet table and its pictures in the screenshot tour.
#include "app/shell/MainWindow.h"

#include "app/shellenv/ShellView.h"

namespace veldmark {

// Builds the row from callbacks that each read or write m_state when they run, so a row made early
// still follows later state. The name must match the one shellScreenshotStops() checks with
// available().
SheetPresenter::Row MainWindow::shellRow() {
    SheetPresenter::Row row;
    row.name = QStringLiteral("showsShell");
    row.presented = [this] { return m_state.showsShell; };
    row.clear = [this] { m_state.showsShell = false; };
    // The diagnosis flag drops in the same change that raises showsShell. build() copies that flag
    // into the inputs, so a value left from an earlier opening would otherwise carry into this
    // one.
    row.ask = [this] {
        change([](WindowState& state) {
            state.opensShellDiagnosis = false;
            state.showsShell = true;
        });
    };
    row.build = [this](QWidget* parent) -> QDialog* {
        // m_shellServices is dereferenced here, so it must be set before the sheet is built.
        ShellView::Inputs inputs;
        inputs.command = m_state.shellCommand;
        inputs.opensDiagnosis = m_state.opensShellDiagnosis;
        inputs.searchTarget = m_state.searchShell;
        inputs.services = *m_shellServices;
        return new ShellView(std::move(inputs), m_state.lastVariableEdits, parent);
    };
    // The command and the written edits stay for the next opening; the searched declaration does not.
    row.dismissed = [this](QDialog*) { m_state.searchShell.reset(); };
    return row;
}

// Each stop pairs a picture name with an opening action and the shared dismissal. The list is
// empty when the shell sheet is not available.
QList<ScreenshotTour::Stop> MainWindow::shellScreenshotStops() {
    QList<Stop> stops;
    if (!m_sheets->available(QStringLiteral("showsShell"))) {
        return stops;
    }
    const auto dismiss = [this] {
        if (QDialog* open = m_sheets->current()) {
            open->reject();
        }
    };
    // After the refresh that presents the sheet, `then` runs on it.
    const auto opened = [this](std::function<void(ShellView&)> then) {
        // Both lambdas hold `then` by value because they run after opened() has returned.
        return [this, then] {
            change([](WindowState& state) {
                state.opensShellDiagnosis = false;
                state.showsShell = true;
            });
            QMetaObject::invokeMethod(
                this,
                [this, then] {
                    // The cast gives null when no sheet or a different one is current, and the
                    // step is then skipped.
                    if (auto* sheet = qobject_cast<ShellView*>(m_sheets->current())) {
                        then(*sheet);
                    }
                },
                Qt::QueuedConnection);
        };
    };
    for (const ShellPage page : {ShellPage::aliases, ShellPage::configuration, ShellPage::command}) {
        stops.append({QStringLiteral("sheet-showsShell-page%1").arg(int(page)),
                      opened([page](ShellView& sheet) { sheet.setPage(page); }), dismiss});
    }
    // The name and value are set before buildPreview(), so the preview is asked for a filled-in
    // edit.
    stops.append({QStringLiteral("sheet-showsShell-preview"), opened([](ShellView& sheet) {
                      sheet.startEditing(std::nullopt);
                      sheet.setVariable(QStringLiteral("VISUAL"));
                      sheet.setValue(QStringLiteral("vim"));
                      sheet.buildPreview();
                  }),
                  dismiss});
    return stops;
}

} // namespace veldmark
