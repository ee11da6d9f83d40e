#pragma once

#include "models/QMProject.h"
#include "ui/kit/BasePopupViewController.h"

#include <QSize>

#include <optional>

class BorderButton;
class EnterTextField;

// The sheet that adds a project ("ADD PROJECT") or renames one ("EDIT PROJECT").
// Return in the name field saves exactly once; Tab or a click elsewhere saves
// nothing.
class AddProjectViewController : public BasePopupViewController
{
    Q_OBJECT
public:
    static constexpr QSize contentSize{400, 220};

    explicit AddProjectViewController(QWidget* parent = nullptr);

    // Takes the sheet from the "Main" storyboard and presents it over the window
    // (application-modal without one): add mode without a project, edit mode with
    // one, its name filled in once shown.
    // Answers the sheet, or nothing when the storyboard gave another controller.
    static AddProjectViewController* present(const std::optional<QMProject>& project, QWidget* window);

    EnterTextField* projectNameTextField() const { return m_projectNameTextField; }
    BorderButton* saveButton() const { return m_saveButton; }

    const std::optional<QMProject>& project() const { return m_project; }
    // Edit mode for a project, add mode for none.
    void setProject(const std::optional<QMProject>& project);

    // Puts the project's name into the field once the sheet is on screen.
    void fillNameField();

public slots:
    void saveButtonClicked();

protected:
    // The name field takes the keyboard when the sheet comes up, so typing and
    // Return go to it.
    void showEvent(QShowEvent* event) override;

private:
    void setupNameField();
    void saveNewProject();
    void renameProject();

    EnterTextField* m_projectNameTextField;
    BorderButton* m_saveButton;
    std::optional<QMProject> m_project;
};
