#pragma once

#include <QRect>
#include <QSize>

#include <algorithm>
#include <cmath>
#include <optional>

// Where the main window's panes go, as a pure function of the content's size, the user's
// stored layout settings and the fixed heights of the upper panes. Top to bottom: the
// timeline, (a divider and the decks while shown), a divider, the transition inspector, the
// pane splitter and the lower row; the row holds, left to right, the sets sidebar and its
// column splitter (while shown), the track list, and the visuals panel's column splitter and
// the panel (while shown). The row is laid out first: it is max(trackListHeight, 150) high
// while that leaves the timeline 200, and gives way down to 150 when space runs short.
//
// Stored sizes are limited here, when shown; the stored values themselves never change here.
struct PaneStack {
    // The user's stored layout settings.
    struct Settings {
        bool showsDecks = true;
        bool showsSetsSidebar = false;
        bool showsVisualsPanel = false;
        double trackListHeight = 260;
        double setsSidebarWidth = 230;
        double visualsPanelWidth = 260;
    };
    // The heights the upper panes keep whatever the window's size.
    struct FixedHeights {
        int decks = 0;
        int inspector = 0;
    };
    // The panes' rectangles; absent for a pane not shown. A column splitter's rectangle is
    // its 1-point hairline; its grab area reaches `columnGrabReach` further on both sides.
    struct Frames {
        QRect timeline;
        std::optional<QRect> decksDivider;
        std::optional<QRect> decks;
        QRect inspectorDivider;
        QRect inspector;
        QRect paneSplitter;
        QRect row;
        std::optional<QRect> setsSidebar;
        std::optional<QRect> setsSidebarSplitter;
        QRect trackList;
        std::optional<QRect> visualsPanelSplitter;
        std::optional<QRect> visualsPanel;
    };

    static constexpr int minimumTimelineHeight = 200;
    static constexpr int minimumRowHeight = 150;
    static constexpr int dividerHeight = 1;
    static constexpr int paneSplitterHeight = 11;
    static constexpr int columnSplitterWidth = 1;
    static constexpr int columnGrabReach = 4;
    static constexpr int minimumTrackListWidth = 500;
    static constexpr double minimumSidebarWidth = 180, maximumSidebarWidth = 300;
    static constexpr double minimumVisualsWidth = 220, maximumVisualsWidth = 510;

    // The shown widths of the side panes: the stored width limited to its range.
    static int sidebarWidth(double stored) {
        return int(std::lround(std::clamp(stored, minimumSidebarWidth, maximumSidebarWidth)));
    }
    static int visualsWidth(double stored) {
        return int(std::lround(std::clamp(stored, minimumVisualsWidth, maximumVisualsWidth)));
    }

    // The panes' rectangles in a content of `size`.
    static Frames layout(QSize size, const Settings& settings, const FixedHeights& fixed);
    // The smallest content that gives every pane its minimum.
    static QSize minimumSize(const Settings& settings, const FixedHeights& fixed);

    // The stored "trackListHeight" after a drag of the pane splitter by `dy` points (positive
    // downwards) from the heights measured when the drag began: the row never asks for less
    // than 150 points, nor for more than leaves the timeline 200 points of the space the two
    // share.
    static double draggedListHeight(double startList, double startTimeline, double dy) {
        return std::min(startList + startTimeline - minimumTimelineHeight, std::max(startList - dy, double(minimumRowHeight)));
    }
};
