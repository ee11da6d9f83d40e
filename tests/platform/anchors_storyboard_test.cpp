#include "platform/Anchors.h"
#include "platform/Storyboard.h"
#include "platform/ThemeChangeMonitor.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <gtest/gtest.h>

namespace {

using platform::Anchor;
namespace Anchors = platform::Anchors;
using Attr = platform::Anchor::Attribute;

TEST(AnchorsTest, EdgesCentreAndSizeFollowTheSuperview)
{
    QWidget parent; // a shown one: a hidden widget learns of its new size when shown
    parent.resize(400, 300);
    parent.show();
    auto* fill = new QWidget(&parent);
    auto* badge = new QWidget(&parent);
    auto* close = new QWidget(&parent);
    Anchors::pinEdges(fill, 10);
    Anchors::make(badge, {Anchor::centerX(), Anchor::centerY(-20), Anchor::width(100), Anchor::height(30)});
    Anchors::make(close, {Anchor::top(10), Anchor::right(-10), Anchor::width(24), Anchor::height(24)});
    EXPECT_EQ(fill->geometry(), QRect(10, 10, 380, 280));
    EXPECT_EQ(badge->geometry(), QRect(150, 115, 100, 30));
    EXPECT_EQ(close->geometry(), QRect(366, 10, 24, 24));

    parent.resize(600, 500);
    EXPECT_EQ(fill->geometry(), QRect(10, 10, 580, 480));
    EXPECT_EQ(badge->geometry(), QRect(250, 215, 100, 30));
    EXPECT_EQ(close->geometry(), QRect(566, 10, 24, 24));
}

TEST(AnchorsTest, AnchorsToAnotherViewAndTheSizeHint)
{
    QWidget parent; // a shown one: a hidden widget learns of its new size when shown
    parent.resize(400, 300);
    parent.show();
    auto* title = new QLabel("Title", &parent);
    auto* note = new QWidget(&parent);
    title->show();
    note->show();
    Anchors::make(title, {Anchor::top(20), Anchor::left(16)});
    EXPECT_EQ(title->size(), title->sizeHint()); // no size given: the natural one
    Anchors::make(note, {Anchor::top(8).to(title, Attr::Bottom), Anchor::left().to(title), Anchor::right(-16),
                         Anchor::height(50)});
    EXPECT_EQ(note->geometry(), QRect(16, title->geometry().bottom() + 1 + 8, 400 - 16 - 16, 50));

    // The note follows when the title moves or grows.
    Anchors::remake(title, {Anchor::top(40), Anchor::left(30), Anchor::height(30)});
    EXPECT_EQ(note->geometry().top(), 40 + 30 + 8);
    EXPECT_EQ(note->geometry().left(), 30);

    // Remake dropped the earlier anchors: only those made now count.
    EXPECT_EQ(Anchors::anchors(title).size(), 3u);
    Anchors::make(title, {Anchor::left(50)});
    EXPECT_EQ(title->x(), 50); // a later anchor of an attribute replaces an earlier one

    delete title; // a view whose anchor target is gone keeps its frame
    parent.resize(500, 300);
    EXPECT_EQ(note->geometry().right(), 500 - 16 - 1);
}

// A label whose size hint is counted: a hint may lay out text, so anchors ask it
// only for an axis they leave open.
class CountingLabel : public QLabel
{
public:
    using QLabel::QLabel;
    QSize sizeHint() const override
    {
        ++asked;
        return QLabel::sizeHint();
    }
    mutable int asked = 0;
};

TEST(AnchorsTest, TheSizeHintIsAskedOnlyForAnOpenAxis)
{
    QWidget parent;
    parent.resize(400, 300);
    parent.show();
    auto* sized = new CountingLabel("Sized", &parent);
    auto* stretched = new CountingLabel("Stretched", &parent);
    auto* natural = new CountingLabel("Natural", &parent);
    Anchors::make(sized, {Anchor::left(10), Anchor::centerY(), Anchor::width(24), Anchor::height(24)});
    Anchors::make(stretched, {Anchor::left(10), Anchor::right(-10), Anchor::top(10), Anchor::bottom(-10)});
    Anchors::make(natural, {Anchor::left(10), Anchor::right(-10), Anchor::top(40)});
    parent.resize(500, 300);
    sized->setText("Sized again");
    QApplication::processEvents();
    EXPECT_EQ(sized->asked, 0);
    EXPECT_EQ(stretched->asked, 0);
    EXPECT_GT(natural->asked, 0);
    EXPECT_EQ(sized->geometry(), QRect(10, 138, 24, 24));
    EXPECT_EQ(stretched->geometry(), QRect(10, 10, 480, 280));
    EXPECT_EQ(natural->geometry(), QRect(10, 40, 480, natural->QLabel::sizeHint().height()));
}

TEST(StoryboardTest, MakesANewControllerPerCallAndNothingForAnUnknownIdentifier)
{
    platform::Storyboard storyboard("Test");
    int made = 0;
    storyboard.registerController("PageID", [&] {
        ++made;
        return std::make_unique<QWidget>();
    });
    auto a = storyboard.instantiateController("PageID");
    auto b = storyboard.instantiateController("PageID");
    EXPECT_TRUE(a && b);
    EXPECT_NE(a.get(), b.get());
    EXPECT_EQ(made, 2);
    EXPECT_EQ(storyboard.instantiateController("OtherID"), nullptr);
    storyboard.registerController("PageID", [] { return std::unique_ptr<QWidget>(); });
    EXPECT_EQ(storyboard.instantiateController("PageID"), nullptr);
    EXPECT_EQ(&platform::Storyboard::named("Main"), &platform::Storyboard::named("Main"));
}

TEST(ThemeChangeMonitorTest, ReportsOnePerPaletteChangeWhileItLives)
{
    int reports = 0;
    {
        QWidget someWindow;
        someWindow.show();
        platform::ThemeChangeMonitor monitor;
        QObject::connect(&monitor, &platform::ThemeChangeMonitor::paletteChanged, [&] { ++reports; });
        QApplication::setPalette(QPalette(QColor("#202124")));
        EXPECT_EQ(reports, 1);
        QApplication::setPalette(QPalette());
        EXPECT_EQ(reports, 2);
    }
    QApplication::setPalette(QPalette(QColor("#202124")));
    QApplication::setPalette(QPalette());
    EXPECT_EQ(reports, 2);
}

} // namespace
