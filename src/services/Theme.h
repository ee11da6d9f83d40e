#pragma once

#include <QColor>
#include <QImage>
#include <QString>

#include <optional>

class QWidget;

// The shared vocabulary of colours and appearance: the dark-mode test, the fixed
// colour constants, the hex colour parser and printer, the lightness test, the
// drag snapshot, the icon tint and the kanban column tag of a collection view.
namespace Theme {

// Dark exactly when the user default "AppleInterfaceStyle" holds a value; with
// no such default, as the desktop's appearance setting says, and without one
// when the application palette is dark. Asked afresh on every call.
bool isDarkMode();

// Picks the dark or light member of a pair of hex colours by the theme test.
// A pair that one place alone uses is written there; the pairs below are the
// ones several views share, so each is spelled once.
QColor themed(const char* darkHex, const char* lightHex);
QColor themeTextColor();       // "#FFFFFF" / "#505C6C"
QColor themeBackgroundColor(); // "#1C2021" / "#F5F7F8"
// "#303440" / "#FFFFFF": the sidebar and the menu bar beside it.
QColor sidebarBackgroundColor();
// "#272728" / borderLineColor: the task page's divider and separator lines.
QColor separatorColor();
// "#1E1F21" / "#5D6672" at alpha 0.1: the left pane's button bar and the add/edit task pane.
QColor taskPaneFillColor();
// "#1E1F21" / "#FFFFFF": the task pane's progress box and its "ADD NEW TASK" button.
QColor taskPaneBoxColor();
// "#2A2A2C" / "#FFFFFF": task rows and cards, and the add/edit pane's fields.
QColor taskItemBackgroundColor();

const QColor& borderLineColor();
const QColor& primaryTextColor();
const QColor& accentColor();
const QColor& ringTrackColor();
const QColor& workIntervalColor();
const QColor& breakIntervalColor();

// "#RRGGBB" or "#AARRGGBB" (the "#" optional, case and surrounding white space
// ignored), "clear" for the transparent colour; any other length gives blue.
QColor colorFromHex(const QString& hex, std::optional<float> alpha = std::nullopt);
// "#RRGGBB" ("clear" when fully transparent), or "#RRGGBBAA" when alpha is asked for.
std::optional<QString> hexString(const QColor& color, bool includeAlpha = false);
// Perceived brightness above one half.
bool isLightColor(const QColor& color);

// A picture of the widget's current bounds (transparent when it cannot be drawn).
QImage snapshotImage(QWidget* view);
// A copy of the image painted in one colour wherever it is opaque.
QImage tintedImage(const QImage& image, const QColor& color);

// The kanban column a collection view shows, if it was tagged with one.
std::optional<QString> kanbanColumnName(const QWidget* collectionView);
void setKanbanColumnName(QWidget* collectionView, const std::optional<QString>& name);

} // namespace Theme
