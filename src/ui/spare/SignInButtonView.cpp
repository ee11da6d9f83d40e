/*
 * Builds an icon label and a text label and anchors them in a row, centred vertically; all of it
 * happens once, in the constructor.
 */
#include "ui/spare/SignInButtonView.h"

#include "platform/Anchors.h"
#include "platform/Fonts.h"
#include "platform/Images.h"

#include <QLabel>

using platform::Anchor;

SignInButtonView::SignInButtonView(QWidget* parent) : QWidget(parent), imageView(new QLabel(this)), textField(new QLabel("Sign in", this))
{
    imageView->setAccessibleName("Sign in");
    imageView->setAlignment(Qt::AlignCenter);
    // Without the image the label stays empty but keeps its 20 x 20 place and its accessible name,
    // so the text does not move.
    if (const auto image = platform::Images::named("icon_signin", QSize(20, 20), devicePixelRatioF())) {
        QPixmap pixmap = QPixmap::fromImage(*image);
        // Without the ratio the pixmap would be drawn too large: at ratio 2 a 40-pixel image now
        // comes out 20 wide.
        pixmap.setDevicePixelRatio(devicePixelRatioF());
        imageView->setPixmap(pixmap);
    }
    textField->setFont(platform::Fonts::namedOrSystem("SegoeUI", 14));
    textField->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    textField->setTextInteractionFlags(Qt::NoTextInteraction);
    textField->setAttribute(Qt::WA_TranslucentBackground);

    platform::Anchors::make(imageView, {Anchor::left(10), Anchor::centerY(), Anchor::width(20), Anchor::height(20)});
    // The text starts at 10 + 20 + 8 = 38.
    platform::Anchors::make(textField, {Anchor::left(8).to(imageView, Anchor::Attribute::Right), Anchor::centerY(),
                                        Anchor::right()});
}
