#include "app/shell/SheetPresenter.h"

#include "app/kit/KitSheetFrame.h"

#include <QDialog>
#include <QWidget>

namespace veldmark {

SheetPresenter::SheetPresenter(QWidget* host, QObject* parent) : QObject(parent), m_host(host) {}

SheetPresenter::~SheetPresenter() {
    if (m_current) {
        m_current->disconnect(this);
    }
}

void SheetPresenter::setRows(QList<Row> rows) {
    m_rows = std::move(rows);
}

bool SheetPresenter::available(const QString& name) const {
    for (const Row& row : m_rows) {
        if (row.name == name) {
            return static_cast<bool>(row.build);
        }
    }
    return false;
}

bool SheetPresenter::setBuild(const QString& name, std::function<QDialog*(QWidget* parent)> build) {
    for (Row& row : m_rows) {
        if (row.name == name) {
            row.build = std::move(build);
            return true;
        }
    }
    return false;
}

QString SheetPresenter::currentName() const {
    return m_current ? m_rows[m_currentRow].name : QString();
}

void SheetPresenter::sync() {
    if (m_syncing) {
        return;
    }
    m_syncing = true;
    bool dismissedAny = false;
    if (m_current) {
        const Row& row = m_rows[m_currentRow];
        if (!row.presented()) {
            m_current->done(QDialog::Rejected);
        } else if (row.identity && row.identity() != m_currentIdentity) {
            m_replacing = true;
            m_current->done(QDialog::Rejected);
        }
    }
    // A dialog over a closed window would stand alone on the desktop; asked-for rows wait for the next opening.
    if (!m_current && m_host->isVisible()) {
        for (int index = 0; index < m_rows.size(); ++index) {
            const Row& row = m_rows[index];
            if (!row.presented()) {
                continue;
            }
            QDialog* dialog = row.build ? row.build(m_host) : nullptr;
            if (!dialog) {
                row.clear();
                if (row.dismissed) {
                    row.dismissed(nullptr);
                }
                if (row.afterClosing) {
                    row.afterClosing();
                }
                dismissedAny = true;
                continue;
            }
            if (dialog->objectName().isEmpty()) {
                dialog->setObjectName(row.name);
            }
            dialog->setWindowModality(Qt::WindowModal);
            // The window dims under the sheet, and the sheet draws its edge.
            KitSheetFrame::attach(dialog);
            m_current = dialog;
            m_currentRow = index;
            m_currentIdentity = row.identity ? row.identity() : QString();
            connect(dialog, &QDialog::finished, this, [this, dialog] { finished(dialog); });
            dialog->open();
            break;
        }
    }
    m_syncing = false;
    if (dismissedAny) {
        emit closed();
    }
}

void SheetPresenter::finished(QDialog* dialog) {
    if (dialog != m_current) {
        return;
    }
    const Row& row = m_rows[m_currentRow];
    m_current = nullptr;
    m_currentRow = -1;
    dialog->disconnect(this);
    dialog->hide();
    dialog->deleteLater();
    if (m_replacing) {
        m_replacing = false;
    } else {
        if (row.presented()) {
            row.clear();
        }
        if (row.dismissed) {
            row.dismissed(dialog);
        }
        if (!m_closingForWindow && row.afterClosing) {
            row.afterClosing();
        }
    }
    emit closed();
}

void SheetPresenter::closeForWindow() {
    if (!m_current) {
        return;
    }
    m_closingForWindow = true;
    m_current->done(QDialog::Rejected);
    m_closingForWindow = false;
}

} // namespace veldmark
