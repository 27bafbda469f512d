// The kit's look for a one-line text field: a frameless line edit on a rounded box that shows where the focus
// is. The placeholder is also the field's accessible name, and the edit's clear button is named after it.
// Thread rules: main thread only.
#pragma once

#include <QWidget>

class QLineEdit;

namespace veldmark {

class KitTextField : public QWidget {
    Q_OBJECT
public:
    // `name` is the edit's objectName (what tests find it by).
    KitTextField(const QString& placeholder, const QString& name, QWidget* parent = nullptr);
    QLineEdit* edit() const { return m_edit; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void restyle();

    QLineEdit* m_edit;
};

} // namespace veldmark
