/*
 * Shares a card's text room between name and date, in plain integers.
 */
#include "ui/tasks/KanbanCardText.h"

#include <algorithm>

namespace KanbanCardText {

Placement place(int left, int right, int nameWidth, int readableName, const QList<int>& dateWidths)
{
    const int room = std::max(0, right - left);
    Placement placement;
    if (dateWidths.isEmpty()) {
        placement.nameWidth = std::min(nameWidth, room);
        return placement;
    }
    const int kept = std::min(nameWidth, readableName);
    int form = 0;
    // With room 195, readable name 60 and date forms 130 and 40, the whole date leaves 55, so form
    // 1 is taken and the name may have 145.
    while (form + 1 < dateWidths.size() && room - gap - dateWidths[form] < kept)
        ++form;
    // The shortest form stays even when it leaves the name nothing.
    placement.dateForm = form;
    placement.dateWidth = std::min(dateWidths[form], room);
    placement.dateX = right - placement.dateWidth;
    placement.nameWidth = std::clamp(room - gap - placement.dateWidth, 0, nameWidth);
    return placement;
}

} // namespace KanbanCardText
