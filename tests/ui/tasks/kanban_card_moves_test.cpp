/*
 * Checks which moves a kanban card offers and which keys ask for them, through tables of cases
 * that share no state. Each test passes the card's column as an optional text and compares the
 * whole answer. The texts expected from actions are fed back into targetOfAction, so the wording
 * of an action and the reading of it have to agree. The same texts go to keysOf, whose answers
 * have to fit the keys that forKey accepts.
 */
#include "support/QtPrinters.h"
#include "ui/tasks/KanbanCardMoves.h"

#include <gtest/gtest.h>

namespace {

using KanbanCardMoves::KeyRequest;
using Kind = KanbanCardMoves::KeyRequest::Kind;

TEST(KanbanCardMovesTest, ACardOffersEveryOtherColumnAndTheStartOnlyInDoing)
{
    struct Case
    {
        std::optional<QString> column;
        QStringList actions;
    };
    const Case cases[] = {
        {QString("To Do"), {"Move to Next Action", "Move to Doing", "Move to Done"}},
        {QString("Next Action"), {"Move to To Do", "Move to Doing", "Move to Done"}},
        {QString("Doing"), {"Move to To Do", "Move to Next Action", "Move to Done", "Start interval"}},
        {QString("Done"), {"Move to To Do", "Move to Next Action", "Move to Doing"}},
        // Names are exact texts: another case or no column offers nothing.
        {QString("doing"), {}},
        {std::nullopt, {}},
    };
    for (const Case& c : cases) {
        const QString what = c.column.value_or("no column");
        EXPECT_EQ(KanbanCardMoves::actions(c.column), c.actions) << what.toStdString();
        for (const QString& action : c.actions) {
            // This action names no column: cut at 8 characters it would leave "terval", so the
            // loop passes over it and a check below expects no target for it.
            if (action == "Start interval")
                continue;
            // "Move to " is 8 characters long, so mid(8) of "Move to Doing" is "Doing".
            EXPECT_EQ(KanbanCardMoves::targetOfAction(c.column, action), action.mid(8)) << what.toStdString();
        }
    }
    // A move to where the card is, or to a column the board has not, is no action of it.
    EXPECT_EQ(KanbanCardMoves::targetOfAction(QString("Doing"), "Move to Doing"), std::nullopt);
    EXPECT_EQ(KanbanCardMoves::targetOfAction(QString("Doing"), "Move to Later"), std::nullopt);
    EXPECT_EQ(KanbanCardMoves::targetOfAction(QString("Doing"), "Start interval"), std::nullopt);
}

TEST(KanbanCardMovesTest, KeysOnAFocusedCard)
{
    struct Case
    {
        const char* what;
        std::optional<QString> column;
        int key;
        Qt::KeyboardModifiers modifiers;
        KeyRequest expected;
    };
    // A menu request carries no target column, while a move has to name one. An empty {} in the
    // table is a key that asks for nothing.
    const KeyRequest menu{Kind::Menu, std::nullopt};
    const auto move = [](const char* to) { return KeyRequest{Kind::Move, QString(to)}; };
    // Neighbours follow the order To Do, Next Action, Doing, Done, and the ends do not wrap round.
    // The keypad flag has to be ignored but Shift has to count, so neither an exact comparison
    // with Ctrl nor a mere test that Ctrl is held would pass every row.
    const Case cases[] = {
        {"Ctrl+Right from To Do", QString("To Do"), Qt::Key_Right, Qt::ControlModifier, move("Next Action")},
        {"Ctrl+Right from Doing", QString("Doing"), Qt::Key_Right, Qt::ControlModifier, move("Done")},
        {"Ctrl+Left from Doing", QString("Doing"), Qt::Key_Left, Qt::ControlModifier, move("Next Action")},
        {"the keypad's arrow", QString("Next Action"), Qt::Key_Left, Qt::ControlModifier | Qt::KeypadModifier,
         move("To Do")},
        {"Ctrl+Left at the left edge", QString("To Do"), Qt::Key_Left, Qt::ControlModifier, {}},
        {"Ctrl+Right at the right edge", QString("Done"), Qt::Key_Right, Qt::ControlModifier, {}},
        {"a plain arrow", QString("To Do"), Qt::Key_Right, Qt::NoModifier, {}},
        {"Ctrl+Shift+Right", QString("To Do"), Qt::Key_Right, Qt::ControlModifier | Qt::ShiftModifier, {}},
        {"Ctrl+Right without a column", std::nullopt, Qt::Key_Right, Qt::ControlModifier, {}},
        {"the menu key", QString("Done"), Qt::Key_Menu, Qt::NoModifier, menu},
        {"Shift+F10", QString("To Do"), Qt::Key_F10, Qt::ShiftModifier, menu},
        {"F10 alone", QString("To Do"), Qt::Key_F10, Qt::NoModifier, {}},
        {"the menu key without a column", std::nullopt, Qt::Key_Menu, Qt::NoModifier, {}},
        {"Return opens the task, no move", QString("To Do"), Qt::Key_Return, Qt::NoModifier, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KanbanCardMoves::forKey(c.column, c.key, c.modifiers), c.expected) << c.what;
}

TEST(KanbanCardMovesTest, TheKeysOfEachActionAreNamedForAssistiveTechnology)
{
    const std::optional<QString> doing = QString("Doing");
    EXPECT_EQ(KanbanCardMoves::keysOf(doing, "Move to Next Action"), (QStringList{"Ctrl+Left", "Shift+F10"}));
    EXPECT_EQ(KanbanCardMoves::keysOf(doing, "Move to Done"), (QStringList{"Ctrl+Right", "Shift+F10"}));
    // To Do lies two columns left of Doing, so no single arrow reaches it and only the menu's key
    // is named.
    EXPECT_EQ(KanbanCardMoves::keysOf(doing, "Move to To Do"), QStringList{"Shift+F10"});
    EXPECT_EQ(KanbanCardMoves::keysOf(doing, "Start interval"), QStringList{"Shift+F10"});
    // Done does not offer the start, so even a known action text has no keys there.
    EXPECT_EQ(KanbanCardMoves::keysOf(QString("Done"), "Start interval"), QStringList());
    EXPECT_EQ(KanbanCardMoves::keysOf(doing, "Press"), QStringList());
}

} // namespace
