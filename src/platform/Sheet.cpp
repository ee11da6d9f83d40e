/*
 * Wraps a content widget in a dialog of its own and finds that dialog again through the content's
 * parent. present marks the content with a property, which isPresented and dismiss rely on, so
 * callers keep only the content pointer.
 */
#include "platform/Sheet.h"

#include <QDialog>
#include <QVBoxLayout>
#include <QVariant>
#include <QWidget>

namespace platform::Sheet {

namespace {
const char* const kSheetProperty = "_quillmere_sheet";
}

void present(QWidget* content, QWidget* window, const QSize& size)
{
    if (!content)
        return;
    auto* dialog = new QDialog(window ? window->window() : nullptr, Qt::Sheet | Qt::Dialog);
    // Closing therefore deletes the dialog and, as its child, the content.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    content->setProperty(kSheetProperty, true);
    // The dialog is named as its content is titled.
    dialog->setWindowTitle(content->windowTitle());
    QObject::connect(content, &QWidget::windowTitleChanged, dialog, &QWidget::setWindowTitle);
    if (size.isValid())
        dialog->setFixedSize(size);
    // Returns at once and does not wait for the sheet to close.
    dialog->open();
}

void dismiss(QWidget* content)
{
    if (!isPresented(content))
        return;
    if (auto* dialog = qobject_cast<QDialog*>(content->parentWidget()))
        dialog->close();
}

bool isPresented(const QWidget* content)
{
    // The mark stays on content that is moved elsewhere, so the parent has to be a dialog as well.
    return content && content->property(kSheetProperty).toBool() && qobject_cast<QDialog*>(content->parentWidget());
}

} // namespace platform::Sheet
