// Plain dialogs registered for rows whose sheets are built elsewhere, so that a test sees when the window
// presents each one and can close it as the user would.
#pragma once

#include "app/shell/MainWindow.h"

#include <QDialog>
#include <QStringList>
#include <gtest/gtest.h>

namespace veldmark::test {

// Each row named gets a plain dialog; `openings` (when given) records the name of every one presented.
inline void standIn(MainWindow& window, const QStringList& names, QStringList* openings = nullptr) {
    for (const QString& name : names) {
        const bool known = window.sheets().setBuild(name, [name, openings](QWidget* parent) {
            if (openings) {
                openings->append(name);
            }
            return new QDialog(parent);
        });
        EXPECT_TRUE(known) << name.toStdString();
    }
}

} // namespace veldmark::test
