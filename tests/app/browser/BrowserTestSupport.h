// The file browser as the user meets it: the real main window on a real model over a temporary store, opened,
// with a scanned temporary folder and the browser face shown.
#pragma once

#include "app/browser/BrowserFace.h"
#include "app/browser/BrowserHeader.h"
#include "app/browser/FileList.h"
#include "app/browser/FolderSidebar.h"
#include "app/browser/ResultArea.h"
#include "app/model/Settings.h"
#include "app/kit/KitButton.h"
#include "app/kit/KitTestSupport.h"
#include "app/kit/KitWidgets.h"
#include "app/shell/WindowTestSupport.h"

#include <QLineEdit>
#include <QScrollBar>

namespace veldmark::test {

class BrowserTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        Settings::shared().remove(Settings::kFileLayout);
        window().resize(1200, 760);
        open();
    }

    BrowserFace& face() { return *window().browserFace(); }
    BrowserHeader& header() { return *face().header(); }
    ResultArea& results() { return *face().results(); }
    FolderSidebar& sidebar() { return *face().sidebar(); }
    FileList& list() { return *results().fileList(); }

    // Shows the browser face and lets it follow.
    void showBrowser() {
        window().change([](WindowState& state) { state.showsOverview = false; });
        settleEvents();
    }

    template <typename T>
    T* named(const QString& name) {
        T* found = face().findChild<T*>(name);
        EXPECT_TRUE(found != nullptr) << name.toStdString();
        return found;
    }

    // Lets the model search after the window reacted to a change, then the face follow.
    bool searched() {
        settleEvents();
        m_clock->advance(1);
        return settle();
    }

    // The row of the list that shows `url`.
    QModelIndex row(const QString& url) {
        const std::optional<int> at = list().rows()->rowOf(url);
        EXPECT_TRUE(at.has_value()) << url.toStdString();
        return at ? list().rows()->index(*at) : QModelIndex();
    }
    QPoint centre(const QModelIndex& index) { return list().visualRect(index).center(); }
};

} // namespace veldmark::test
