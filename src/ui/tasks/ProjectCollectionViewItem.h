#pragma once

#include "models/QMProject.h"

#include <QToolButton>
#include <QWidget>

#include <optional>

class ElidingLabel;
class QLabel;
class QMenu;

// The pencil of a project row: its icon alone, with no frame or background in
// any state. It draws itself rather than take a style sheet, which every row
// made would parse and resolve again.
class ProjectPencilButton : public QToolButton
{
    Q_OBJECT
public:
    using QToolButton::QToolButton;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// One row of the project list: the stack icon, the project's name and a pencil
// button whose menu edits or deletes the project. The list reuses a row for any
// index, replacing its project before each configure.
class ProjectCollectionViewItem : public QWidget
{
    Q_OBJECT
public:
    static inline const QString identifier = QStringLiteral("ProjectCollectionViewItem");

    explicit ProjectCollectionViewItem(QWidget* parent = nullptr);

    QLabel* stackIconImageView() const { return m_stackIconImageView; }
    ElidingLabel* projectNameTextField() const { return m_projectNameTextField; }
    QToolButton* pencilButton() const { return m_pencilButton; }

    std::optional<QMProject> project;

    // Shows the project's name ("Unnamed Project" without a project or a name).
    void configure();

    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);

    // "Edit" and "Delete", built anew for every click of the pencil.
    QMenu* makeProjectMenu();

public slots:
    void editButtonClicked();
    void deleteButtonClicked();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void pencilButtonClicked();

    QLabel* m_stackIconImageView;
    ElidingLabel* m_projectNameTextField;
    QToolButton* m_pencilButton;
    bool m_selected = false;
};
