/*
 * Holds the dark look to minimum contrast ratios in two complementary ways. The first test draws
 * nothing: it pairs colours taken from the palette and from the style's colour table and compares
 * each pair's ratio with a required least. The second renders four real widgets off screen and
 * counts the pixels that stand out from the window colour, which shows that the style does put
 * visible outlines on them. Both tests measure with the same contrast function and share the
 * graphics threshold.
 */
#include "app/widgets/DarkLook.h"
#include "app/widgets/DarkStyle.h"
#include "app/support/Contrast.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QImage>
#include <QLineEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QWidget>

#include <cmath>
#include <functional>
#include <memory>

namespace {

using AppTest::contrast;

// Used twice: as the least ratio of the non-text rows in the first test, and as the bar a pixel
// must reach to be counted in the second. Raising it therefore also lowers the second test's pixel
// counts.
constexpr double graphics = AppTest::graphicsContrast;
constexpr double text = AppTest::textContrast;
constexpr double legible = 3.0;   // disabled text: exempt, but it must still read

}  // namespace

// Every control the look draws, in every state, against what it sits on: the window and the
// panels (the palette's Window and Base), and its own fill. The values are the ones the style
// and the palette hand out.
TEST(Contrast, EveryControlAndTextOfTheDarkLookStandsOutEnough) {
    const QPalette palette = DarkLook::palette();
    const DarkStyle::Colors& style = DarkStyle::colors();
    // The group defaults to Active, so a row about a disabled control must pass Disabled itself,
    // or it would measure the enabled colours.
    const auto role = [&](QPalette::ColorRole r, QPalette::ColorGroup group = QPalette::Active) { return palette.color(group, r); };
    struct Row {
        std::string what;
        QColor foreground;
        QColor background;
        double least;
    };
    std::vector<Row> rows;
    // The rows in this loop are measured twice because the same control can sit on either surface,
    // and a colour that passes on one may fail on the other.
    for (const auto& [surface, under] : {std::pair{"window", role(QPalette::Window)}, std::pair{"panel", role(QPalette::Base)}}) {
        const std::string on = std::string(" on the ") + surface;
        const std::vector<Row> controls{
            {"check box, unchecked: edge", style.edge, under, graphics},
            {"check box, under the pointer: edge", style.edgeHover, under, graphics},
            {"check box, focused: edge", style.focus, under, graphics},
            {"check box, checked: fill", style.checked, under, graphics},
            {"radio button, unchecked: edge", style.edge, under, graphics},
            {"radio button, checked: fill", style.checked, under, graphics},
            {"combo box and button: edge", style.edge, under, graphics},
            {"combo box and button, under the pointer: edge", style.edgeHover, under, graphics},
            {"combo box and button, focused or default: edge", style.focus, under, graphics},
            {"line edit and spin box: edge", style.edge, under, graphics},
            {"line edit and spin box, typing: edge", style.focus, under, graphics},
            {"slider groove", style.groove, under, graphics},
            {"slider groove, filled part", style.grooveFilled, under, graphics},
            {"slider handle", style.handle, under, graphics},
            {"tab: edge", style.edge, under, graphics},
            {"scroll bar handle", style.scrollHandle, under, graphics},
            {"scroll bar handle, under the pointer or dragged", style.scrollHandleHover, under, graphics},
            {"progress bar: edge", style.edge, under, graphics},
            {"window text", role(QPalette::WindowText), under, text},
            {"link", role(QPalette::Link), under, text},
            {"disabled text", role(QPalette::WindowText, QPalette::Disabled), under, legible},
        };
        // The surface is added to the name so that a failure tells the two passes apart, as in
        // "slider groove on the window".
        for (const Row& row : controls) rows.push_back({row.what + on, row.foreground, row.background, row.least});
    }
    // Here the background belongs to the control or field itself, not to what lies around it, so
    // each pair is measured once.
    const std::vector<Row> inside{
        {"check box, checked: mark", style.mark, style.checked, graphics},
        {"check box and line edit: edge on their fill", style.edge, role(QPalette::Base), graphics},
        {"button, combo box, tab: edge on their fill", style.edge, role(QPalette::Button), graphics},
        {"button under the pointer: edge on its fill", style.edgeHover, role(QPalette::Light), graphics},
        {"button pressed, current tab: edge on the fill", style.edge, role(QPalette::Midlight), graphics},
        {"focused or default button: edge on its fill", style.focus, role(QPalette::Button), graphics},
        {"slider handle on the groove", style.handle, style.groove, graphics},
        {"slider handle's ring on the filled part", style.handleRing, style.grooveFilled, graphics},
        {"slider handle's ring around the handle", style.handleRing, style.handle, graphics},
        {"progress bar chunk on its groove", style.grooveFilled, role(QPalette::Base), graphics},
        {"text in a field or list", role(QPalette::Text), role(QPalette::Base), text},
        {"text on alternate rows", role(QPalette::Text), role(QPalette::AlternateBase), text},
        {"placeholder text", role(QPalette::PlaceholderText), role(QPalette::Base), text},
        {"button, combo box and tab text", role(QPalette::ButtonText), role(QPalette::Button), text},
        {"button text under the pointer", role(QPalette::ButtonText), role(QPalette::Light), text},
        {"button text pressed, current tab's text", role(QPalette::ButtonText), role(QPalette::Midlight), text},
        {"selected text (menus, lists, fields)", role(QPalette::HighlightedText), role(QPalette::Highlight), text},
        {"tool tip text", role(QPalette::ToolTipText), role(QPalette::ToolTipBase), text},
        {"disabled text in a field", role(QPalette::Text, QPalette::Disabled), role(QPalette::Base, QPalette::Disabled), legible},
        {"disabled button text",
         role(QPalette::ButtonText, QPalette::Disabled), role(QPalette::Button, QPalette::Disabled), legible},
    };
    rows.insert(rows.end(), inside.begin(), inside.end());
    // A failed expectation does not end the loop, so one run reports every pair that falls short,
    // with both colours and the ratio reached.
    for (const Row& row : rows) {
        const double ratio = contrast(row.foreground, row.background);
        EXPECT_GE(ratio, row.least) << row.what << ": " << row.foreground.name().toStdString() << " on "
                                    << row.background.name().toStdString() << " is " << ratio << " : 1";
    }
}

// What the style really paints: a control without text, on the window, must have enough pixels
// that stand out at 3:1 to show its outline.
TEST(Contrast, UncheckedBoxesEmptyFieldsAndGroovesAreDrawnVisibly) {
    // `make` returns a new widget without a parent, which the caller must delete. `least` is below
    // a full outline: a one-pixel line around a 120 by 28 field has 2 * (120 + 28) - 4 = 292
    // pixels, and 200 are asked for.
    struct Case {
        const char* what;
        std::function<QWidget*()> make;
        QSize size;
        int least;  // pixels at 3:1 or more against the window
    };
    const std::vector<Case> cases{
        {"check box", [] { return new QCheckBox; }, {20, 20}, 30},
        {"radio button", [] { return new QRadioButton; }, {20, 20}, 12},
        {"line edit", [] { return new QLineEdit; }, {120, 28}, 200},
        {"progress bar at 0", [] {
             // With the text hidden and the value at 0, neither digits nor a filled chunk can add
             // to the count, which leaves the outline to reach it.
             auto* bar = new QProgressBar;
             bar->setTextVisible(false);
             bar->setValue(0);
             return bar;
         }, {120, 20}, 200},
    };
    // QWidget::setStyle does not take ownership, so the style is declared outside the loop and
    // outlives each widget that uses it.
    DarkStyle style;
    const QColor window = DarkLook::palette().color(QPalette::Window);
    for (const Case& c : cases) {
        const std::unique_ptr<QWidget> widget(c.make());
        widget->setStyle(&style);
        widget->setPalette(DarkLook::palette());
        // Has Qt fill the background from the palette set above, so that pixels the control leaves
        // alone match `window` and are not counted.
        widget->setAutoFillBackground(true);
        widget->resize(c.size);
        // grab() renders a widget that was never shown, at its current size, so the resize has to
        // come first.
        const QImage image = widget->grab().toImage();
        int standing = 0;
        // The bounds come from the image, not from `size`, because grab() scales with the device
        // pixel ratio: at a ratio of 2, a 20 by 20 box gives 40 by 40 pixels.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (contrast(QColor::fromRgb(image.pixel(x, y)), window) >= graphics) ++standing;
        EXPECT_GE(standing, c.least) << c.what;
    }
}
