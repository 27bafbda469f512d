// A keyboard-key hint ("Ctrl+K") drawn as a small key.
// Thread rules: main thread only.
#pragma once

#include <QWidget>

namespace veldmark {

class InventoryKeycap : public QWidget {
public:
    explicit InventoryKeycap(const QString& text, QWidget* parent = nullptr);

    void setText(const QString& text);
    const QString& text() const { return m_text; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QString m_text;
};

} // namespace veldmark
