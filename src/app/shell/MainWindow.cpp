#include "app/shell/MainWindow.h"

#include <QLabel>

namespace veldmark {

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("inventory"));
    setWindowTitle(QStringLiteral("Lumaro"));
    setMinimumSize(880, 540);
    resize(1200, 760);
    auto* label = new QLabel(QStringLiteral("添加扫描目录以开始。"), this);
    label->setAlignment(Qt::AlignCenter);
    setCentralWidget(label);
}

} // namespace veldmark
