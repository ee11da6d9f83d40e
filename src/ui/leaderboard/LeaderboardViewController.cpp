/*
 * Builds a scrolling page with two user lists and fills them from the database. The constructor
 * lays out the views and then starts one fetch per board. Each answer is parsed where it arrives
 * and handed to the main queue, where applyEntries() stores the list and reloads its view. The
 * views pull their rows back through numberOfItems() and itemForIndex(), which tell the two lists
 * apart by view pointer. The daily board feeds the view titled as yesterday's, the weekly board
 * the other.
 */
#include "ui/leaderboard/LeaderboardViewController.h"

#include "cloud/RealtimeDatabase.h"
#include "platform/Anchors.h"
#include "platform/Console.h"
#include "platform/Fonts.h"
#include "platform/MainQueue.h"
#include "services/Theme.h"
#include "ui/kit/ThemeTextColor.h"
#include "ui/leaderboard/LeaderboardEntries.h"
#include "ui/leaderboard/ProfileImageLoader.h"
#include "ui/leaderboard/UserCell.h"

#include <QLabel>
#include <QPointer>
#include <QScrollArea>

using platform::Anchor;
using platform::Console::print;

namespace {

const QString dailyPath = QStringLiteral("leaderboard/daily");
const QString weeklyPath = QStringLiteral("leaderboard/weekly");

} // namespace

LeaderboardViewController::LeaderboardViewController() : LeaderboardViewController(cloud::RealtimeDatabase::database())
{
}

// The database is kept by reference, so it must outlive the page. The image loader is made here,
// before setupUI(), because the list views receive it when they are created.
LeaderboardViewController::LeaderboardViewController(cloud::RealtimeDatabase& database, QWidget* parent)
    : MainViewViewController(parent)
    , m_database(database)
    , m_imageLoader(new ProfileImageLoader(this))
    , m_titleLabel(makeHeaderLabel(QStringLiteral("This Week's Top Users"), this))
    , m_yesterdayTitleLabel(makeHeaderLabel(QStringLiteral("Yesterday's Top Users"), this))
{
    // The views have to exist before the fetches start, since applyEntries() reloads them without
    // a null check.
    setupUI();
    fetchDailyLeaderboard();
    fetchWeeklyLeaderboard();
}

// Left to the base class, the children would be deleted in the order they were added, the loader
// ahead of the scroll view. The entry lists would be gone by then too, while the views still have
// this page as their data source.
LeaderboardViewController::~LeaderboardViewController()
{
    // The rows go before the loader their pictures come from.
    delete m_scrollView;
}

// Static, as it runs in the initialiser list before the page is fully built. The parent given
// there is temporary: setupUI() moves the labels into the scrolled document.
QLabel* LeaderboardViewController::makeHeaderLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    QFont font = platform::Fonts::system(15);
    font.setWeight(QFont::Medium);
    label->setFont(font);
    setThemeTextColor(label);
    return label;
}

// The view is made without a parent, and setupUI() must give it one so that it is deleted with the
// page.
UserCollectionView* LeaderboardViewController::makeCollectionView()
{
    auto* view = new UserCollectionView(Theme::themeBackgroundColor(), m_imageLoader);
    return view;
}

void LeaderboardViewController::setupUI()
{
    m_scrollView = new QScrollArea(this);
    m_scrollView->setFrameShape(QFrame::NoFrame);
    m_scrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollView->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scrollView->setWidgetResizable(true);
    m_scrollView->viewport()->setAutoFillBackground(false);
    // Tab goes to the two named lists, which the scroll view brings into sight; it is no stop itself.
    m_scrollView->setFocusPolicy(Qt::NoFocus);
    platform::Anchors::pinEdges(m_scrollView);

    auto* document = new QWidget;
    document->setAutoFillBackground(false);
    m_collectionView = makeCollectionView();
    m_yesterdayCollectionView = makeCollectionView();
    m_collectionView->setAccessibleName(m_titleLabel->text());
    m_yesterdayCollectionView->setAccessibleName(m_yesterdayTitleLabel->text());
    // All four become children of the document, so the anchors below relate siblings and the views
    // scroll together.
    for (QWidget* view : {static_cast<QWidget*>(m_titleLabel), static_cast<QWidget*>(m_collectionView),
                          static_cast<QWidget*>(m_yesterdayTitleLabel),
                          static_cast<QWidget*>(m_yesterdayCollectionView)})
        view->setParent(document);
    platform::Anchors::make(m_titleLabel, {Anchor::top(20), Anchor::centerX()});
    platform::Anchors::make(m_collectionView, {Anchor::top(20).to(m_titleLabel, Anchor::Attribute::Bottom),
                                               Anchor::left(20), Anchor::right(-20),
                                               Anchor::height(weeklyListHeight)});
    platform::Anchors::make(m_yesterdayTitleLabel,
                            {Anchor::top(20).to(m_collectionView, Anchor::Attribute::Bottom), Anchor::centerX()});
    platform::Anchors::make(m_yesterdayCollectionView,
                            {Anchor::top(20).to(m_yesterdayTitleLabel, Anchor::Attribute::Bottom), Anchor::left(20),
                             Anchor::right(-20), Anchor::height(dailyListHeight)});
    // The document's height follows from the stack of headers and lists; its width from the scroll view.
    document->setFixedHeight(20 + m_titleLabel->sizeHint().height() + 20 + weeklyListHeight + 20 +
                             m_yesterdayTitleLabel->sizeHint().height() + 20 + dailyListHeight);
    m_scrollView->setWidget(document);
    // QScrollArea::setWidget() turns background filling on for its widget, so it is switched off
    // again after that call.
    m_scrollView->widget()->setAutoFillBackground(false);

    // Connected last, since the data source methods compare the asking view with both members,
    // which must be set by then.
    m_collectionView->setDataSource(this);
    m_yesterdayCollectionView->setDataSource(this);
}

void LeaderboardViewController::fetchDailyLeaderboard()
{
    fetch(Board::Daily);
}

void LeaderboardViewController::fetchWeeklyLeaderboard()
{
    fetch(Board::Weekly);
}

void LeaderboardViewController::fetch(Board board)
{
    // An answer for a page that was replaced meanwhile is dropped.
    QPointer<LeaderboardViewController> page(this);
    m_database.reference()
        .child(board == Board::Daily ? dailyPath : weeklyPath)
        .observeSingleEvent([page, board](const QJsonValue& value, std::optional<QString> error) {
            // A failed read is only logged; the list and its view stay as they were.
            if (error) {
                print(*error);
                return;
            }
            QList<User> users = LeaderboardEntries::parseLeaderboardEntries(value);
            // The page is touched only inside this queued call, where the guard is checked right
            // before use. The parsed list is moved along, which is why the lambda is mutable.
            platform::MainQueue::async([page, board, users = std::move(users)]() mutable {
                if (page)
                    page->applyEntries(board, std::move(users));
            });
        });
}

// The list is stored before the reload, because the view asks for its count and rows from these
// members.
void LeaderboardViewController::applyEntries(Board board, QList<User> users)
{
    if (board == Board::Daily) {
        m_listUserDaily = std::move(users);
        m_yesterdayCollectionView->reloadData();
    } else {
        m_listUserWeekly = std::move(users);
        m_collectionView->reloadData();
    }
}

// The count and itemForIndex() must read the same list for a view. A view that is neither of the
// two gets 0.
int LeaderboardViewController::numberOfItems(UserCollectionView* view)
{
    if (view == m_collectionView) {
        print("listUserWeekly.count: " + QString::number(m_listUserWeekly.size()));
        return int(m_listUserWeekly.size());
    }
    if (view == m_yesterdayCollectionView) {
        print("listUserDaily.count: " + QString::number(m_listUserDaily.size()));
        return int(m_listUserDaily.size());
    }
    return 0;
}

UserCell* LeaderboardViewController::itemForIndex(UserCollectionView* view, int index)
{
    print("itemForRepresentedObjectAt indexPath: [0, " + QString::number(index) + "]");
    UserCell* cell = view->makeItem(index);
    const QList<User>* list = view == m_collectionView            ? &m_listUserWeekly
                              : view == m_yesterdayCollectionView ? &m_listUserDaily
                                                                  : nullptr;
    // A cell is returned even for an unknown view or an index outside the list; it is then left
    // without a user.
    if (list && index >= 0 && index < list->size())
        cell->configureUser(list->at(index));
    return cell;
}
