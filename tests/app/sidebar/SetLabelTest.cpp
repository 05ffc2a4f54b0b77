// The set label: icon, colour, tooltip and the loaded marker of each kind of entry.
#include "app/sidebar/SetLabel.h"
#include "app/widgets/Theme.h"

#include <gtest/gtest.h>

// Tests the label as plain data and geometry, with no widget or sets folder. The first test
// derives labels from hand-made library items, and the second lays one out in a fixed box with and
// without the loaded marker.
TEST(SetLabel, TellsGroupsPlainAndFollowingSetsApart) {
    const FileUrl crate = FileUrl::fromPath("/home/dj/Crates/Deep House", true);
    struct Case {
        SetLibrary::Item item;
        QString name;
        QString symbol;
        bool accent;
        QString toolTip;
    };
    // An item counts as a group because it has a list of children, even an empty one. The third
    // path ends in .RVM in capitals and still has to give the name Deep, so the extension is
    // dropped whatever its case.
    const std::vector<Case> cases{
        {{FileUrl::fromPath("/m/Ravelmint/Warmups", true), std::vector<SetLibrary::Item>{}, std::nullopt}, "Warmups", "folder",
         false, ""},
        {{FileUrl::fromPath("/m/Ravelmint/Peak Time.rvm"), std::nullopt, std::nullopt}, "Peak Time", "music.note.list", false, ""},
        {{FileUrl::fromPath("/m/Ravelmint/Deep.RVM"), std::nullopt, crate}, "Deep", "folder.fill", true,
         "Follows " + QString::fromStdString(crate.path())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        // With no loaded set passed in, none of the labels may carry the marker.
        const SetLabel label = SetLabel::of(c.item, nullptr);
        EXPECT_EQ(label.name.toStdString(), c.name.toStdString());
        EXPECT_EQ(label.isGroup, c.item.isGroup());
        EXPECT_EQ(label.symbol().toStdString(), c.symbol.toStdString());
        EXPECT_EQ(label.symbolColor(Theme::secondaryText), c.accent ? Theme::accent : Theme::secondaryText);
        EXPECT_EQ(label.toolTip().toStdString(), c.toolTip.toStdString());
        EXPECT_FALSE(label.isLoaded);
    }
}

TEST(SetLabel, TheMarkerKeepsTheTrailingEdgeAndTheNameGivesWay) {
    const QRectF box(0, 0, 200, 24);
    // Eighty letters compete with the marker for a row 200 wide, so the name is the part that has
    // to shrink.
    SetLabel label{QString(80, QLatin1Char('x')), false, std::nullopt, true};
    const SetLabel::Layout loaded = label.layout(box);
    ASSERT_TRUE(loaded.marker);
    // The row is checked from both ends: the icon and name from the left, the marker flush right,
    // with at least one spacing kept between name and marker.
    EXPECT_DOUBLE_EQ(loaded.marker->right(), box.right());
    EXPECT_LE(loaded.name.right() + SetLabel::spacing, loaded.marker->left());
    EXPECT_DOUBLE_EQ(loaded.name.left(), loaded.icon.right() + SetLabel::spacing);
    EXPECT_DOUBLE_EQ(loaded.icon.center().y(), box.center().y());

    label.isLoaded = false;
    const SetLabel::Layout plain = label.layout(box);
    EXPECT_FALSE(plain.marker);
    EXPECT_DOUBLE_EQ(plain.name.right(), box.right()) << "without the marker the name takes the row";
    // A row narrower than the icon leaves the name no room rather than a negative width.
    EXPECT_EQ(label.layout(QRectF(0, 0, 10, 24)).name.width(), 0);
}
