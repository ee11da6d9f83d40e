#pragma once

#include "models/QMProject.h"

#include <QToolButton>
#include <QWidget>

#include <optional>

class ElidingLabel;
class QLabel;
class QMenu;

// The pencil of a project row: its icon alone, with no frame or background in
// any state (the row draws the focus ring around it). It draws itself rather
// than take a style sheet, which every row made would parse and resolve again.
// Space, Return and Enter press it.
class ProjectPencilButton : public QToolButton
{
    Q_OBJECT
public:
    using QToolButton::QToolButton;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

// One row of the project list: the stack icon, the project's name and a pencil
// button whose menu edits or deletes the project. The list reuses a row for any
// index, replacing its project before each configure.
// Without a mouse the row is a tab stop named by its project: Return, Enter,
// Space and assistive technology's press select it as a click does, the arrows,
// Home and End ask for another row; its pencil is a tab stop of its own.
class ProjectCollectionViewItem : public QWidget
{
    Q_OBJECT
public:
    static inline const QString identifier = QStringLiteral("ProjectCollectionViewItem");

    // Where the keyboard asks the list to go from this row.
    enum class Move { Previous, Next, First, Last };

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

    // What a click on the row does: asks the list to select it.
    void press();

signals:
    void pressed(ProjectCollectionViewItem* item);
    void moveRequested(ProjectCollectionViewItem* item, ProjectCollectionViewItem::Move move);

public slots:
    void editButtonClicked();
    void deleteButtonClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void pencilButtonClicked();

    QLabel* m_stackIconImageView;
    ElidingLabel* m_projectNameTextField;
    QToolButton* m_pencilButton;
    bool m_selected = false;
};
