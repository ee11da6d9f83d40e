/*
 * Puts together one framed instruction from three labels and starts the arrow's bounce. The
 * constructor styles the labels, sizes the box and then places them, an order the sums in
 * layoutLabels depend on.
 */
#include "ui/tasks/GuideInstructionBox.h"

#include "services/Theme.h"
#include "ui/kit/BouncePlayer.h"
#include "ui/kit/UIUtils.h"
#include "ui/tasks/OnboardingGuide.h"

#include <QLabel>
#include <QParallelAnimationGroup>

GuideInstructionBox::GuideInstructionBox(const QString& title, const QString& message, QSize size, QWidget* parent)
    : QWidget(parent), m_arrow(new QLabel(QStringLiteral("↑"), this)), m_title(new QLabel(title, this)),
      m_message(new QLabel(message, this))
{
    setObjectName(QStringLiteral("instructionView"));
    // A QWidget subclass paints a style sheet's border and background only with this attribute.
    setAttribute(Qt::WA_StyledBackground);
    const QColor red = OnboardingGuide::red();
    // The selector names the box by its object name, so the labels inside get no frame.
    setStyleSheet(QStringLiteral("#instructionView { border: 2px solid %1; border-radius: 5px; background: %2; }")
                      .arg(red.name(), Theme::themeBackgroundColor().name()));
    UIUtils::styleLabel(m_arrow, red, 20);
    m_arrow->setObjectName(QStringLiteral("bouncingArrow"));
    UIUtils::styleLabel(m_title, red, 12);
    UIUtils::styleLabel(m_message, red, 14);
    for (QLabel* label : {m_arrow, m_title, m_message})
        label->setTextFormat(Qt::PlainText);
    // The size must be set first, since centring uses width().
    resize(size);
    layoutLabels();
    BouncePlayer::play(UIUtils::bounceAnimation(m_arrow));
}

void GuideInstructionBox::layoutLabels()
{
    // Arrow, title and message, centred, top to bottom; placed once, as frames:
    // the arrow bounces, and what is below it stays.
    auto place = [this](QLabel* label, int top) {
        const QSize hint = label->sizeHint();
        // A label 60 wide in a box of 200 starts at 70.
        label->setGeometry((width() - hint.width()) / 2, top, hint.width(), hint.height());
        return top + hint.height();
    };
    // Each call returns the label's lower edge: an arrow 24 high ends at 34, so the title starts
    // at 36.
    int bottom = place(m_arrow, 10);
    bottom = place(m_title, bottom + 2);
    place(m_message, bottom + 10);
}
