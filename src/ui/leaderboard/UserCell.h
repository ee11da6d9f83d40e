#pragma once

#include "ui/leaderboard/ProfileImageLoader.h"
#include "ui/leaderboard/User.h"

#include <QImage>
#include <QLabel>
#include <QWidget>

#include <memory>
#include <optional>

// A circular picture (the profile image of a row).
class ProfileImageView : public QWidget
{
    Q_OBJECT
public:
    explicit ProfileImageView(QWidget* parent = nullptr);
    void setImage(const QImage& image);
    const QImage& image() const { return m_image; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_image;
};

// One row of a leaderboard list: picture, name, intervals and focus time.
class UserCell : public QWidget
{
    Q_OBJECT
public:
    static constexpr int rowHeight = 25;

    // Pictures are loaded through `loader`, which outlives the cell.
    explicit UserCell(ProfileImageLoader* loader, QWidget* parent = nullptr);

    ProfileImageView* profileImageView() const { return m_profileImageView; }
    QLabel* nameLabel() const { return m_nameLabel; }
    QLabel* intervalLabel() const { return m_intervalLabel; }
    QLabel* minutesLabel() const { return m_minutesLabel; }

    // Shows the entry. The picture is "defaultProfileImage" until the entry's own
    // has loaded; a picture still loading for the entry shown before is dropped.
    void configureUser(const User& user);
    const std::optional<User>& user() const { return m_user; }

    static QString intervalText(std::int64_t interval);
    static QImage defaultProfileImage();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutRow();

    ProfileImageLoader* m_loader;
    ProfileImageView* m_profileImageView;
    QLabel* m_nameLabel;
    QLabel* m_intervalLabel;
    QLabel* m_minutesLabel;
    std::optional<User> m_user;
    std::unique_ptr<ProfileImageLoader::Load> m_imageLoad;
};
