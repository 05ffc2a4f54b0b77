/*
 * Turns a content size and the layout settings into whole-point rectangles, keeping no state
 * between calls. Both public functions use the same sum of fixed heights, so a content of exactly
 * the minimum size gets a 200-point timeline and a 150-point row. Heights are settled first and
 * stacked downwards; the row is then divided from its two ends towards the track list.
 */
#include "app/shell/PaneStack.h"

namespace {

int upperFixedHeight(const PaneStack::Settings& settings, const PaneStack::FixedHeights& fixed) {
    const int decks = settings.showsDecks ? PaneStack::dividerHeight + fixed.decks : 0;
    return decks + PaneStack::dividerHeight + fixed.inspector + PaneStack::paneSplitterHeight;
}

}  // namespace

PaneStack::Frames PaneStack::layout(QSize size, const Settings& settings, const FixedHeights& fixed) {
    const int width = size.width();
    // The row is offered its height first; the timeline takes what is left, and when that is
    // under 200 the row gives way, never below 150.
    const int shared = std::max(size.height() - upperFixedHeight(settings, fixed), 0);
    const int wanted = int(std::lround(std::max(settings.trackListHeight, double(minimumRowHeight))));
    // With 400 points shared, a wanted 260 is cut to 200 and the timeline keeps 200. With 320
    // shared, the cut gives 120, which is raised to 150, and the timeline drops to 170.
    const int rowHeight = std::max(std::min(wanted, shared - minimumTimelineHeight), minimumRowHeight);
    const int timelineHeight = std::max(shared - rowHeight, 0);

    Frames frames;
    int y = 0;
    // Hands out the next strip and moves `y` below it, so the order of the calls is the order on
    // screen.
    auto take = [&](int height) {
        const QRect rect(0, y, width, height);
        y += height;
        return rect;
    };
    frames.timeline = take(timelineHeight);
    if (settings.showsDecks) {
        frames.decksDivider = take(dividerHeight);
        frames.decks = take(fixed.decks);
    }
    frames.inspectorDivider = take(dividerHeight);
    frames.inspector = take(fixed.inspector);
    frames.paneSplitter = take(paneSplitterHeight);
    frames.row = take(rowHeight);

    const int top = frames.row.top();
    int left = 0;
    int right = width;
    if (settings.showsSetsSidebar) {
        frames.setsSidebar = QRect(left, top, sidebarWidth(settings.setsSidebarWidth), rowHeight);
        left += frames.setsSidebar->width();
        frames.setsSidebarSplitter = QRect(left, top, columnSplitterWidth, rowHeight);
        left += columnSplitterWidth;
    }
    if (settings.showsVisualsPanel) {
        const int panel = visualsWidth(settings.visualsPanelWidth);
        // At a width of 1000, a 260-point panel starts at 740 and its hairline at 739. A 230-point
        // sidebar with its hairline ends at 231, which leaves the track list 508.
        frames.visualsPanel = QRect(right - panel, top, panel, rowHeight);
        right -= panel;
        frames.visualsPanelSplitter = QRect(right - columnSplitterWidth, top, columnSplitterWidth, rowHeight);
        right -= columnSplitterWidth;
    }
    frames.trackList = QRect(left, top, std::max(right - left, 0), rowHeight);
    return frames;
}

QSize PaneStack::minimumSize(const Settings& settings, const FixedHeights& fixed) {
    int width = minimumTrackListWidth;
    if (settings.showsSetsSidebar) width += sidebarWidth(settings.setsSidebarWidth) + columnSplitterWidth;
    if (settings.showsVisualsPanel) width += visualsWidth(settings.visualsPanelWidth) + columnSplitterWidth;
    return {width, upperFixedHeight(settings, fixed) + minimumTimelineHeight + minimumRowHeight};
}
