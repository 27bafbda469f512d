// A sheet's confirmation, in the program's one alert: a heading, a plain-text message, the action's button
// and "取消". The action runs only when its button closed the box; Escape and "取消" close it without a
// trace. Thread rules: main thread only.
#pragma once

#include <QMessageBox>
#include <functional>

namespace veldmark::KitConfirmation {

// Opens the box over `parent` (named `name` for tests) and returns it; it deletes itself once closed.
// `confirmed` runs in `parent`'s context. `role`: the action's role (DestructiveRole for what cannot be taken
// back from here).
QMessageBox* open(QWidget* parent, const QString& name, const QString& title, const QString& message,
                  const QString& actionTitle, std::function<void()> confirmed,
                  QMessageBox::ButtonRole role = QMessageBox::AcceptRole);

} // namespace veldmark::KitConfirmation
