/*
 * Checks the pure geometry of the window's panes: given a window size, stored settings and the
 * fixed heights, where each pane lands. The stored sizes are wishes that the layout fits into
 * ranges, with the timeline taking the height that is left. Expected values are worked out from
 * the same fixed heights throughout, so changing those shifts most of the numbers here.
 */
#include "app/shell/PaneStack.h"

#include <gtest/gtest.h>

namespace {

// The decks are 200 high and the inspector 48; with two dividers of 1 and the splitter of 11,
// upper comes to 261.
const PaneStack::FixedHeights fixed{200, 48};
// Decks with their divider, the inspector's divider, the inspector and the pane splitter.
constexpr int upper = 1 + 200 + 1 + 48 + 11;

}  // namespace

TEST(PaneStackTest, TheRowTakesItsStoredHeightFirstAndGivesWayDownTo150) {
    struct Case {
        const char* name;
        int windowHeight;
        double stored;
        int row, timeline;
    };
    // At 880 the default leaves 880 - 261 - 260 = 359 for the timeline. With 600 to share, a
    // stored 500 would leave it 100, so the row is cut to 400 and the timeline keeps 200.
    const Case cases[] = {
        {"default", 880, 260, 260, 880 - upper - 260},
        {"stored below the minimum is shown at 150", 880, 100, 150, 880 - upper - 150},
        {"a tall row leaves the timeline 200", upper + 600, 500, 400, 200},
        {"no room: the row gives way to 150", upper + 350, 400, 150, 200},
        {"fractional stored height", 880, 300.4, 300, 880 - upper - 300},
    };
    for (const Case& c : cases) {
        PaneStack::Settings settings;
        settings.trackListHeight = c.stored;
        const PaneStack::Frames frames = PaneStack::layout({1500, c.windowHeight}, settings, fixed);
        EXPECT_EQ(frames.row.height(), c.row) << c.name;
        EXPECT_EQ(frames.timeline.height(), c.timeline) << c.name;
        // QRect::bottom() is the last row inside the rectangle, one less than top plus height,
        // hence the + 1.
        EXPECT_EQ(frames.row.bottom() + 1, c.windowHeight) << c.name;
    }
}

TEST(PaneStackTest, PanesStackTopToBottomWithoutGaps) {
    const PaneStack::Frames frames = PaneStack::layout({1500, 880}, {}, fixed);
    const QRect order[] = {frames.timeline,  *frames.decksDivider, *frames.decks,         frames.inspectorDivider,
                           frames.inspector, frames.paneSplitter,  frames.row};
    // These add up to 880, the full window height.
    const int heights[] = {359, 1, 200, 1, 48, 11, 260};
    int y = 0;
    for (std::size_t index = 0; index < std::size(order); ++index) {
        EXPECT_EQ(order[index], QRect(0, y, 1500, heights[index])) << index;
        y += heights[index];
    }
    EXPECT_EQ(frames.trackList, frames.row);
    EXPECT_FALSE(frames.setsSidebar);
    EXPECT_FALSE(frames.visualsPanel);

    PaneStack::Settings hidden;
    hidden.showsDecks = false;
    const PaneStack::Frames withoutDecks = PaneStack::layout({1500, 880}, hidden, fixed);
    EXPECT_FALSE(withoutDecks.decks);
    EXPECT_FALSE(withoutDecks.decksDivider);
    EXPECT_EQ(withoutDecks.timeline.height(), 359 + 201) << "the timeline takes the decks' room";
}

TEST(PaneStackTest, SidePanesAreShownWithinTheirRanges) {
    struct Case {
        double sidebar, visuals;
        int shownSidebar, shownVisuals;
    };
    // The sidebar is held between 180 and 300 and the visuals panel is at least 220, so 500 and
    // 100 become 300 and 220, while 230 and 260 pass unchanged.
    for (const Case c : {Case{500, 100, 300, 220}, Case{230, 260, 230, 260}, Case{10, 900, 180, 510}}) {
        PaneStack::Settings settings;
        settings.showsSetsSidebar = true;
        settings.showsVisualsPanel = true;
        settings.setsSidebarWidth = c.sidebar;
        settings.visualsPanelWidth = c.visuals;
        const PaneStack::Frames frames = PaneStack::layout({1500, 880}, settings, fixed);
        const int top = frames.row.top();
        const int height = frames.row.height();
        EXPECT_EQ(*frames.setsSidebar, QRect(0, top, c.shownSidebar, height)) << c.sidebar;
        EXPECT_EQ(*frames.setsSidebarSplitter, QRect(c.shownSidebar, top, 1, height)) << c.sidebar;
        EXPECT_EQ(*frames.visualsPanel, QRect(1500 - c.shownVisuals, top, c.shownVisuals, height)) << c.visuals;
        EXPECT_EQ(*frames.visualsPanelSplitter, QRect(1500 - c.shownVisuals - 1, top, 1, height)) << c.visuals;
        // The 2 is the two splitters of 1: in the first case the list gets 1500 - 300 - 220 - 2 =
        // 978.
        EXPECT_EQ(frames.trackList, QRect(c.shownSidebar + 1, top, 1500 - c.shownSidebar - c.shownVisuals - 2, height));
    }
}

TEST(PaneStackTest, TheMinimumSizeGivesEveryPaneItsMinimum) {
    PaneStack::Settings settings;
    settings.showsSetsSidebar = true;
    settings.showsVisualsPanel = true;
    settings.setsSidebarWidth = 500;
    const QSize minimum = PaneStack::minimumSize(settings, fixed);
    // The stored sidebar width of 500 counts as the 300 it is shown at. The height is upper plus
    // 200 for the timeline and 150 for the row.
    EXPECT_EQ(minimum, QSize(500 + 300 + 1 + 260 + 1, upper + 350));
    const PaneStack::Frames frames = PaneStack::layout(minimum, settings, fixed);
    EXPECT_EQ(frames.trackList.width(), 500);
    EXPECT_EQ(frames.timeline.height(), 200);
    EXPECT_EQ(frames.row.height(), 150);
}

TEST(PaneStackTest, ADragOfThePaneSplitterIsMeasuredFromItsStart) {
    struct Case {
        // list and timeline are the heights when the drag began, and dy is the whole movement
        // since then, positive downwards. Moving by -600 from 300 asks for 900, but the two share
        // 700 and the timeline keeps 200, so 500 is stored.
        double list, timeline, dy, stored;
    };
    const Case cases[] = {
        {300, 400, 40, 260},   // down shrinks the row
        {300, 400, -600, 500}, // up grows it until the timeline keeps 200
        {300, 400, 200, 150},  // never below 150
        {300, 400, 0, 300},
        {150, 200, -10, 150},  // no room to grow
    };
    for (const Case& c : cases)
        EXPECT_EQ(PaneStack::draggedListHeight(c.list, c.timeline, c.dy), c.stored) << c.list << " " << c.dy;
}
