/*
 * Checks when live views refresh, repaint and ask for a new layout. Views on screen share one
 * tick, whose timer exists only while at least one of them is shown, and each tick offers them a
 * refresh. A wrapper makes its view with make() and gives it its producers with update(), and
 * until then the view has nothing to report. Further gates follow: an unchanged moment skips the
 * refresh, and an unchanged value, model or text causes no report or repaint. The tests drive
 * ticks by hand with tick() and let painting and layout happen in settle().
 */
#include "app/support/LiveTickFixture.h"

#include "app/live/LiveCanvas.h"
#include "app/live/LiveText.h"
#include "app/live/LiveValue.h"
#include "app/widgets/Theme.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QLocale>
#include <QWidget>

#include <cmath>
#include <limits>

namespace {

// Has no moment producer, so nothing gates it and the count equals the refreshes asked for.
class CountingView : public LiveView {
public:
    using LiveView::LiveView;
    int refreshes = 0;
    void refresh() override { ++refreshes; }
};

}  // namespace

TEST_F(LiveTickTest, TheTimerRunsExactlyWhileALiveViewIsShown) {
    QWidget window;
    auto* first = new CountingView(&window);
    auto* second = new CountingView(&window);
    // Both views exist but neither is shown yet, and existing is not enough to start the timer.
    EXPECT_EQ(LiveTick::shared().timer(), nullptr);

    window.show();
    EXPECT_NE(LiveTick::shared().timer(), nullptr);
    EXPECT_EQ(timersMade, 1);
    EXPECT_EQ(LiveTick::shared().viewCount(), 2u);

    first->hide();
    EXPECT_NE(LiveTick::shared().timer(), nullptr) << "one view is still shown";
    // Deleting a view while it is shown must take it off the tick just as hiding does, or the tick
    // would go on to refresh a destroyed widget.
    delete second;
    EXPECT_EQ(LiveTick::shared().timer(), nullptr) << "the last view went";
    EXPECT_EQ(LiveTick::shared().viewCount(), 0u);

    first->show();
    EXPECT_NE(LiveTick::shared().timer(), nullptr);
    EXPECT_EQ(timersMade, 2) << "a new timer starts after the last one went";
    // The view itself is never told to hide. Going out of sight with its window has to count as
    // well.
    window.hide();
    EXPECT_EQ(LiveTick::shared().timer(), nullptr);
}

TEST_F(LiveTickTest, AViewWithoutProducerRefreshesOnShowAndEveryTick) {
    CountingView view;
    view.show();
    EXPECT_EQ(view.refreshes, 1) << "showing refreshes at once";
    tick(3);
    // One refresh from showing plus three ticks makes 4.
    EXPECT_EQ(view.refreshes, 4);
    view.hide();
    tick(2);
    EXPECT_EQ(view.refreshes, 4) << "a hidden view is not refreshed";
}

TEST_F(LiveTickTest, TheMomentGatesRefreshes) {
    LiveMoment now{12.5, 12.5, false};
    int computed = 0;
    // The value differs on every call and the report is ignored, so `computed` counts refreshes
    // and nothing else.
    const LiveValue<int> wrapper{[&] { return ++computed; }, [](const int&) {}};
    QWidget window;
    auto* view = wrapper.make(&window);
    wrapper.update(*view, [&] { return now; });
    EXPECT_EQ(computed, 0) << "a value wrapper's update does not refresh at once";
    window.show();
    EXPECT_EQ(computed, 1) << "showing refreshes at once";

    tick();
    // Showing did not use up the refresh owed for the update: the count goes from 1 to 2 although
    // the moment is the same.
    EXPECT_EQ(computed, 2) << "the first tick after an update refreshes, even unchanged";
    tick(3);
    EXPECT_EQ(computed, 2) << "an unchanged moment skips the view";

    wrapper.update(*view, [&] { return now; });
    tick(3);
    EXPECT_EQ(computed, 3) << "once per wrapper update";

    now.monitorMode = true;
    tick(2);
    EXPECT_EQ(computed, 4) << "the monitor-mode flag alone refreshes";
    now.mainTime = 13;
    tick();
    EXPECT_EQ(computed, 5) << "the main time alone refreshes";

    // NaN is unequal even to itself, so the moment never matches the one before and each of the
    // three ticks refreshes: 5 + 3 = 8.
    now.transportTime = std::numeric_limits<double>::quiet_NaN();
    tick(3);
    EXPECT_EQ(computed, 8) << "a time that is not a number refreshes on every tick";
}

TEST_F(LiveTickTest, AValueIsReportedOnceEvenAcrossWrapperUpdates) {
    int value = 1;
    std::vector<int> reported;
    const LiveValue<int> wrapper{[&] { return value; }, [&](const int& now) { reported.push_back(now); }};
    QWidget window;
    auto* view = wrapper.make(&window);
    EXPECT_EQ(view->size(), QSize(0, 0));
    view->refresh();
    EXPECT_TRUE(reported.empty()) << "nothing happens before the wrapper gives the producers";
    // With no moment producer every tick refreshes, so in what follows only the comparison of
    // values can hold back a repeated report.
    wrapper.update(*view, {});
    window.show();
    tick(3);
    wrapper.update(*view, {});
    tick(2);
    EXPECT_EQ(reported, std::vector<int>{1});
    value = 2;
    tick();
    value = 1;
    tick();
    // The comparison is with the last value reported, not with all earlier ones, so going back to
    // 1 is reported again.
    EXPECT_EQ(reported, (std::vector<int>{1, 2, 1}));
}

TEST_F(LiveTickTest, ACanvasRedrawsWhenItsModelChangesOrItIsResized) {
    int model = 7;
    int draws = 0;
    const LiveCanvas<int> wrapper{[&](QSizeF) { return model; }, [&](const int&, QPainter&, QSizeF) { ++draws; }};
    QWidget window;
    window.resize(200, 50);
    auto* view = wrapper.make(&window);
    wrapper.update(*view, {});
    view->setGeometry(0, 0, 100, 10);
    window.show();
    settle();
    // Showing a window may paint more than once, so the count at this point is the baseline for
    // the exact counts below.
    const int first = draws;
    EXPECT_GE(first, 1);
    EXPECT_EQ(view->drawn, 7);

    tick(3);
    settle();
    EXPECT_EQ(draws, first) << "the same model is not drawn again";

    model = 8;
    tick();
    settle();
    EXPECT_EQ(draws, first + 1);
    EXPECT_EQ(view->drawn, 8);

    // The model stays 8 for any size, so comparing models alone would leave the old picture in the
    // new area.
    view->resize(120, 10);
    settle();
    EXPECT_EQ(draws, first + 2) << "a resize redraws though the model ignores the size";

    // The wrapper also carries the drawing function, so an equal model does not prove that the
    // picture is the same.
    wrapper.update(*view, {});
    settle();
    EXPECT_EQ(draws, first + 3) << "a wrapper update redraws";
}

TEST_F(LiveTickTest, ALiveViewLetsClicksThrough) {
    QWidget window;
    window.resize(100, 40);
    auto* beneath = new QWidget(&window);
    beneath->setGeometry(0, 0, 100, 40);
    auto* view = new CountingView(&window);
    view->setGeometry(0, 0, 100, 40);
    // The view covers the other widget completely and lies on top. childAt() passes over widgets
    // that are transparent to the mouse, otherwise it would return the view.
    view->raise();
    window.show();
    EXPECT_EQ(window.childAt(50, 20), beneath);
}

namespace {

// Puts the text in a row with a stretch after it, so the view gets the width it asks for and a
// change in that width reaches the window as a layout request.
class LiveTextTest : public LiveTickTest {
protected:
    void SetUp() override {
        window.resize(300, 40);
        auto* row = new QHBoxLayout(&window);
        view = wrapper.make(&window);
        row->addWidget(view);
        row->addStretch();
    }

    // A wrapper update of the text with `tracking`.
    void show(const QString& string, qreal tracking = 0, bool uppercase = false) {
        // Set before update(), which is the call that passes the wrapper's settings on to the
        // view.
        wrapper.tracking = tracking;
        wrapper.uppercase = uppercase;
        // The string is captured by value because later ticks call the producer after show() has
        // returned.
        wrapper.content = [string] { return LiveTextView::Content{string, Qt::white}; };
        wrapper.update(*view, {});
    }

    LiveText wrapper{13, QFont::Medium, 0, false, {}};
    QWidget window;
    // Owned by `window`, its parent, which deletes it.
    LiveTextView* view = nullptr;
};

}  // namespace

TEST_F(LiveTextTest, AWidthChangeInsideTheSameWholePointRepaintsWithoutRelayout) {
    const QString string = QStringLiteral("0:00");
    // The tracking that makes the text measure `width` points; spacing is added per letter.
    const auto trackingFor = [&](double width) {
        // Measures the text with a tracking of 0 and of 1 to learn how much width one point adds,
        // then solves for the width wanted. If the plain text were 29.2 wide and gained 4 per
        // point, 41.2 would need a tracking of 3.
        const LiveTextView::StyledText plain{string, Theme::font(13, QFont::Medium), 0, Qt::white};
        const LiveTextView::StyledText spaced{string, plain.font, 1, Qt::white};
        const double perPoint = LiveTextView::measuredWidth(spaced) - LiveTextView::measuredWidth(plain);
        return (width - LiveTextView::measuredWidth(plain)) / perPoint;
    };
    // Both widths round up to 42 whole points, so the layout sees no difference while the letters
    // do move.
    const qreal narrow = trackingFor(41.2), wide = trackingFor(41.6);

    window.show();
    show(string, narrow);
    settle();
    // Four letters, each off by up to 1/64, give at most 0.0625, which the tolerance of 0.07
    // covers.
    ASSERT_NEAR(LiveTextView::measuredWidth(*view->text), 41.2, 0.07) << "letter spacing comes in 64ths of a point per letter";
    EXPECT_EQ(view->intrinsicSize().width(), 42);
    EXPECT_EQ(view->intrinsicSize().height(), LiveTextView::lineHeight(view->font));
    EXPECT_EQ(view->sizeHint(), view->intrinsicSize());

    // Installed once the first layout and paint are over, so they count only what the next change
    // causes.
    EventCounter paints(*view, QEvent::Paint);
    EventCounter relayouts(window, QEvent::LayoutRequest);
    show(string, wide);
    settle();
    ASSERT_NEAR(LiveTextView::measuredWidth(*view->text), 41.6, 0.07);
    EXPECT_EQ(view->intrinsicSize().width(), 42);
    EXPECT_GE(paints.count, 1);
    EXPECT_EQ(relayouts.count, 0);

    paints.count = 0;
    show(string, wide);
    tick(2);
    settle();
    EXPECT_EQ(paints.count, 0) << "an unchanged text is not repainted";
    EXPECT_EQ(relayouts.count, 0);

    show(string + string, wide);
    settle();
    EXPECT_GE(relayouts.count, 1) << "a wider text asks for a new layout";
    EXPECT_GT(view->intrinsicSize().width(), 42);
}

TEST_F(LiveTextTest, AnEmptyTextHasNoWidthAndTheEmptyLineHeight) {
    window.show();
    show(QString());
    EXPECT_EQ(view->intrinsicSize(), QSize(0, LiveTextView::emptyLineHeight()));
    show(QStringLiteral("mix"), 0, true);
    EXPECT_EQ(view->intrinsicSize().height(), LiveTextView::lineHeight(view->font));
    EXPECT_EQ(view->shownString(), QStringLiteral("MIX"));
    // Maximum lets a layout shrink the text below its hint but not stretch it. Together with the
    // minimum width of 0 the row can squeeze it away entirely.
    EXPECT_EQ(view->sizePolicy().horizontalPolicy(), QSizePolicy::Maximum);
    EXPECT_EQ(view->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    EXPECT_EQ(view->minimumSizeHint().width(), 0) << "neighbours may squeeze it";
}

TEST_F(LiveTextTest, UpperCasingFollowsTheUsersLocale) {
    const QLocale before;  // follows the locale: the case shows text in another one, then puts it back
    QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
    // Turkish turns "i" into a dotted capital I, U+0130. The window is never shown, so update()
    // alone must fix the shown string, and it must keep it after the old locale is back.
    show(QStringLiteral("mix"), 0, true);
    QLocale::setDefault(before);
    EXPECT_EQ(view->shownString(), QStringLiteral("M\u0130X"));
}

TEST_F(LiveTextTest, IsAnAccessibleStaticTextOfWhatItShows) {
    window.show();
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(view);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::StaticText);
    // Before the first update there is no text, and asking for it must give an empty string.
    EXPECT_EQ(accessible->text(QAccessible::Value), QString());
    show(QStringLiteral("low swap in 4 bars"), 0.5, true);
    // The interface fetched earlier must report the new text, in capitals as shown and not as it
    // was passed in.
    EXPECT_EQ(accessible->text(QAccessible::Value), QStringLiteral("LOW SWAP IN 4 BARS"));
}
