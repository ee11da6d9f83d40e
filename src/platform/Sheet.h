#pragma once

#include <QSize>

class QWidget;

namespace platform {

// A controller's view shown as a sheet: a window-modal dialog window over the
// given window. Dismissing closes and deletes it.
namespace Sheet {

// Takes ownership of the content. A null window shows it application-modal.
void present(QWidget* content, QWidget* window, const QSize& size = {});
// Closes the sheet that holds the content (nothing when it is not shown as one).
void dismiss(QWidget* content);
bool isPresented(const QWidget* content);

} // namespace Sheet
} // namespace platform
