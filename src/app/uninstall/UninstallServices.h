// What the uninstall sheet asks of the desktop besides files: whether the application runs, whether its code is
// signed, the clipboard, the software centre, and the moment the user comes back to this program. Tests hand in their own.
// Thread rules: main thread only; `running` may be called from any thread.
#pragma once

#include <QObject>
#include <memory>

namespace veldmark {

class CodeSigning;
class Pasteboard;
class RunningApplications;
class SoftwareCentre;

// The program became the active application again (the user came back from another one).
class ApplicationActivation : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // The program's: QGuiApplication's state turning to Qt::ApplicationActive.
    static ApplicationActivation& system();

signals:
    void becameActive();
};

struct UninstallServices {
    std::shared_ptr<const CodeSigning> signing;   // UnverifiableCodeSigning when null
    std::shared_ptr<RunningApplications> running; // makeRunningApplications() when null
    Pasteboard* pasteboard = nullptr;             // the system clipboard when null
    ApplicationActivation* activation = nullptr;  // the program's when null
    SoftwareCentre* softwareCentre = nullptr;     // the desktop's when null
};

} // namespace veldmark
