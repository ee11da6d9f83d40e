#pragma once

#include "platform/Anchors.h"

// Centring as Qt's box layouts centre a smaller view: an odd leftover point goes
// after the view (below it, or to its right), so the view lands on whole pixels
// the same way on every pass.
namespace ProjectPaneAnchors {

inline platform::Anchor centredX()
{
    return platform::Anchor::centerX(-0.5);
}

inline platform::Anchor centredY()
{
    return platform::Anchor::centerY(-0.5);
}

} // namespace ProjectPaneAnchors
