// What the process sets up before its first window: names, simplified Chinese as the default locale with the
// Chinese translation of Qt's own dialogs (whatever LANG says), and the rule that closing the window does not
// end the program.
// Thread rules: main thread, before the event loop starts.
#pragma once

class QApplication;

namespace veldmark {

void prepareApplication(QApplication& app);

} // namespace veldmark
