/*
 * Declares the page that owns both entry lists and serves them to its two list views as their data
 * source. Fetching, storing and showing run through the private Board value, which selects the
 * database path, the list and the view together.
 */
#pragma once

#include "ui/kit/MainViewViewController.h"
#include "ui/leaderboard/User.h"
#include "ui/leaderboard/UserCollectionView.h"

#include <QJsonValue>
#include <QList>

class ProfileImageLoader;
class QLabel;
class QScrollArea;

namespace cloud {
class RealtimeDatabase;
}

// The Leaderboard page: this week's and yesterday's top users, read once from
// the realtime database when the page is made.
class LeaderboardViewController : public MainViewViewController, public UserCollectionViewDataSource
{
    Q_OBJECT
public:
    // Both heights are used twice, for the list anchors and for the total height of the scrolled
    // document.
    static constexpr int weeklyListHeight = 345;
    static constexpr int dailyListHeight = 365;

    explicit LeaderboardViewController(cloud::RealtimeDatabase& database, QWidget* parent = nullptr);
    LeaderboardViewController();
    ~LeaderboardViewController() override;

    const QList<User>& listUserDaily() const { return m_listUserDaily; }
    const QList<User>& listUserWeekly() const { return m_listUserWeekly; }
    QLabel* titleLabel() const { return m_titleLabel; }
    QLabel* yesterdayTitleLabel() const { return m_yesterdayTitleLabel; }
    UserCollectionView* collectionView() const { return m_collectionView; }
    UserCollectionView* yesterdayCollectionView() const { return m_yesterdayCollectionView; }
    QScrollArea* scrollView() const { return m_scrollView; }

    void fetchDailyLeaderboard();
    void fetchWeeklyLeaderboard();

    int numberOfItems(UserCollectionView* view) override;
    UserCell* itemForIndex(UserCollectionView* view, int index) override;

private:
    // Daily goes with m_listUserDaily and m_yesterdayCollectionView, Weekly with m_listUserWeekly
    // and m_collectionView.
    enum class Board { Daily, Weekly };

    void setupUI();
    void fetch(Board board);
    void applyEntries(Board board, QList<User> users);
    UserCollectionView* makeCollectionView();
    static QLabel* makeHeaderLabel(const QString& text, QWidget* parent);

    cloud::RealtimeDatabase& m_database;
    // A child of the page, shared by both lists; it must outlast their rows.
    ProfileImageLoader* m_imageLoader;
    QList<User> m_listUserDaily;
    QList<User> m_listUserWeekly;
    QLabel* m_titleLabel;
    QLabel* m_yesterdayTitleLabel;
    // Owns the document with the headers and lists once setupUI() has run, so deleting it also
    // ends the label and view pointers here.
    QScrollArea* m_scrollView = nullptr;
    UserCollectionView* m_yesterdayCollectionView = nullptr;
    UserCollectionView* m_collectionView = nullptr;
};
