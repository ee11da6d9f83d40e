/*
 * Exercises the small colour well and the shared preset panel as live widgets. The well is
 * rendered into a transparent image to inspect its ring, and driven by mouse, keyboard and
 * assistive action to open its colour dialog. An accepted dialog must change the stored colour and
 * emit the signal. The panel is one instance for the whole process, so its test checks that it is
 * hidden before showing it, and its last picked colour outlives the test.
 */
#include "TasksTestSupport.h"

#include "services/Theme.h"
#include "support/AccessibilityChecks.h"
#include "ui/kit/FocusRing.h"
#include "ui/tasks/CircularColorWell.h"
#include "ui/tasks/CustomColorPanel.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QColorDialog>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

TEST(CircularColorWellTest, IsSixteenSquareWhateverItsFrame)
{
    CircularColorWell well;
    well.setGeometry(0, 0, 80, 40);
    EXPECT_EQ(well.size(), QSize(16, 16));
    EXPECT_EQ(well.sizeHint(), QSize(16, 16));
    EXPECT_EQ(well.color().alpha(), 0) << "a new well is clear";
}

TEST(CircularColorWellTest, RingIsDarkAroundLightColoursAndLightAroundDarkOnes)
{
    CircularColorWell well;
    well.setColor(Qt::white);
    const QColor darkRing = well.ringColor();
    well.setColor(Qt::black);
    const QColor lightRing = well.ringColor();
    EXPECT_LT(darkRing.lightness(), lightRing.lightness());
    // The lightness of this blue is (139 + 0) / 2, about 69 of 255, so it must get the same ring
    // as black.
    well.setColor(QColor(0, 0, 139));
    EXPECT_EQ(well.ringColor(), lightRing);
    well.setColor(Qt::transparent);
    // Qt::transparent is black with zero alpha; the expected ring follows whatever Theme says
    // about it, so the two cannot drift apart.
    EXPECT_EQ(well.ringColor(), Theme::isLightColor(Qt::transparent) ? darkRing : lightRing);

    // Drawn: the ring at the edge, the colour inside.
    well.setColor(QColor("#F19B9B"));
    QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // DrawChildren without DrawWindowBackground keeps the widget's background out of the image, so
    // a corner outside the circle stays at alpha 0.
    well.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    EXPECT_EQ(image.pixelColor(8, 8).name(), "#f19b9b");
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
}

TEST(CircularColorWellTest, ClickOpensTheColourDialogWithoutBlocking)
{
    QWidget window;
    auto* well = new CircularColorWell(&window);
    well->setColor(QColor("#9BC4F0"));
    window.show();
    QColor changed;
    QObject::connect(well, &CircularColorWell::colorChanged, [&](const QColor& c) { changed = c; });
    QTest::mouseClick(well, Qt::LeftButton, {}, QPoint(8, 8)); // returns: open(), not exec()
    ASSERT_NE(well->colorDialog(), nullptr);
    EXPECT_TRUE(well->colorDialog()->isVisible());
    EXPECT_EQ(well->colorDialog()->currentColor().name(), "#9bc4f0");
    // Choosing a colour in the open dialog and accepting it must reach both the well and the
    // signal's listener.
    well->colorDialog()->setCurrentColor(QColor("#B29AF0"));
    well->colorDialog()->accept();
    EXPECT_EQ(well->color().name(), "#b29af0");
    EXPECT_EQ(changed.name(), "#b29af0");
}

TEST(CircularColorWellTest, TheKeyboardAndAssistiveTechnologyOpenTheDialogToo)
{
    for (const testsupport::Way way : {testsupport::Way::Space, testsupport::Way::Assistive}) {
        SCOPED_TRACE(testsupport::wayName(way));
        QWidget window;
        auto* well = new CircularColorWell(&window);
        window.show();
        // A bit test, so a wider policy such as StrongFocus passes too.
        EXPECT_TRUE(well->focusPolicy() & Qt::TabFocus);
        ASSERT_TRUE(testsupport::actOn(well, way));
        ASSERT_NE(well->colorDialog(), nullptr);
        EXPECT_TRUE(well->colorDialog()->isVisible());
        well->colorDialog()->reject();
    }
}

TEST(CircularColorWellTest, TheFocusShowsAsARingInTheFocusColour)
{
    QWidget window;
    auto* well = new CircularColorWell(&window);
    well->setColor(QColor("#9BF1D3"));
    window.show();
    const auto ringPixel = [&] {
        QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        well->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        // Top centre, one row in from the edge, where the ring is painted.
        return image.pixelColor(8, 1);
    };
    EXPECT_NE(ringPixel().name(), FocusRing::color().name());
    window.activateWindow();
    // hasFocus() holds only in the active window, and activation arrives asynchronously from the
    // window system.
    ASSERT_TRUE(testsupport::waitUntil([&] { return window.isActiveWindow(); }));
    well->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(well->hasFocus());
    EXPECT_EQ(ringPixel().name(), FocusRing::color().name());
}

TEST(CustomColorPanelTest, OneSharedPanelWithEightPresetsClosedByAPick)
{
    auto& panel = CustomColorPanel::sharedColorPanel();
    EXPECT_EQ(&panel, &CustomColorPanel::sharedColorPanel());
    EXPECT_FALSE(panel.isVisible()) << "nothing opens it";
    const QStringList hex{"#9BC4F0", "#9BF1D3", "#B29AF0", "#CFCBBA", "#D2F29D", "#F19B9B", "#F2DA9D", "#F9A4E7"};
    ASSERT_EQ(panel.colorCells()->buttons().size(), 8);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(CustomColorPanel::presetColors()[size_t(i)].name().toUpper(), hex[i]);
        QAbstractButton* cell = panel.colorCells()->button(i);
        // Cells are 20 wide on a pitch of 25, four to a row: cell 5 is column 1, row 1, so it sits
        // at (25, 25).
        EXPECT_EQ(cell->geometry(), QRect((i % 4) * 25, (i / 4) * 25, 20, 20)) << i;
    }
    // The grid is as large as its cells.
    EXPECT_EQ(panel.colorMatrix()->size(), QSize(95, 45));
    for (QAbstractButton* cell : panel.colorCells()->buttons())
        EXPECT_TRUE(panel.colorMatrix()->rect().contains(cell->geometry()));

    panel.show();
    panel.colorCells()->button(5)->click();
    EXPECT_EQ(panel.color().name().toUpper(), "#F19B9B");
    EXPECT_FALSE(panel.isVisible());

    QPushButton plain;
    panel.colorSelected(&plain); // a sender without a colour does nothing
    EXPECT_EQ(panel.color().name().toUpper(), "#F19B9B");
}

} // namespace
