/*
 * Tries the date's forms in order and takes the first that leaves the name its reserved width.
 */
#include "ui/tasks/TaskTextRoom.h"

#include <algorithm>
#include <cmath>

namespace TaskTextRoom {

Placement place(int left, int right, int nameWidth, const QList<int>& dateWidths)
{
    const int room = std::max(0, right - left);
    // With room 300, a name of 400 and dates of 70 and 35, 225 is kept: the first date leaves 220
    // and is refused, the second leaves 255 and is taken.
    const int kept = std::min(nameWidth, int(std::ceil(room * nameShare)));
    Placement placement;
    for (int form = 0; form < dateWidths.size(); ++form) {
        const int nameRoom = room - gap - dateWidths[form];
        if (nameRoom < kept)
            continue;
        placement.nameWidth = std::min(nameWidth, nameRoom);
        placement.dateForm = form;
        placement.dateWidth = dateWidths[form];
        placement.dateX = right - dateWidths[form];
        return placement;
    }
    placement.nameWidth = std::min(nameWidth, room);
    return placement;
}

} // namespace TaskTextRoom
