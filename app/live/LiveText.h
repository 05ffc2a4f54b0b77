#pragma once

#include "app/live/LiveView.h"

#include <QColor>
#include <QFont>
#include <QSize>
#include <QString>

#include <functional>
#include <optional>

// A live view that shows one line of text in one colour (clocks, counters, labels). A
// refresh builds the styled text and stops when it equals the one shown; otherwise it
// measures it, tells the layout only when its rounded size changed and repaints. Its size
// hint is the text's width rounded up to a whole point by one line's height. It is an
// accessible static text whose value is the text shown.
class LiveTextView : public LiveView {
public:
    // What the producer returns: the text and its colour.
    struct Content {
        QString string;
        QColor color;
    };
    // The text as shown: the string (after upper-casing) and its four attributes. The tail is
    // always truncated when the view is narrower than the text.
    struct StyledText {
        QString string;
        QFont font;
        qreal tracking = 0;
        QColor color;
        bool operator==(const StyledText&) const = default;
        // The font with the tracking as absolute letter spacing.
        QFont trackedFont() const;
    };

    explicit LiveTextView(QWidget* parent = nullptr);

    QFont font;  // the system font at creation
    qreal tracking = 0;
    bool uppercase = false;
    std::function<Content()> content;  // the empty string in the clear colour at creation
    // The styled text last built; none until the first refresh.
    std::optional<StyledText> text;

    void refresh() override;

    // The intrinsic size: width rounded up, height of one line (zero before the first text).
    QSize intrinsicSize() const { return size_; }
    QSize sizeHint() const override { return size_; }
    // Squeezable to nothing sideways, never in height.
    QSize minimumSizeHint() const override { return {0, size_.height()}; }
    // The string shown, after upper-casing; empty while nothing is shown.
    QString shownString() const { return text ? text->string : QString(); }

    // The height of one line of `font`, measured once per font for the whole run.
    static int lineHeight(const QFont& font);
    // The height of an empty text in the application font, measured once.
    static int emptyLineHeight();
    // The width of a styled text, unrounded.
    static qreal measuredWidth(const StyledText& text);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QSize size_;
};

// What a panel places for a live text: `make` creates the view with its size policy (never
// wider or taller than its text, squeezable narrower by its neighbours), `update` (run
// whenever the panel rebuilds) sets its font (the application font, whose digits are all one
// width, at `size` and `weight`) and content and refreshes it at once.
struct LiveText {
    qreal size = 13;
    QFont::Weight weight = QFont::Normal;
    qreal tracking = 0;
    bool uppercase = false;
    std::function<LiveTextView::Content()> content;

    LiveTextView* make(QWidget* parent) const;
    void update(LiveTextView& view, const LiveMomentProducer& moment) const;
};
