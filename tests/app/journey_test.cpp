// The whole main window walked as a screen reader user walks it: with no mouse
// and no keyboard focus games, only through the accessible objects the
// accessibility bridge hands to assistive technology, finding each control by
// its role and name and acting through its accessible action. What the person
// did must then be stored, not only ticked.
#include "app/DefaultsSetup.h"
#include "app/MainStoryboard.h"
#include "app/MainWindow.h"
#include "platform/Storyboard.h"
#include "platform/UserDefaults.h"
#include "services/RealmManager.h"
#include "support/RealmManagerFixture.h"
#include "support/WidgetChecks.h"
#include "ui/sound/SoundItemCell.h"

#include <QAccessible>
#include <gtest/gtest.h>

#include <functional>

namespace {

// The first visible accessible object under the root, depth first, that has the role and the name.
QAccessibleInterface* find(QAccessibleInterface* root, QAccessible::Role role, const QString& name)
{
    if (!root || !root->isValid() || root->state().invisible)
        return nullptr;
    if (root->role() == role && root->text(QAccessible::Name) == name)
        return root;
    for (int i = 0; i < root->childCount(); ++i) {
        if (QAccessibleInterface* found = find(root->child(i), role, name))
            return found;
    }
    return nullptr;
}

class JourneyTest : public RealmManagerFixture
{
protected:
    static void SetUpTestSuite() { ASSERT_EQ(DefaultsSetup::registerFonts(), std::nullopt); }

    void SetUp() override
    {
        RealmManagerFixture::SetUp();
        platform::UserDefaults::standard().remove("isSoundOn_rain");
        project = *manager().addProject("Home");
        QMTask task;
        task.name = "Water the plants";
        task.project_id = project.oldId;
        taskId = *manager().addTask(task)->oldId;
        MainStoryboard::registerControllers(storyboard);
        window = std::make_unique<MainWindow>(&storyboard);
        window->resize(1100, 760);
        window->show();
        testsupport::processEventsFor(200);
    }

    void TearDown() override
    {
        window.reset();
        SoundItemCell::stopAllSounds();
        platform::UserDefaults::standard().remove("isSoundOn_rain");
        RealmManagerFixture::TearDown();
    }

    QAccessibleInterface* root() const { return QAccessible::queryAccessibleInterface(window.get()); }

    // Finds the control as assistive technology lists it and does the action it offers.
    void act(QAccessibleInterface* node, const QString& action)
    {
        ASSERT_NE(node, nullptr);
        QAccessibleActionInterface* actions = node->actionInterface();
        ASSERT_NE(actions, nullptr) << node->text(QAccessible::Name).toStdString();
        ASSERT_TRUE(actions->actionNames().contains(action)) << node->text(QAccessible::Name).toStdString();
        actions->doAction(action);
        testsupport::processEventsFor(200); // a press clicks a moment later; the sidebar stops sounds after 0.1 s
    }
    void press(QAccessible::Role role, const QString& name)
    {
        act(find(root(), role, name), QAccessibleActionInterface::pressAction());
    }

    std::optional<QMTask> storedTask() { return store->objects<QMTask>().filter("oldId == %@", {taskId}).first(); }
    QString cardName(const QString& cardId)
    {
        const auto card = store->objects<QMCard>().filter("oldId == %@", {cardId}).first();
        return card ? card->name.value_or(QString()) : QString();
    }

    platform::Storyboard storyboard{"Main"};
    std::unique_ptr<MainWindow> window;
    QMProject project;
    QString taskId;
};

TEST_F(JourneyTest, ASoundAndATaskAreSwitchedAndStoredWithoutAMouse)
{
    // The Sound page, from the sidebar; the rain switched on.
    press(QAccessible::Button, "Sound");
    QAccessibleInterface* rain = find(root(), QAccessible::CheckBox, "Rain");
    ASSERT_NE(rain, nullptr) << "the Sound page shows its sounds";
    EXPECT_FALSE(rain->state().checked);
    act(rain, QAccessibleActionInterface::toggleAction());
    rain = find(root(), QAccessible::CheckBox, "Rain");
    ASSERT_NE(rain, nullptr);
    EXPECT_TRUE(rain->state().checked);
    EXPECT_TRUE(platform::UserDefaults::standard().boolValue("isSoundOn_rain"));
    EXPECT_TRUE(find(root(), QAccessible::Slider, "Rain volume")) << "its volume shows with it";

    // Back to the tasks: the sound stops, its switch stays stored.
    press(QAccessible::Button, "Tasks");
    EXPECT_TRUE(SoundItemCell::activeSoundItems().isEmpty());
    EXPECT_TRUE(platform::UserDefaults::standard().boolValue("isSoundOn_rain"));

    // The task's Done box, found in its row by the task's name.
    QAccessibleInterface* row = find(root(), QAccessible::ListItem, "Water the plants");
    ASSERT_NE(row, nullptr) << "the task's row is named by its task";
    QAccessibleInterface* done = find(row, QAccessible::CheckBox, "Done");
    ASSERT_NE(done, nullptr);
    act(done, QAccessibleActionInterface::toggleAction());
    ASSERT_TRUE(storedTask().has_value());
    EXPECT_EQ(storedTask()->is_done, true);
    EXPECT_EQ(cardName(storedTask()->card_id.value_or(QString())), "Done");

    // A fresh Tasks page reads it back from the store.
    press(QAccessible::Button, "Statistics");
    press(QAccessible::Button, "Tasks");
    row = find(root(), QAccessible::ListItem, "Water the plants");
    ASSERT_NE(row, nullptr);
    done = find(row, QAccessible::CheckBox, "Done");
    ASSERT_NE(done, nullptr);
    EXPECT_TRUE(done->state().checked);

    // Pressing the row opens its task for editing, as a click does.
    act(row, QAccessibleActionInterface::pressAction());
    EXPECT_NE(find(root(), QAccessible::StaticText, "Edit task"), nullptr);
    QAccessibleInterface* name = find(root(), QAccessible::EditableText, "Task name");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(QAccessible::Value), "Water the plants");
}

} // namespace
