// The dashed frame shown over the window while a drag hovers over it; it takes no clicks or drops.
// Thread rules: main thread only.
#pragma once

#include <QWidget>

namespace veldmark {

class DropHighlight : public QWidget {
    Q_OBJECT
public:
    explicit DropHighlight(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace veldmark
