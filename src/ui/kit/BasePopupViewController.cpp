#include "ui/kit/BasePopupViewController.h"

#include "platform/Anchors.h"
#include "platform/Fonts.h"
#include "platform/Images.h"
#include "platform/Sheet.h"
#include "services/Theme.h"
#include "ui/kit/ControlStyles.h"
#include "ui/kit/FocusRingHost.h"
#include "ui/kit/ThemeTextColor.h"

#include <QLabel>
#include <QPushButton>

using platform::Anchor;

BasePopupViewController::BasePopupViewController(QWidget* parent)
    : QWidget(parent), m_closeButton(new QPushButton), m_popupHeaderLabel(new QLabel)
{
    m_closeButton->setObjectName("closeButton");
    m_popupHeaderLabel->setObjectName("popupHeaderLabel");
    fillWithThemeBackground(this);
    setupCloseButton();
    setupHeader(QString());
}

void BasePopupViewController::setupHeader(const QString& text)
{
    m_popupHeaderLabel->setText(text);
    // The sheet is named by its header.
    setWindowTitle(text);
    m_popupHeaderLabel->setTextFormat(Qt::PlainText);
    m_popupHeaderLabel->setFont(platform::Fonts::system(18, true));
    m_popupHeaderLabel->setAlignment(Qt::AlignCenter);
    setThemeTextColor(m_popupHeaderLabel);
    if (m_popupHeaderLabel->parentWidget() != this) {
        m_popupHeaderLabel->setParent(this);
        m_popupHeaderLabel->show();
    }
    m_popupHeaderLabel->adjustSize();
    platform::Anchors::remake(m_popupHeaderLabel, {Anchor::top(20), Anchor::centerX()});
}

void BasePopupViewController::setupCloseButton()
{
    if (auto image = platform::Images::named(QStringLiteral("close_black"), QSize(24, 24), devicePixelRatioF())) {
        // The black cross would vanish on the dark background: it takes the theme's text colour there.
        const QImage look = Theme::isDarkMode() ? Theme::tintedImage(*image, Theme::themeTextColor()) : *image;
        m_closeButton->setIcon(QIcon(QPixmap::fromImage(look)));
        m_closeButton->setIconSize(QSize(24, 24));
    }
    m_closeButton->setAccessibleName(QObject::tr("Close"));
    m_closeButton->setFlat(true);
    m_closeButton->setStyleSheet(ControlStyles::borderlessButton());
    m_closeButton->setCursor(Qt::PointingHandCursor);
    m_closeButton->disconnect(this);
    connect(m_closeButton, &QPushButton::clicked, this, &BasePopupViewController::closeButtonClicked);
    if (m_closeButton->parentWidget() != this) {
        m_closeButton->setParent(this);
        m_closeButton->show();
    }
    // Borderless, it shows the keyboard by the ring around it.
    FocusRingHost::ring(m_closeButton, this);
    platform::Anchors::remake(m_closeButton, {Anchor::top(10), Anchor::right(-10), Anchor::width(24), Anchor::height(24)});
}

void BasePopupViewController::closeButtonClicked()
{
    platform::Sheet::dismiss(this);
}
