// The one main window of the application.
// Thread rules: main thread only.
#pragma once

#include <QMainWindow>

namespace veldmark {

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
};

} // namespace veldmark
