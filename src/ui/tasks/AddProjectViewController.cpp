/*
 * Runs a small sheet with one name field and a Save button that either adds a project or renames
 * an existing one. The optional project held by the sheet decides which: it picks the heading and
 * the path that Return and Save take. Callers come in through the static `present`, which builds
 * the sheet, hands it the project to edit and shows it. Both save paths go through the shared
 * RealmManager, then post the same notification and dismiss the sheet; a failure shows an alert
 * and leaves the sheet open.
 */
#include "ui/tasks/AddProjectViewController.h"

#include "app/MainStoryboard.h"
#include "platform/Alert.h"
#include "platform/Anchors.h"
#include "platform/Console.h"
#include "platform/Fonts.h"
#include "platform/NotificationCenter.h"
#include "platform/Sheet.h"
#include "platform/Storyboard.h"
#include "platform/UserDefaults.h"
#include "services/NotificationNames.h"
#include "services/RealmManager.h"
#include "services/Theme.h"
#include "ui/kit/BorderButton.h"
#include "ui/kit/EnterTextField.h"
#include "ui/tasks/ProjectListState.h"

#include <QLabel>
#include <QPointer>
#include <QTimer>

using platform::Anchor;

// Starts in add mode. The name field is set up before the button, whose top edge is anchored to
// the field's bottom.
AddProjectViewController::AddProjectViewController(QWidget* parent)
    : BasePopupViewController(parent), m_projectNameTextField(new EnterTextField), m_saveButton(new BorderButton(tr("Save")))
{
    setObjectName("AddProjectViewController");
    setupHeader(QStringLiteral("ADD PROJECT"));
    setupNameField();

    m_saveButton->setObjectName("saveButton");
    m_saveButton->setParent(this);
    m_saveButton->setCornerRadius(4);
    m_saveButton->setBorderWidth(2);
    m_saveButton->setupButton(tr("Save"));
    // Return belongs to the name field alone: no default button may save a second time.
    m_saveButton->setAutoDefault(false);
    m_saveButton->setDefault(false);
    connect(m_saveButton, &QPushButton::clicked, this, &AddProjectViewController::saveButtonClicked);
    platform::Anchors::make(m_saveButton, {Anchor::top(30).to(m_projectNameTextField, Anchor::Attribute::Bottom),
                                           Anchor::centerX(), Anchor::width(100), Anchor::height(35)});
    setTabOrder(m_projectNameTextField, m_saveButton);
}

// Returns the sheet being shown, or null when the storyboard yields no controller of this type.
AddProjectViewController* AddProjectViewController::present(const std::optional<QMProject>& project, QWidget* window)
{
    std::unique_ptr<QWidget> controller =
        MainStoryboard::main().instantiateController(QStringLiteral("AddProjectViewControllerID"));
    auto* sheet = dynamic_cast<AddProjectViewController*>(controller.get());
    if (!sheet)
        return nullptr;
    // Ownership is given up only after the cast has succeeded; on the early return above, the
    // unique_ptr still deletes the controller.
    controller.release();
    if (project) {
        sheet->setProject(project);
        sheet->fillNameField();
    }
    platform::Sheet::present(sheet, window, contentSize);
    return sheet;
}

void AddProjectViewController::showEvent(QShowEvent* event)
{
    BasePopupViewController::showEvent(event);
    // Focus is requested on each show, so the user can type without clicking the field first.
    m_projectNameTextField->setFocus(Qt::PopupFocusReason);
}

// Passing nothing puts the sheet back in add mode. The text in the field is left alone;
// `fillNameField` has to be called to change it.
void AddProjectViewController::setProject(const std::optional<QMProject>& project)
{
    m_project = project;
    setupHeader(m_project ? QStringLiteral("EDIT PROJECT") : QStringLiteral("ADD PROJECT"));
}

void AddProjectViewController::setupNameField()
{
    EnterTextField* field = m_projectNameTextField;
    field->setObjectName("projectNameTextField");
    field->setParent(this);
    field->setPlaceholderText(QStringLiteral("new project name"));
    field->setAccessibleName(tr("Project name"));
    field->setFont(platform::Fonts::system(14));
    // `palette()` gives a read-only reference, so a copy is changed and set back.
    QPalette palette = field->palette();
    palette.setColor(QPalette::Text, Theme::themeTextColor());
    // A dark field under white text in dark mode, so what is typed can be read.
    palette.setColor(QPalette::Base, Theme::themed("#2A2F31", "#FFFFFF"));
    field->setPalette(palette);
    // The mode is checked when Return is pressed, not here: this handler is installed by the
    // constructor, before `setProject` can have run.
    field->onEnter = [this] {
        if (m_project)
            renameProject();
        else
            saveNewProject();
        platform::Console::print("controlTextDidEndEditing");
    };
    platform::Anchors::make(field, {Anchor::top(30).to(popupHeaderLabel(), Anchor::Attribute::Bottom), Anchor::left(20),
                                    Anchor::right(-20), Anchor::height(35)});
}

// The text is set on a later turn of the event loop, from the project held at that moment. No
// project, or one without a name, empties the field.
void AddProjectViewController::fillNameField()
{
    QPointer<AddProjectViewController> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->m_projectNameTextField->setText(self->m_project && self->m_project->name ? *self->m_project->name
                                                                                        : QString());
    });
}

void AddProjectViewController::saveButtonClicked()
{
    if (m_project)
        renameProject();
    else
        saveNewProject();
}

void AddProjectViewController::saveNewProject()
{
    auto& manager = RealmManager::shared();
    const std::optional<QMProject> added = manager.addProject(m_projectNameTextField->text());
    if (!added) {
        platform::Alert alert;
        alert.messageText = QStringLiteral("An error occurred while adding the project");
        alert.informativeText = QStringLiteral("Please try again");
        platform::AlertPresenter::current().runModal(alert);
        return;
    }
    // The first project of the store moves the guide on to adding a task.
    if (manager.realm && manager.realm->objects<QMProject>().size() == 1) {
        // The count is taken after the add, so 1 means the store held none before; a second
        // project makes it 2 and leaves both flags as they are.
        auto& defaults = platform::UserDefaults::standard();
        defaults.set(GuideFlags::isShowingStep1, false);
        defaults.set(GuideFlags::isShowingStep2, true);
    }
    // An add sends the new project as the payload, while a rename sends just `true`, so observers
    // must handle both types.
    platform::NotificationCenter::defaultCenter().post(NotificationNames::projectAddEdit, QVariant::fromValue(*added));
    platform::Sheet::dismiss(this);
}

void AddProjectViewController::renameProject()
{
    if (!m_project)
        return;
    // A failed rename keeps the sheet open with its text, so the user can try again.
    if (!RealmManager::shared().updateProject(*m_project, m_projectNameTextField->text())) {
        platform::Alert alert;
        alert.messageText = QStringLiteral("An error occurred while renaming the project");
        alert.informativeText = QStringLiteral("Please try again");
        platform::AlertPresenter::current().runModal(alert);
        return;
    }
    platform::NotificationCenter::defaultCenter().post(NotificationNames::projectAddEdit, QVariant(true));
    platform::Sheet::dismiss(this);
}
