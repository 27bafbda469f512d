// The frame of the collections window's small forms (creation, rename, the collection editor): a sheet whose
// content is a grouped form on the canvas, with one prominent button that Return also presses while it is
// enabled.
// Thread rules: main thread only.
#pragma once

#include "app/kit/SheetDialog.h"

class QFormLayout;
class QVBoxLayout;

namespace veldmark {

class KitButton;
class KitLabel;

class CollectionForm : public SheetDialog {
    Q_OBJECT
public:
    CollectionForm(const QString& title, const QString& symbol, const QString& actionTitle, const QString& actionName,
                   QWidget* parent);

    KitButton* action() const { return m_action; }
    // The grouped rows.
    QFormLayout* form() const { return m_form; }
    // Under the grouped rows: hints and banners.
    QVBoxLayout* foot() const { return m_foot; }

    // A one-line text in a palette colour, for hints and labelled values.
    static KitLabel* line(const KitColor& color, QWidget* parent);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    KitButton* m_action;
    QFormLayout* m_form;
    QVBoxLayout* m_foot;
};

} // namespace veldmark
