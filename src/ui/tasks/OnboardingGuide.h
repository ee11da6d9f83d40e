#pragma once

#include <QColor>
#include <QString>

// The onboarding guide's user defaults (a key never written reads false; the
// first one is registered true at start-up).
namespace GuideFlags {

inline const QString isShowingStep1 = QStringLiteral("isShowingStep1");
inline const QString isShowingStep2 = QStringLiteral("isShowingStep2");
inline const QString isShowingStep3 = QStringLiteral("isShowingStep3");
inline const QString isFinishedGuide = QStringLiteral("isFinishedGuide");

} // namespace GuideFlags

namespace OnboardingGuide {

// The one red of every step's box, texts and frames: the system red, the same
// in both appearances.
inline QColor red()
{
    return QColor(0xFF, 0x3B, 0x30);
}

} // namespace OnboardingGuide
