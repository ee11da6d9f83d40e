/*
 * Checks the leaderboard from its parts up to the whole: the rules for reading entries, the
 * loading of pictures against an in-process server, the page on a scripted database, and the page
 * on the real client talking to a local server process. The scripted page tests open the page,
 * answer the reads it made, and then run the event loop, because the lists change a loop turn
 * after the answer. The tests on the server process wait for the lists to fill or for lines to be
 * printed instead. The theme is a stored user default, which the page fixture clears after each
 * test.
 */
#include "ui/leaderboard/LeaderboardViewController.h"

#include "app/DefaultsSetup.h"
#include "cloud/RealtimeDatabaseClient.h"
#include "platform/Console.h"
#include "platform/UserDefaults.h"
#include "support/AccessibilityChecks.h"
#include "support/DevCloudProcess.h"
#include "support/TimerFakes.h"
#include "support/WidgetChecks.h"
#include "ui/leaderboard/ImageServer.h"
#include "ui/leaderboard/LeaderboardEntries.h"
#include "ui/leaderboard/ProfileImageLoader.h"
#include "ui/leaderboard/UserCell.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryFile>

#include <gtest/gtest.h>

namespace {

// A QJsonDocument holds only an array or an object, so the text is wrapped in an array and taken
// out again; that lets a bare null, 7 or "text" be used too. Text that does not parse gives an
// undefined value.
QJsonValue json(const char* text)
{
    return QJsonDocument::fromJson(QByteArray("[") + text + "]").array().first();
}

QStringList names(const QList<User>& users)
{
    QStringList out;
    for (const User& u : users)
        out << u.name;
    return out;
}

// Keys written as plain 32-bit integers come first, by value, so "2" stands before "10". The rest
// follow as text: "-0" and "07" are not how an integer is written, and 2147483648 is one past the
// largest 32-bit value.
TEST(LeaderboardEntriesTest, ChildrenComeInTheDatabasesKeyOrder)
{
    const QStringList keys{"b", "10", "a", "2", "-3", "07", "2147483648", "-0", "2147483647"};
    QStringList sorted = keys;
    std::sort(sorted.begin(), sorted.end(), LeaderboardEntries::keyLessThan);
    EXPECT_EQ(sorted, (QStringList{"-3", "2", "10", "2147483647", "-0", "07", "2147483648", "a", "b"}));
}

TEST(LeaderboardEntriesTest, ReadingRulesSkipBrokenChildrenAndKeepTheRestInOrder)
{
    // Of the ten children five are kept. Dropped are a fractional interval (3.5), a number given
    // as text, a missing profileUrl, a name that is no text, and a child that is no object. Kept
    // are 7.0 as a whole number, unknown extra fields, a negative time, and empty or unusable
    // addresses, since the address is not judged here.
    const QJsonValue node = json(R"({
        "10":  {"name": "Ten", "profileUrl": "", "interval": 10, "time": 250},
        "2":   {"name": "Two", "profileUrl": "http://x/2.png", "interval": 2, "time": 50},
        "k1":  {"name": "Half", "profileUrl": "", "interval": 3.5, "time": 1},
        "k2":  {"name": "Text", "profileUrl": "", "interval": "7", "time": 1},
        "k3":  {"name": "Seven", "profileUrl": "not a url", "interval": 7.0, "time": -5, "rank": 1, "extra": [1]},
        "k4":  {"name": "NoPicture", "interval": 1, "time": 1},
        "k5":  {"name": 42, "profileUrl": "", "interval": 1, "time": 1},
        "k6":  "just text",
        "k7":  {"name": "Big", "profileUrl": "", "interval": 1, "time": 9007199254740993},
        "k8":  {"name": "", "profileUrl": "", "interval": 0, "time": 0}
    })");
    const QList<User> users = LeaderboardEntries::parseLeaderboardEntries(node);
    EXPECT_EQ(names(users), (QStringList{"Two", "Ten", "Seven", "Big", ""}));
    EXPECT_EQ(users[2], (User{"Seven", "not a url", 7, -5}));
    // 9007199254740993 is 2^53 + 1, which a double would round to 9007199254740992, so this holds
    // only if the time is read as a 64-bit integer.
    EXPECT_EQ(users[3].time, 9007199254740993LL);

    // Arrays by index; their empty slots are no entries. Other values have no children.
    const QJsonValue array = json(R"([null, {"name": "A", "profileUrl": "", "interval": 1, "time": 2}])");
    EXPECT_EQ(names(LeaderboardEntries::parseLeaderboardEntries(array)), QStringList{"A"});
    for (const char* nothing : {"null", "7", "\"text\"", "{}"})
        EXPECT_TRUE(LeaderboardEntries::parseLeaderboardEntries(json(nothing)).isEmpty()) << nothing;
}

TEST(ProfileImageLoaderTest, OnlyWebAddressesAreLoaded)
{
    for (const char* good : {"http://example.com/a.png", "https://example.com/a.png", "HTTPS://Example.com/x"})
        EXPECT_TRUE(ProfileImageLoader::loadableUrl(good)) << good;
    for (const char* bad : {"", "not a url", "file:///dev/zero", "/etc/passwd", "ftp://example.com/a.png",
                            "data:image/png;base64,AAAA", "http://", "javascript:alert(1)"})
        EXPECT_FALSE(ProfileImageLoader::loadableUrl(bad)) << bad;
}

// A database whose answers the test gives, one read at a time.
class ScriptedDatabase final : public cloud::RealtimeDatabase
{
public:
    using Completion = std::function<void(const QJsonValue&, std::optional<QString>)>;

    void setValue(const QString&, const QJsonObject&, std::function<void(std::optional<QString>)>) override {}
    void readOnce(const QString& path, Completion completion) override { reads.emplace_back(path, std::move(completion)); }
    QString makeAutoId() override { return "-id"; }

    // Completes the oldest unanswered read of the path, in the caller's own stack, so whatever the
    // page defers still needs the event loop afterwards.
    void answer(const QString& path, const QJsonValue& value, std::optional<QString> error = std::nullopt)
    {
        for (auto& [p, c] : reads) {
            if (p == path && c) {
                // The completion is moved out and its slot cleared before the call. It can then
                // run only once, and if it starts another read, which may reallocate the vector,
                // nothing here uses the old reference again.
                auto done = std::move(c);
                c = nullptr;
                done(value, error);
                return;
            }
        }
        // A path that was not read, or whose reads are all answered, fails the test instead of
        // passing unnoticed.
        ADD_FAILURE() << "no read of " << path.toStdString();
    }

    // Answered reads stay in the list with an empty completion, so its size is the number of reads
    // ever made.
    std::vector<std::pair<QString, Completion>> reads;
};

// Built as an array, so the order is the index: entries(3, "d") gives d0, d1 and d2 with times 0,
// 25 and 50. The empty addresses are ones the picture loader turns down.
QJsonArray entries(int count, const QString& prefix)
{
    QJsonArray out;
    for (int i = 0; i < count; ++i)
        out.append(QJsonObject{{"name", prefix + QString::number(i)}, {"profileUrl", ""}, {"interval", i}, {"time", i * 25}});
    return out;
}

// Shows the page on a database the test answers by hand. The database is declared before the page
// and so is destroyed after it.
class LeaderboardPageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The static runs the registration once for the whole process; later tests assert the
        // remembered result. A returned value counts as failure here.
        static const bool fontsRegistered = !DefaultsSetup::registerFonts().has_value();
        ASSERT_TRUE(fontsRegistered);
    }
    void TearDown() override
    {
        page.reset();
        // The setting lives outside the fixture, so a test that chose the dark theme would
        // otherwise pass it on to the next one.
        platform::UserDefaults::standard().remove("AppleInterfaceStyle");
    }

    // Returns with the page shown and the event loop run briefly, but with no read answered. The
    // reference is good until the page is reset or opened again.
    LeaderboardViewController& open(int width = 800, int height = 900)
    {
        page = std::make_unique<LeaderboardViewController>(database);
        page->resize(width, height);
        page->show();
        testsupport::processEventsFor(5);
        return *page;
    }

    // Covers only the rows the list has made for what is in sight, so comparing a whole list this
    // way needs few enough entries to fit.
    static QStringList rowTexts(UserCollectionView* view)
    {
        QStringList out;
        for (const auto& [index, cell] : view->visibleItems()) {
            out << cell->nameLabel()->text() + " | " + cell->intervalLabel()->text() + " | " +
                       cell->minutesLabel()->text();
        }
        return out;
    }

    ScriptedDatabase database;
    std::unique_ptr<LeaderboardViewController> page;
};

TEST_F(LeaderboardPageTest, ReadsBothListsOnceAndShowsEachUnderItsHeader)
{
    platform::Console::Capture lines;
    open();
    ASSERT_EQ(database.reads.size(), 2u);
    EXPECT_EQ(database.reads[0].first, "leaderboard/daily");
    EXPECT_EQ(database.reads[1].first, "leaderboard/weekly");

    // Answered in the opposite order to the reads, with the daily list still checked as empty
    // further down, so an answer that landed in the wrong list would show.
    database.answer("leaderboard/weekly", json(R"({
        "a": {"name": "Ada <b>Bold</b>", "profileUrl": "", "interval": 1, "time": 59},
        "b": {"name": "Bo", "profileUrl": "", "interval": 7.0, "time": 125}})"));
    EXPECT_TRUE(page->listUserWeekly().isEmpty()) << "the list is replaced a loop turn later";
    testsupport::processEventsFor(5);
    // Below an hour the minutes stand alone; 125 becomes 2 hours and 5 minutes. The plural is
    // fixed, hence "1 intervals".
    EXPECT_EQ(rowTexts(page->collectionView()),
              (QStringList{"Ada <b>Bold</b> | 1 intervals | 59 minutes", "Bo | 7 intervals | 2 hours 5 minutes"}));
    // text() returns the raw string in either format, so the comparison above could not tell
    // whether the label would draw the <b> as markup. The format has to be checked by itself.
    EXPECT_EQ(page->collectionView()->visibleItems().at(0)->nameLabel()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(lines.lines().contains("listUserWeekly.count: 2"));
    EXPECT_TRUE(lines.lines().contains("itemForRepresentedObjectAt indexPath: [0, 1]"));
    EXPECT_TRUE(page->listUserDaily().isEmpty());

    database.answer("leaderboard/daily", QJsonValue(entries(3, "d")));
    testsupport::processEventsFor(5);
    EXPECT_EQ(names(page->listUserDaily()), (QStringList{"d0", "d1", "d2"}));
    EXPECT_EQ(page->yesterdayCollectionView()->visibleItems().size(), 3u);
}

// A screen reader hears each row as it reads: the name, the interval count and
// the focus time; what each label is comes as its description.
TEST_F(LeaderboardPageTest, AssistiveTechnologyReadsEachRowsTexts)
{
    open();
    // The two rows share no text, so a lookup by name cannot take a node of one list for a node of
    // the other.
    database.answer("leaderboard/weekly", json(R"({"a": {"name": "Wendell Oaks", "profileUrl": "", "interval": 1, "time": 25}})"));
    database.answer("leaderboard/daily", json(R"({"a": {"name": "Ada", "profileUrl": "", "interval": 3, "time": 75}})"));
    testsupport::processEventsFor(5);
    const QList<testsupport::AccessibleNode> tree = testsupport::accessibleTree(page.get());
    // Returns the first node with exactly this name, as a copy, or nothing, which the loop below
    // turns into a failure listing the names that do exist.
    auto find = [&](const QString& name) -> std::optional<testsupport::AccessibleNode> {
        for (const auto& node : tree)
            if (node.name == name)
                return node;
        return std::nullopt;
    };
    struct Expected
    {
        const char* name;
        const char* description;
    };
    for (const Expected& e : {Expected{"Wendell Oaks", "Name"}, Expected{"1 intervals", "Intervals"},
                              Expected{"25 minutes", "Focus time"}, Expected{"Ada", "Name"},
                              Expected{"3 intervals", "Intervals"}, Expected{"1 hours 15 minutes", "Focus time"}}) {
        const auto node = find(e.name);
        ASSERT_TRUE(node) << e.name << " in " << testsupport::accessibleNames(page.get()).join(" | ").toStdString();
        EXPECT_EQ(node->role, QAccessible::StaticText) << e.name;
        EXPECT_EQ(node->description, e.description) << e.name;
    }
    EXPECT_EQ(testsupport::accessibilityFaults(page.get()), QStringList());
}

TEST_F(LeaderboardPageTest, FailedReadsPrintTheirDescriptionsAndLeaveEmptyListsUnderTheirHeaders)
{
    platform::Console::Capture lines;
    open();
    database.answer("leaderboard/daily", QJsonValue(), QString("Permission denied"));
    database.answer("leaderboard/weekly", QJsonValue(), QString("Could not connect to the server"));
    testsupport::processEventsFor(5);
    EXPECT_TRUE(lines.lines().contains("Permission denied"));
    EXPECT_TRUE(lines.lines().contains("Could not connect to the server"));
    EXPECT_TRUE(page->listUserDaily().isEmpty());
    EXPECT_TRUE(page->listUserWeekly().isEmpty());
    const QStringList texts = testsupport::visibleTexts(page.get());
    EXPECT_TRUE(texts.contains("This Week's Top Users"));
    EXPECT_TRUE(texts.contains("Yesterday's Top Users"));
}

TEST_F(LeaderboardPageTest, AnAnswerForAGonePageIsDropped)
{
    open();
    // The completions are held by the database, which outlives the page, so they can still be
    // called once the page is gone. One is answered with a value and one with an error, to take
    // both ways through.
    page.reset();
    database.answer("leaderboard/daily", QJsonValue(entries(2, "d")));
    database.answer("leaderboard/weekly", QJsonValue(), QString("late failure"));
    testsupport::processEventsFor(5); // nothing to reach; must not crash
}

TEST_F(LeaderboardPageTest, LayoutOfHeadersListsAndRows)
{
    open(800, 1000);
    database.answer("leaderboard/weekly", QJsonValue(entries(40, "w")));
    database.answer("leaderboard/daily", QJsonValue(entries(2, "d")));
    testsupport::processEventsFor(5);
    UserCollectionView* weekly = page->collectionView();
    UserCollectionView* daily = page->yesterdayCollectionView();
    const QWidget* document = page->scrollView()->widget();
    // A row of 25 and a gap of 10 make a step of 35, so ten rows fit into 345, the tenth ending at
    // 340. That is why no more than 11 of the 40 entries may have a row below.
    EXPECT_EQ(weekly->height(), 345);
    EXPECT_EQ(daily->height(), 365);
    EXPECT_EQ(weekly->x(), 20);
    // QRect::right() is x + width - 1, so the outer edge lies one further; the same holds for
    // bottom() in the checks that follow.
    EXPECT_EQ(document->width() - weekly->geometry().right() - 1, 20);
    EXPECT_EQ(page->titleLabel()->y(), 20);
    EXPECT_EQ(weekly->y(), page->titleLabel()->geometry().bottom() + 1 + 20);
    EXPECT_EQ(page->yesterdayTitleLabel()->y(), weekly->geometry().bottom() + 1 + 20);
    EXPECT_EQ(daily->y(), page->yesterdayTitleLabel()->geometry().bottom() + 1 + 20);
    // The document ends exactly where the second list does, with no margin below it.
    EXPECT_EQ(document->height(), daily->geometry().bottom() + 1);

    // Only the rows in sight exist: full width, 25 high, 10 apart.
    EXPECT_LE(weekly->visibleItems().size(), 11u);
    const UserCell* first = weekly->visibleItems().at(0);
    const UserCell* second = weekly->visibleItems().at(1);
    EXPECT_EQ(first->size(), QSize(weekly->viewport()->width(), 25));
    EXPECT_EQ(second->y() - first->geometry().bottom() - 1, 10);
    // The row: picture 20 x 20 at the left, name 20 right of it, minutes 140 wide
    // 20 from the right, intervals 100 wide 30 left of them.
    EXPECT_EQ(first->profileImageView()->geometry(), QRect(0, 2, 20, 20));
    // The picture takes up 0 to 20 and the gap another 20.
    EXPECT_EQ(first->nameLabel()->x(), 40);
    EXPECT_EQ(first->minutesLabel()->width(), 140);
    EXPECT_EQ(first->width() - first->minutesLabel()->geometry().right() - 1, 20);
    EXPECT_EQ(first->intervalLabel()->width(), 100);
    EXPECT_EQ(first->minutesLabel()->x() - first->intervalLabel()->geometry().right() - 1, 30);

    // Scrolling hands rows out again for the entries coming into sight.
    weekly->verticalScrollBar()->setValue(weekly->verticalScrollBar()->maximum());
    testsupport::processEventsFor(5);
    // The last visible item is the one with the highest index, and the 40 entries are numbered
    // from 0, so the end of the list is w39.
    EXPECT_EQ(weekly->visibleItems().rbegin()->second->nameLabel()->text(), "w39");
}

TEST_F(LeaderboardPageTest, PicturesLoadOnlyFromTheWebWithinLimitsAndNeverLandOnAnotherRow)
{
    ImageServer server;
    ProfileImageLoader loader;
    // Declared after the loader it points to, so it is destroyed first.
    UserCell cell(&loader);
    const QImage fallback = UserCell::defaultProfileImage();
    // With a null default picture the comparisons below could hold for a view that shows nothing
    // at all.
    ASSERT_FALSE(fallback.isNull());

    cell.configureUser(User{"Red", server.url("/red.png"), 1, 1});
    // The server answers from the same event loop, which has not run since the cell was
    // configured, so the picture cannot have arrived yet.
    EXPECT_EQ(cell.profileImageView()->image(), fallback) << "the default shows while loading";
    ASSERT_TRUE(testsupport::waitUntil([&] { return cell.profileImageView()->image() != fallback; }));
    // PNG loses nothing, so the colour can be compared exactly.
    EXPECT_EQ(cell.profileImageView()->image().pixelColor(4, 4), QColor(Qt::red));

    // A file address, an endless body, an oversized one, a missing one: the default.
    for (const QString& url : {QString("file:///dev/zero"), server.url("/endless"), server.url("/big"),
                               server.url("/missing.png"), QString("not a url")}) {
        // In the first round the cell still shows the red picture, so this also checks that
        // configuring a cell puts the default back.
        cell.configureUser(User{"Other", url, 1, 1});
        // A picture that stays the same gives no event to wait for, so the wait is a fixed time.
        testsupport::processEventsFor(300);
        EXPECT_EQ(cell.profileImageView()->image(), fallback) << url.toStdString();
    }

    // The row is reused before the first entry's picture arrives: it never shows.
    cell.configureUser(User{"Slow", server.url("/red.png?delay=200"), 1, 1});
    cell.configureUser(User{"Plain", "", 1, 1});
    // Well beyond the 200 ms of the slow answer, so a picture still on its way to this cell would
    // have landed by now.
    testsupport::processEventsFor(500);
    EXPECT_EQ(cell.profileImageView()->image(), fallback);
}

// The page against the local stand-in: the seeded children read back in the
// database's order, and both reads failing.
class LeaderboardStandInTest : public LeaderboardPageTest
{
protected:
    // Comes before openAgainstStandIn() and control(), which use the client and the process made
    // here.
    void startStandIn(const QJsonObject& leaderboard)
    {
        ASSERT_TRUE(seed.open());
        seed.write(QJsonDocument(QJsonObject{{"leaderboard", leaderboard}}).toJson());
        // The process started next is handed the file by name, so the text must have left this
        // object's buffer first.
        seed.flush();
        devcloud = std::make_unique<DevCloudProcess>(QStringList{"--seed", seed.fileName()});
        // The client gets a function that returns the fixture's own auth object by reference, so
        // it sees the state that object has at the time of the call.
        client = std::make_unique<cloud::RealtimeDatabaseClient>(QUrl(devcloud->baseUrl() + "/rtdb"),
                                                                 [this]() -> cloud::HostedAuth& { return auth; });
    }
    // Unlike open(), this does not run the event loop; the answers come over HTTP, so callers wait
    // for the result they need.
    void openAgainstStandIn(int width = 800, int height = 900)
    {
        page = std::make_unique<LeaderboardViewController>(*client);
        page->resize(width, height);
        page->show();
    }
    void control(const QString& path, const QJsonObject& body)
    {
        QNetworkAccessManager network;
        QNetworkRequest request(QUrl(devcloud->baseUrl() + path));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        QNetworkReply* reply = network.post(request, QJsonDocument(body).toJson());
        // The manager is local to this function and takes its replies with it when destroyed, so
        // the request has to be finished before returning.
        ASSERT_TRUE(testsupport::waitUntil([reply] { return reply->isFinished(); }));
        reply->deleteLater();
    }

    QTemporaryFile seed;
    std::unique_ptr<DevCloudProcess> devcloud;
    FakeAuth auth;
    // The page is a member of the base class, whose members are destroyed after these. The reset
    // in TearDown() is what makes the page go before the client it was given.
    std::unique_ptr<cloud::RealtimeDatabaseClient> client;
};

TEST_F(LeaderboardStandInTest, SeededChildrenReadBackInOrderWithTheirTexts)
{
    // The address of the server is not known until it runs, so the seed carries a placeholder. The
    // picture check on the "Good" row holds only if it has been filled in by the time the entry is
    // read.
    const QJsonObject good{{"name", "Good"}, {"profileUrl", "{baseUrl}/photos/good.png"}, {"interval", 12}, {"time", 300}};
    startStandIn(QJsonObject{
        {"weekly", QJsonObject{
             {"10", QJsonObject{{"name", "Ten"}, {"profileUrl", "{baseUrl}/photos/ten.png"}, {"interval", 1}, {"time", 25}}},
             {"2", QJsonObject{{"name", "Two"}, {"profileUrl", "file:///dev/zero"}, {"interval", 2}, {"time", 59}}},
             {"good", good},
             {"half", QJsonObject{{"name", "Half"}, {"profileUrl", ""}, {"interval", 3.5}, {"time", 1}}},
             {"text", QJsonObject{{"name", "Text"}, {"profileUrl", ""}, {"interval", "7"}, {"time", 1}}},
             {"whole", QJsonObject{{"name", "Seven"}, {"profileUrl", ""}, {"interval", 7.0}, {"time", 61}}},
             {"nopicture", QJsonObject{{"name", "None"}, {"interval", 1}, {"time", 1}}},
             {"extra", QJsonObject{{"name", "Extra"}, {"profileUrl", ""}, {"interval", 4}, {"time", 100},
                                   {"rank", 3}, {"country", "NZ"}}},
         }},
        {"daily", QJsonObject{{"only", good}}},
    });
    platform::Console::Capture lines;
    openAgainstStandIn();
    // Five of the eight weekly children count: "half", "text" and "nopicture" break the reading
    // rules.
    ASSERT_TRUE(testsupport::waitUntil([&] { return page->listUserWeekly().size() == 5 && page->listUserDaily().size() == 1; }));
    testsupport::processEventsFor(300); // pictures
    // The keys 2 and 10 come first, by number, then "extra", "good" and "whole" as text. 100
    // minutes are 1 hour 40, and 300 are written with their "0 minutes".
    EXPECT_EQ(rowTexts(page->collectionView()), (QStringList{
                                                    "Two | 2 intervals | 59 minutes",
                                                    "Ten | 1 intervals | 25 minutes",
                                                    "Extra | 4 intervals | 1 hours 40 minutes",
                                                    "Good | 12 intervals | 5 hours 0 minutes",
                                                    "Seven | 7 intervals | 1 hours 1 minutes",
                                                }));
    EXPECT_EQ(rowTexts(page->yesterdayCollectionView()), QStringList{"Good | 12 intervals | 5 hours 0 minutes"});
    // The stand-in's photos load; the file address keeps the default picture.
    const auto& rows = page->collectionView()->visibleItems();
    // Row 0 is "Two", with the file address; row 3 is "Good", with a photo.
    EXPECT_EQ(rows.at(0)->profileImageView()->image(), UserCell::defaultProfileImage());
    EXPECT_NE(rows.at(3)->profileImageView()->image(), UserCell::defaultProfileImage());
    for (const char* mode : {"light", "dark"}) {
        SCOPED_TRACE(mode);
        // Light comes first and needs no value set. Dark is set before its page is built and stays
        // until TearDown() removes it.
        if (QString(mode) == "dark")
            platform::UserDefaults::standard().set("AppleInterfaceStyle", "Dark");
        auto shown = std::make_unique<LeaderboardViewController>(*client);
        shown->resize(800, 900);
        shown->show();
        ASSERT_TRUE(testsupport::waitUntil([&] { return shown->listUserWeekly().size() == 5; }));
        testsupport::processEventsFor(300);
        const QImage picture = testsupport::render(shown.get(), QString("leaderboard-%1").arg(mode));
        const QStringList texts = testsupport::visibleTexts(shown.get());
        for (const char* expected : {"This Week's Top Users", "Yesterday's Top Users", "Good", "12 intervals",
                                     "5 hours 0 minutes", "1 intervals"})
            EXPECT_TRUE(texts.contains(expected)) << expected;
        EXPECT_EQ(testsupport::clippedTexts(shown.get()), QStringList());
        // The name is drawn in the label colour of the theme: light on dark, dark on light.
        const UserCell* row = shown->collectionView()->visibleItems().at(0);
        // Mapped to the page's coordinates, because the picture is a rendering of the whole page.
        const QRect name(row->nameLabel()->mapTo(shown.get(), QPoint(0, 0)), row->nameLabel()->size());
        // Both start at the opposite extreme so that the first pixel replaces them. Glyph edges
        // blend into the background, so only the extremes say something about the text colour. The
        // list background has a grey value of about 30 in dark and 246 in light, so a value above
        // 180 or below 80 has to come from the name itself.
        int darkest = 255, lightest = 0;
        for (int y = name.top(); y <= name.bottom(); ++y) {
            for (int x = name.left(); x <= name.right(); ++x) {
                darkest = std::min(darkest, qGray(picture.pixel(x, y)));
                lightest = std::max(lightest, qGray(picture.pixel(x, y)));
            }
        }
        if (QString(mode) == "dark")
            EXPECT_GT(lightest, 180);
        else
            EXPECT_LT(darkest, 80);
        EXPECT_EQ(shown->titleLabel()->palette().color(QPalette::WindowText).name(),
                  QString(mode) == "dark" ? "#ffffff" : "#505c6c");
        // Five rows end at 4 * 35 + 25 = 165, so a point at a height of 340 lies on the bare
        // background of the list.
        const QPoint inList = shown->collectionView()->mapTo(shown.get(), QPoint(5, 345 - 5));
        EXPECT_EQ(picture.pixelColor(inList).name(), QString(mode) == "dark" ? "#1c2021" : "#f5f7f8");
    }
}

TEST_F(LeaderboardStandInTest, BothReadsFailed)
{
    startStandIn(QJsonObject{{"daily", QJsonObject{}}, {"weekly", QJsonObject{}}});
    // Set before the page opens, so that both of its reads meet the failure.
    control("/__control/fail", QJsonObject{{"endpoint", "/rtdb"}, {"status", 500}, {"times", 0}});
    // Captures from here on, so the count below covers only what is printed once the page is being
    // opened.
    platform::Console::Capture lines;
    openAgainstStandIn();
    // The result is not asserted: after a timeout the size check below fails and shows the lines
    // that did come.
    testsupport::waitUntil([&] { return lines.lines().size() >= 2; }, 5000);
    // Leaves time for a surplus line to appear, so that exactly two lines means one for each
    // failed read.
    testsupport::processEventsFor(50);
    EXPECT_EQ(lines.lines().size(), 2) << lines.lines().join("\n").toStdString();
    EXPECT_TRUE(page->listUserDaily().isEmpty());
    EXPECT_TRUE(page->listUserWeekly().isEmpty());
    const QStringList texts = testsupport::visibleTexts(page.get());
    EXPECT_TRUE(texts.contains("This Week's Top Users"));
    EXPECT_TRUE(texts.contains("Yesterday's Top Users"));
}

} // namespace
