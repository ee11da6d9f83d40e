// The whole program as a screen reader meets it: on a private X display, its
// accessible objects read over a private accessibility bus with the calls
// assistive technology makes, controls found by role and name, acted on by
// their accessible actions or the keyboard, and the focus read from their state.
#include "services/RealmManager.h"
#include "support/AtspiTree.h"
#include "support/DevCloudProcess.h"
#include "support/ProgramEnvironment.h"
#include "support/ScopedEnv.h"
#include "support/WaitFor.h"
#include "support/XvfbDisplay.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using testsupport::AtspiObject;
using testsupport::AtspiTree;

namespace {

// Generous: the program starts, and answers the bus, on a machine under load.
constexpr int kStartMs = 40000;
constexpr int kStepMs = 15000;

class AtspiProgramTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!XvfbDisplay::available())
            GTEST_SKIP() << "Xvfb or xdotool is not installed (scripts/install-deps installs them)";
        QString whyNot;
        bus = testsupport::AtspiBus::start(&whyNot);
        if (!bus)
            GTEST_SKIP() << "no accessibility bus: " << whyNot.toStdString();
        ASSERT_TRUE(QFileInfo(quillmereExecutablePath()).isExecutable()) << quillmereExecutablePath().toStdString();
        ASSERT_TRUE(home.isValid() && runtime.isValid());
        display = std::make_unique<XvfbDisplay>();
        cloud = std::make_unique<DevCloudProcess>();
        cloud->writeUserSettings(home.filePath("config"));
        seed();

        QProcessEnvironment env = testsupport::programEnvironment(*display, QDir(home.path()), runtime.path());
        bus->addTo(env);
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.setStandardOutputFile(QProcess::nullDevice());
        program.start(quillmereExecutablePath(), QStringList{});
        ASSERT_TRUE(program.waitForStarted(5000));

        tree = std::make_unique<AtspiTree>(bus->accessibilityBus());
        // Listening as a screen reader does, from before the program starts.
        events = std::make_unique<testsupport::AtspiEvents>(bus->accessibilityBus(), *tree);
        const auto root = tree->applicationOf(program.processId(), kStartMs);
        ASSERT_TRUE(root.has_value()) << "the program did not show itself on the accessibility bus";
        app = *root;
        ASSERT_TRUE(wait([&] { return projectRow("Home") && projectRow("Work"); }, kStartMs)) << tree->outline(app).toStdString();
        xWindow = display->waitForWindow("Quillmere", kStepMs);
        ASSERT_TRUE(xWindow.has_value());
    }

    void TearDown() override
    {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished();
        }
    }

    // Two projects with a task each, in the store the program opens.
    void seed()
    {
        const testsupport::ScopedEnv data("XDG_DATA_HOME", home.filePath("data"));
        const store::StoreConfiguration config = RealmManager::localConfiguration();
        ASSERT_TRUE(QDir().mkpath(QFileInfo(config.path).path()));
        auto& manager = RealmManager::shared();
        const auto previous = manager.realm;
        manager.realm = store::Store::open(config);
        for (const auto& [project, task] : {std::pair{"Home", "Water the plants"}, std::pair{"Work", "Write the report"}}) {
            const auto added = manager.addProject(project);
            ASSERT_TRUE(added.has_value());
            QMTask row;
            row.name = QString::fromUtf8(task);
            row.project_id = added->oldId;
            ASSERT_TRUE(manager.addTask(row).has_value());
        }
        manager.realm->close();
        manager.realm = previous;
    }

    static bool wait(const std::function<bool()>& condition, int timeoutMs = kStepMs)
    {
        return testsupport::waitFor(condition, timeoutMs);
    }

    // A row of the list of that name.
    std::optional<AtspiObject> row(const QString& list, const QString& name) const
    {
        const auto found = tree->find(app, [&](const AtspiObject& o) { return tree->name(o) == list; });
        return found ? tree->find(*found, "list item", name) : std::nullopt;
    }
    std::optional<AtspiObject> projectRow(const QString& name) const { return row("Projects", name); }
    bool showsTask(const QString& name) const { return row("Tasks", name).has_value(); }
    bool showsOnly(const QString& task, const QString& other) const { return showsTask(task) && !showsTask(other); }
    bool isFocused(const AtspiObject& object) const { return tree->focused(app) == object; }

    // Keys go to the program's window, which has no window manager to give it the focus.
    bool key(const QString& name) const
    {
        return display->xdotool({"windowfocus", "--sync", *xWindow}) && display->xdotool({"key", "--clearmodifiers", name});
    }
    bool focusWindow() const { return display->xdotool({"windowfocus", "--sync", *xWindow}).has_value(); }
    // Keys and text to the window that has the X focus now (a sheet over the window).
    bool keyHere(const QString& name) const { return display->xdotool({"key", "--clearmodifiers", name}).has_value(); }
    bool typeHere(const QString& text) const
    {
        return display->xdotool({"type", "--delay", "20", "--clearmodifiers", text}).has_value();
    }
    // The focused object, when it is of that role and name.
    bool focusIs(const QString& role, const QString& name) const
    {
        const auto focus = tree->focused(app);
        return focus && tree->roleName(*focus) == role && tree->name(*focus) == name;
    }

    // What a screen reader last heard the focus come to.
    QString lastFocusName() const
    {
        const auto focus = events->focusEvents();
        return focus.isEmpty() ? QString() : focus.last().name;
    }

    // The store as the program wrote it, read while the program runs.
    template<typename Read>
    void readStore(Read read)
    {
        const testsupport::ScopedEnv data("XDG_DATA_HOME", home.filePath("data"));
        auto& manager = RealmManager::shared();
        const auto previous = manager.realm;
        manager.realm = store::Store::open(RealmManager::localConfiguration());
        read(*manager.realm);
        manager.realm->close();
        manager.realm = previous;
    }

    QTemporaryDir home;
    QTemporaryDir runtime;
    std::unique_ptr<testsupport::AtspiBus> bus;
    std::unique_ptr<XvfbDisplay> display;
    std::unique_ptr<DevCloudProcess> cloud;
    std::unique_ptr<AtspiTree> tree;
    std::unique_ptr<testsupport::AtspiEvents> events;
    QProcess program;
    AtspiObject app;
    std::optional<QString> xWindow;
};

TEST_F(AtspiProgramTest, ProjectsAreSwitchedByPressAndFromTheKeyboard)
{
    ASSERT_TRUE(wait([&] { return showsOnly("Water the plants", "Write the report"); })) << tree->outline(app).toStdString();
    const AtspiObject home = *projectRow("Home");
    const AtspiObject work = *projectRow("Work");
    EXPECT_TRUE(tree->hasState(home, AtspiTree::Selected));
    EXPECT_TRUE(tree->hasState(work, AtspiTree::Focusable));

    ASSERT_TRUE(tree->doAction(work, "Press")) << tree->actions(work).join(", ").toStdString();
    ASSERT_TRUE(wait([&] { return showsOnly("Write the report", "Water the plants"); })) << tree->outline(app).toStdString();
    EXPECT_TRUE(tree->hasState(work, AtspiTree::Selected));
    EXPECT_FALSE(tree->hasState(home, AtspiTree::Selected));

    // A focused row, then Return or Space, as a keyboard user does.
    ASSERT_TRUE(focusWindow());
    for (const auto& [row, keyName, task, other] :
         {std::tuple{home, "Return", "Water the plants", "Write the report"}, std::tuple{work, "space", "Write the report", "Water the plants"}}) {
        SCOPED_TRACE(keyName);
        ASSERT_TRUE(tree->grabFocus(row));
        ASSERT_TRUE(wait([&] { return isFocused(row); })) << tree->outline(app).toStdString();
        ASSERT_TRUE(key(keyName));
        ASSERT_TRUE(wait([&] { return showsOnly(task, other); })) << tree->outline(app).toStdString();
        EXPECT_TRUE(isFocused(row)) << "the focus stays on the row";
    }
}

TEST_F(AtspiProgramTest, TheCountdownIsAButtonOfTheWindowWithItsTimeAndItsFocusIsReported)
{
    const auto countdown = tree->find(app, "push button", "Focus timer");
    ASSERT_TRUE(countdown.has_value()) << tree->outline(app).toStdString();
    // Where a screen reader checks that an object is alive: its parent lists it at its index.
    const AtspiObject parent = tree->parent(*countdown);
    EXPECT_EQ(tree->children(parent).value(tree->indexInParent(*countdown)), *countdown);
    EXPECT_TRUE(tree->actions(*countdown).contains("Press"));

    ASSERT_TRUE(focusWindow());
    ASSERT_TRUE(tree->grabFocus(*countdown));
    ASSERT_TRUE(wait([&] { return isFocused(*countdown); })) << tree->outline(app).toStdString();

    // Pressed, it counts down in the open popover; Escape gives the focus back.
    ASSERT_TRUE(tree->doAction(*countdown, "Press"));
    const QRegularExpression minutesAndSeconds("^\\d\\d:\\d\\d$");
    ASSERT_TRUE(wait([&] { return minutesAndSeconds.match(tree->description(*countdown)).hasMatch(); }))
        << tree->description(*countdown).toStdString();
    ASSERT_TRUE(wait([&] { return !isFocused(*countdown) && tree->find(app, "push button", "Pause").has_value(); }))
        << tree->outline(app).toStdString();
    ASSERT_TRUE(key("Escape"));
    EXPECT_TRUE(wait([&] { return isFocused(*countdown); })) << tree->outline(app).toStdString();
}

// A card goes to another column from the keyboard (Ctrl and an arrow, its menu)
// and by its own actions, and the focus stays on it; what moved is stored.
TEST_F(AtspiProgramTest, ACardMovesBetweenColumnsWithoutAMouseAndTheStoreFollows)
{
    ASSERT_TRUE(wait([&] { return showsTask("Water the plants"); })) << tree->outline(app).toStdString();
    const auto board = tree->find(app, "check box", "Kanban");
    ASSERT_TRUE(board.has_value()) << tree->outline(app).toStdString();
    ASSERT_TRUE(tree->doAction(*board, "Toggle") || tree->doAction(*board, "Press")) << tree->actions(*board).join(", ").toStdString();
    const auto card = [&] { return tree->find(app, "push button", "Water the plants"); };
    ASSERT_TRUE(wait([&] { return card().has_value(); })) << tree->outline(app).toStdString();
    EXPECT_EQ(tree->description(*card()), "To Do");
    const QStringList actions = tree->actions(*card());
    for (const char* name : {"Move to Next Action", "Move to Doing", "Move to Done"})
        EXPECT_TRUE(actions.contains(name)) << actions.join(", ").toStdString();

    const auto focusedCardIn = [&](const QString& column) {
        const auto focus = tree->focused(app);
        return focus && tree->name(*focus) == "Water the plants" && tree->description(*focus) == column;
    };
    ASSERT_TRUE(focusWindow());
    ASSERT_TRUE(tree->grabFocus(*card()));
    ASSERT_TRUE(wait([&] { return focusedCardIn("To Do"); })) << tree->outline(app).toStdString();

    // Ctrl+Right: the next column; the focus goes with the card.
    ASSERT_TRUE(key("ctrl+Right"));
    EXPECT_TRUE(wait([&] { return focusedCardIn("Next Action"); })) << tree->outline(app).toStdString();

    // The card's menu, from the keyboard: its second item is "Move to Doing".
    // A popup menu is no child of the program's: a screen reader hears its items as the focus comes to them.
    ASSERT_TRUE(key("shift+F10"));
    ASSERT_TRUE(key("Down") && key("Down"));
    ASSERT_TRUE(wait([&] { return lastFocusName() == "Move to Doing"; })) << lastFocusName().toStdString();
    ASSERT_TRUE(key("Return"));
    ASSERT_TRUE(wait([&] { return focusedCardIn("Doing"); })) << tree->outline(app).toStdString();
    EXPECT_TRUE(tree->actions(*card()).contains("Start interval"));

    // Its own action, as a screen reader offers it.
    ASSERT_TRUE(tree->doAction(*card(), "Move to Done")) << tree->actions(*card()).join(", ").toStdString();
    EXPECT_TRUE(wait([&] { return focusedCardIn("Done"); })) << tree->outline(app).toStdString();

    readStore([](store::Store& store) {
        const auto task = store.objects<QMTask>().filter("name == %@", {QString("Water the plants")}).first();
        ASSERT_TRUE(task.has_value());
        const auto card = store.objects<QMCard>().filter("oldId == %@", {task->card_id.value_or(QString())}).first();
        ASSERT_TRUE(card.has_value());
        EXPECT_EQ(card->name, "Done");
    });
}

// A page chosen with Space or Return keeps the keyboard on its sidebar entry,
// and Tab goes on from there; Return presses "Add project".
TEST_F(AtspiProgramTest, SidebarEntriesAndAddProjectArePressedFromTheKeyboardAndKeepTheFocus)
{
    const auto statistics = tree->find(app, "push button", "Statistics");
    ASSERT_TRUE(statistics.has_value()) << tree->outline(app).toStdString();
    ASSERT_TRUE(focusWindow());
    ASSERT_TRUE(tree->grabFocus(*statistics));
    ASSERT_TRUE(wait([&] { return isFocused(*statistics); })) << tree->outline(app).toStdString();
    ASSERT_TRUE(key("space"));
    ASSERT_TRUE(wait([&] { return !projectRow("Home"); })) << "the Tasks page went";
    EXPECT_TRUE(wait([&] { return focusIs("push button", "Statistics"); })) << tree->outline(app).toStdString();

    ASSERT_TRUE(key("Tab"));
    ASSERT_TRUE(wait([&] { return focusIs("push button", "Settings"); })) << tree->outline(app).toStdString();
    ASSERT_TRUE(key("Return"));
    const auto settings = tree->find(app, "push button", "Settings");
    ASSERT_TRUE(settings.has_value());
    EXPECT_TRUE(wait([&] { return tree->hasState(*settings, AtspiTree::Checked); })) << "its page is on show";
    EXPECT_TRUE(focusIs("push button", "Settings")) << tree->outline(app).toStdString();

    const auto tasks = tree->find(app, "push button", "Tasks");
    ASSERT_TRUE(tasks.has_value());
    ASSERT_TRUE(tree->grabFocus(*tasks));
    ASSERT_TRUE(key("KP_Enter"));
    ASSERT_TRUE(wait([&] { return projectRow("Home").has_value(); })) << tree->outline(app).toStdString();
    EXPECT_TRUE(focusIs("push button", "Tasks")) << tree->outline(app).toStdString();

    const auto add = tree->find(app, "push button", "Add project");
    ASSERT_TRUE(add.has_value()) << tree->outline(app).toStdString();
    ASSERT_TRUE(tree->grabFocus(*add));
    ASSERT_TRUE(wait([&] { return isFocused(*add); }));
    ASSERT_TRUE(key("Return"));
    EXPECT_TRUE(wait([&] { return tree->find(app, [&](const AtspiObject& o) { return tree->name(o) == "Project name"; }).has_value(); }))
        << tree->outline(app).toStdString();
}

// Renamed without a mouse, a project's row and pencil, and what they hold, are
// named and described by the new name when the focus comes back to them, as a
// screen reader that keeps what it read hears them: a long name that the row
// cuts, and back to a short one.
TEST_F(AtspiProgramTest, AfterARenameTheFocusNamesTheNewName)
{
    ASSERT_TRUE(events->isListening());
    ASSERT_TRUE(focusWindow());
    const auto settle = [] { testsupport::waitFor([] { return false; }, 400); };
    const QString longName = "The garden shed, the greenhouse, the long border along the fence and the pond beyond the orchard wall";
    // A project of a long name, added from the keyboard: its row cuts the name.
    const auto add = tree->find(app, "push button", "Add project");
    ASSERT_TRUE(add.has_value());
    ASSERT_TRUE(tree->grabFocus(*add));
    ASSERT_TRUE(key("Return"));
    ASSERT_TRUE(wait([&] { return focusIs("text", "Project name"); })) << tree->outline(app).toStdString();
    ASSERT_TRUE(typeHere(longName) && keyHere("Return"));
    ASSERT_TRUE(wait([&] { return projectRow(longName).has_value(); })) << tree->outline(app).toStdString();
    ASSERT_TRUE(focusWindow());

    // From the row, its pencil pressed by a screen reader; from the pencil, by keys.
    for (const auto& [from, to, fromPencil] : {std::tuple{longName, QString("Chores"), false},
                                                std::tuple{QString("Chores"), longName, true},
                                                std::tuple{longName, QString("Errands"), true}}) {
        SCOPED_TRACE((fromPencil ? "from the pencil to " : "from the row to ") + to.toStdString());
        const AtspiObject row = *projectRow(from);
        ASSERT_TRUE(tree->grabFocus(row));
        ASSERT_TRUE(wait([&] { return isFocused(row); }));
        const auto pencil = tree->find(row, "push button", "Edit project");
        ASSERT_TRUE(pencil.has_value()) << tree->outline(row).toStdString();
        if (fromPencil)
            ASSERT_TRUE(key("Tab") && key("Return"));
        else
            ASSERT_TRUE(tree->doAction(*pencil, "Press")) << tree->actions(*pencil).join(", ").toStdString();
        ASSERT_TRUE(key("Down"));
        ASSERT_TRUE(wait([&] { return lastFocusName() == "Edit"; })) << lastFocusName().toStdString();
        ASSERT_TRUE(key("Return"));
        ASSERT_TRUE(wait([&] { return focusIs("text", "Project name"); })) << tree->outline(app).toStdString();
        ASSERT_TRUE(keyHere("ctrl+a") && typeHere(to));
        settle();
        events->clear();
        ASSERT_TRUE(keyHere("Return"));
        ASSERT_TRUE(wait([&] { return projectRow(to).has_value(); })) << tree->outline(app).toStdString();
        // The window comes back to the front, as a window manager brings it.
        ASSERT_TRUE(focusWindow());
        ASSERT_TRUE(wait([&] { return !events->focusEvents().isEmpty(); }));
        settle();
        const auto heard = events->focusEvents().last();
        EXPECT_EQ(heard.name, fromPencil ? QString("Edit project") : to);
        if (fromPencil)
            EXPECT_EQ(heard.description, to);
        // What the focused row holds, read as a screen reader reads it on.
        const AtspiObject focusedRow = fromPencil ? tree->parent(heard.source) : heard.source;
        for (const AtspiObject& part : tree->children(focusedRow)) {
            EXPECT_FALSE(tree->name(part) == from || tree->description(part) == from)
                << tree->roleName(part).toStdString() << ": " << tree->name(part).toStdString() << " / "
                << tree->description(part).toStdString();
        }
    }
}

} // namespace
