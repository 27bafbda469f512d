// What the process sets up before its first window: names, the Chinese translation of Qt's own dialogs, and
// the rule that closing the window does not end the program.
// Thread rules: main thread, before the event loop starts.
#pragma once

class QApplication;

namespace veldmark {

void prepareApplication(QApplication& app);

} // namespace veldmark
