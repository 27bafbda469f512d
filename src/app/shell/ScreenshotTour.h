// What scripts/screenshots walks through in the main window: each face and each sheet the window can present.
// The main window implements this; the screenshot tool finds it on the window it creates, and for every stop
// calls `enter`, waits until the window has settled, renders the window with any sheet over it into
// build/screenshots/window-<name>.png, then calls `leave`. A face or sheet added to the window's tables appears
// in the pictures once the window lists it here; the tool itself does not change.
// Thread rules: main thread only.
#pragma once

#include <QList>
#include <QString>
#include <functional>

namespace veldmark {

class ScreenshotTour {
public:
    struct Stop {
        QString name;                // the picture's name: "face-home", "sheet-archive" (ASCII, no spaces)
        std::function<void()> enter; // shows the face, or presents the sheet the way the window's table does
        std::function<void()> leave; // dismisses what `enter` presented; may be empty for faces
    };

    virtual ~ScreenshotTour() = default;
    // Every face, then every sheet the sheet table can present, in the order the pictures should be taken.
    virtual QList<Stop> screenshotStops() = 0;
};

} // namespace veldmark
