#include "SetHost.h"

#include <QAction>
#include <QMenu>

#include <gtest/gtest.h>

#include <vector>

using namespace CanvasFixture;

namespace {

// Three analysed 32-bar tracks with 8-bar transitions at 4 points per bar: clip 0 spans x 0 to
// 128 on lane 0 (y 32 to 108), clip 1 x 96 to 224 on lane 1 (y 116 to 192), clip 2 x 192 to
// 320 on lane 0.
struct MenuScene {
    TestCanvas canvas;
    SetHost host;

    MenuScene() : host(canvas, {{32, 0}, {32, 8}, {32, 8}}) {
        canvas.resize(800, 200);
        canvas.userHasNavigated = true;
        canvas.setPointsPerSecond(2);
        canvas.setOrigin(0);
    }
    TimelineCanvas::IDs ids(std::initializer_list<std::size_t> indices) const {
        TimelineCanvas::IDs result;
        for (std::size_t i : indices) result.insert(host.id(i));
        return result;
    }
};

// The menu's items without separators.
std::vector<QAction*> items(const QMenu& menu) {
    std::vector<QAction*> result;
    for (QAction* action : menu.actions()) {
        if (!action->isSeparator()) result.push_back(action);
    }
    return result;
}

std::vector<QString> titles(const QMenu& menu) {
    std::vector<QString> result;
    for (QAction* action : items(menu)) result.push_back(action->text());
    return result;
}

QAction* item(const QMenu& menu, const QString& title) {
    for (QAction* action : items(menu)) {
        if (action->text() == title) return action;
    }
    return nullptr;
}

}  // namespace

TEST(ContextMenu, AnUnselectedClipBecomesTheOnlySelectionWithEveryItem) {
    MenuScene scene;
    scene.canvas.select(scene.ids({0, 2}), scene.host.id(0));
    const std::unique_ptr<QMenu> menu = scene.canvas.menu({160, 160}, Qt::NoModifier);
    ASSERT_TRUE(menu);
    EXPECT_EQ(scene.canvas.selectedIDs(), scene.ids({1}));
    EXPECT_EQ(scene.canvas.selectionAnchor, scene.host.id(1));
    EXPECT_EQ(titles(*menu), (std::vector<QString>{"Split at Bar 16", "Preview Track", "Show in File Manager", "Remove Track"}));
    EXPECT_EQ(menu->actions().size(), 6) << "a separator after the split item and before the remove item";
    EXPECT_TRUE(menu->actions()[1]->isSeparator());
    EXPECT_TRUE(menu->actions()[4]->isSeparator());
    QAction* remove = item(*menu, "Remove Track");
    EXPECT_EQ(remove->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Backspace));

    item(*menu, "Preview Track")->trigger();
    remove->trigger();
    EXPECT_EQ(scene.host.previews, (std::vector<Uuid>{scene.host.id(1)}));
    EXPECT_EQ(scene.host.removals, (std::vector<TimelineCanvas::IDs>{scene.ids({1})}));
}

TEST(ContextMenu, OneOfSeveralSelectedActsOnAllOfThem) {
    MenuScene scene;
    scene.canvas.select(scene.ids({0, 1, 2}), scene.host.id(0));
    scene.host.selections.clear();
    const std::unique_ptr<QMenu> menu = scene.canvas.menu({160, 160}, Qt::NoModifier);
    ASSERT_TRUE(menu);
    EXPECT_TRUE(scene.host.selections.empty()) << "the selection stays";
    EXPECT_EQ(titles(*menu), (std::vector<QString>{"Show in File Manager", "Remove 3 Tracks"}));

    // The items carry their targets: a later selection change does not matter.
    scene.canvas.select({}, std::nullopt);
    item(*menu, "Show in File Manager")->trigger();
    item(*menu, "Remove 3 Tracks")->trigger();
    ASSERT_EQ(scene.host.revealed.size(), 1u);
    EXPECT_EQ(scene.host.revealed[0], (QList<QUrl>{QUrl("file:///music/track0.flac"), QUrl("file:///music/track1.flac"),
                                                   QUrl("file:///music/track2.flac")}));
    EXPECT_EQ(scene.host.removals, (std::vector<TimelineCanvas::IDs>{scene.ids({0, 1, 2})}));
}

TEST(ContextMenu, TheSplitBarIsTheTrackBarUnderThePointerWithinTheSplitRange) {
    // Clip 1's split range is track bars 9 (after its incoming transition) to 23.
    const struct {
        qreal x;
        Qt::KeyboardModifiers modifiers;
        std::int64_t bar;
    } cases[] = {
        {160, Qt::NoModifier, 16},
        {150, Qt::NoModifier, 14},     // 13.5 rounds away from zero
        {150, Qt::ShiftModifier, 16},  // the nearest phrase start
        {120, Qt::ShiftModifier, 9},
        {100, Qt::NoModifier, 9},      // inside the incoming transition: cue in + overlap + 1
        {222, Qt::NoModifier, 23},     // inside the outgoing one
    };
    for (const auto& c : cases) {
        MenuScene scene;
        const std::unique_ptr<QMenu> menu = scene.canvas.menu({c.x, 160}, c.modifiers);
        ASSERT_TRUE(menu);
        QAction* split = items(*menu).front();
        EXPECT_EQ(split->text(), QString("Split at Bar %1").arg(c.bar)) << c.x;
        EXPECT_TRUE(split->isEnabled());
        split->trigger();
        EXPECT_EQ(scene.host.splits, (std::vector<std::pair<Uuid, std::int64_t>>{{scene.host.id(1), c.bar}})) << c.x;
    }
}

TEST(ContextMenu, ItemsTheClipCannotUseAreLeftOutOrDisabled) {
    // Clip 1 is 10 bars long with transitions of 5 and 4 bars: no bar to split at. It spans
    // x 108 to 148 on lane 1.
    TestCanvas canvas;
    canvas.resize(800, 200);
    std::vector<TimelineClip> set = clips({{32, 0}, {10, 5}, {32, 4}});
    for (TimelineClip& clip : set) clip.analysis = analysis(64);
    set[2].analysis.reset();  // still being analysed
    canvas.setClips(set);
    canvas.userHasNavigated = true;
    canvas.setPointsPerSecond(2);
    canvas.setOrigin(0);
    std::vector<std::pair<Uuid, std::int64_t>> splits;
    canvas.onSplit = [&](const Uuid& id, std::int64_t bar) { splits.emplace_back(id, bar); };

    std::unique_ptr<QMenu> menu = canvas.menu({130, 160}, Qt::NoModifier);
    ASSERT_TRUE(menu);
    QAction* split = items(*menu).front();
    EXPECT_EQ(split->text(), "Split at Bar 6");  // 5.5 bars in, rounded
    EXPECT_FALSE(split->isEnabled());
    split->trigger();
    EXPECT_TRUE(splits.empty());
    // No monitor output: no preview.
    EXPECT_FALSE(item(*menu, "Preview Track")->isEnabled());

    // Without an analysis there is no split item and no separator before the preview.
    menu = canvas.menu({250, 80}, Qt::NoModifier);
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->actions().front()->text(), "Preview Track");
}

TEST(ContextMenu, OnlyClipsHaveAMenu) {
    MenuScene scene;
    const QPointF places[] = {{60, 10}, {110, 112}, {500, 80}, {50, 112}};  // ruler, bridge, empty lane, lane gap
    for (const QPointF& place : places) EXPECT_FALSE(scene.canvas.menu(place, Qt::NoModifier)) << place.x() << ", " << place.y();
    EXPECT_TRUE(scene.host.selections.empty());

    // Not during a drag.
    scene.canvas.press({160, 160}, Qt::NoModifier, 1);
    EXPECT_FALSE(scene.canvas.menu({160, 160}, Qt::NoModifier));
    scene.canvas.endGesture();
    EXPECT_TRUE(scene.canvas.menu({160, 160}, Qt::NoModifier));
}

TEST(ContextMenu, ItemActionsIgnoreDataOfAnotherType) {
    MenuScene scene;
    QAction wrong;
    wrong.setData(QStringLiteral("not a target"));
    scene.canvas.splitFromMenu(&wrong);
    scene.canvas.previewFromMenu(&wrong);
    scene.canvas.removeFromMenu(&wrong);
    scene.canvas.showInFileManagerFromMenu(&wrong);
    EXPECT_TRUE(scene.host.splits.empty());
    EXPECT_TRUE(scene.host.previews.empty());
    EXPECT_TRUE(scene.host.removals.empty());
    EXPECT_TRUE(scene.host.revealed.empty());
}
