/*
 * Draws one leaderboard row: a round picture, the name, the interval count and the focus time.
 * configureUser() fills the labels, shows the default picture and starts loading the user's own,
 * which replaces it if the load succeeds. Positions are computed by hand in layoutRow(), which
 * runs again when the size or the user changes.
 */
#include "ui/leaderboard/UserCell.h"

#include "ui/kit/RoundClip.h"
#include "platform/Fonts.h"
#include "platform/Images.h"
#include "ui/kit/DefaultLabelColor.h"
#include "ui/kit/UIUtils.h"

#include <QPainter>

namespace {

constexpr int imageSize = 20;

} // namespace

ProfileImageView::ProfileImageView(QWidget* parent) : QWidget(parent)
{
    setAccessibleName(tr("Profile picture"));
    setFixedSize(imageSize, imageSize);
}

void ProfileImageView::setImage(const QImage& image)
{
    m_image = image;
    update();
}

// The picture is scaled to fill the square whatever its own size, and the clip must be set before
// drawing. A null image leaves the area empty.
void ProfileImageView::paintEvent(QPaintEvent*)
{
    if (m_image.isNull())
        return;
    QPainter painter(this);
    clipToCircle(painter, QRectF(rect()));
    painter.drawImage(QRectF(rect()), m_image);
}

UserCell::UserCell(ProfileImageLoader* loader, QWidget* parent)
    : QWidget(parent)
    , m_loader(loader)
    , m_profileImageView(new ProfileImageView(this))
    , m_nameLabel(new QLabel(this))
    , m_intervalLabel(new QLabel(this))
    , m_minutesLabel(new QLabel(this))
{
    for (QLabel* label : {m_nameLabel, m_intervalLabel, m_minutesLabel}) {
        applyDefaultLabelStyle(label);
        label->setFont(platform::Fonts::system(13));
    }
    // A screen reader reads each label's text, as a sighted user does; what it is goes in its description.
    m_nameLabel->setAccessibleDescription(tr("Name"));
    m_intervalLabel->setAccessibleDescription(tr("Intervals"));
    m_minutesLabel->setAccessibleDescription(tr("Focus time"));
    resize(200, rowHeight);
    // Called directly because Qt holds back the resize event of a widget that is not shown yet.
    layoutRow();
}

QString UserCell::intervalText(std::int64_t interval)
{
    return QString::number(interval) + " intervals";
}

QImage UserCell::defaultProfileImage()
{
    return platform::Images::named(QStringLiteral("defaultProfileImage"), QSize(imageSize, imageSize), 2.0)
        .value_or(QImage());
}

void UserCell::configureUser(const User& user)
{
    m_user = user;
    m_nameLabel->setText(user.name);
    m_intervalLabel->setText(intervalText(user.interval));
    m_minutesLabel->setText(UIUtils::durationText(user.time));
    m_profileImageView->setAccessibleName(tr("Profile picture of %1").arg(user.name));
    m_imageLoad.reset(); // a picture of the entry shown before never lands here
    m_profileImageView->setImage(defaultProfileImage());
    if (m_loader) {
        // The callback may use this cell because the cell holds the load, and dropping the load
        // cancels the answer. Without a loader, or with an address that can't be loaded, the
        // default picture stays.
        m_imageLoad = m_loader->load(user.profileUrl, [this](std::optional<QImage> image) {
            m_imageLoad.reset();
            if (image)
                m_profileImageView->setImage(*image);
        });
    }
    // The name label's width depends on its text, so new text needs a new layout.
    layoutRow();
}

void UserCell::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutRow();
}

void UserCell::layoutRow()
{
    const int w = width();
    const int h = height();
    auto centred = [h](QWidget* view, int x, int width) {
        const int viewHeight = std::min(h, view->sizeHint().height());
        view->setGeometry(x, (h - viewHeight) / 2, width, viewHeight);
    };
    m_profileImageView->move(0, (h - imageSize) / 2);
    // Both numbers keep their full width; the name takes what is left of them.
    const int minutesLeft = w - 20 - 140;
    // At a width of 500 the minutes start at 340, the intervals at 210 and the name at 40, leaving
    // the name up to 170.
    const int intervalLeft = minutesLeft - 30 - 100;
    centred(m_minutesLabel, minutesLeft, 140);
    centred(m_intervalLabel, intervalLeft, 100);
    const int nameLeft = imageSize + 20;
    // At a width of 330 or less nothing is left for the name, and the lower bound keeps its width
    // at 0 instead of negative.
    centred(m_nameLabel, nameLeft, std::max(0, std::min(m_nameLabel->sizeHint().width(), intervalLeft - nameLeft)));
}
