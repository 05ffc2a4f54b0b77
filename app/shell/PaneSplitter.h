#pragma once

#include <QPoint>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>

class QMouseEvent;

// A left-button drag in global mouse positions, measured from its press; it begins once the
// pointer has moved 1 point, so a click without movement is no drag.
class GlobalDrag {
public:
    static constexpr double minimumDistance = 1;

    // Whether the event was the left button's.
    bool press(const QMouseEvent& event);
    // The travel from the press once the drag has begun; none before, and without a press.
    std::optional<QPoint> travel(const QMouseEvent& event);
    bool release(const QMouseEvent& event);

private:
    std::optional<QPoint> start_;
    bool moving_ = false;
};

// The handle between the main window's upper panes and its lower row: an 11-point band with
// a hairline and a grip that grows and shows three dots while hovered or dragged. A drag is
// measured in global coordinates from where it began, against the heights the window had
// then, so the row follows the pointer exactly although the handle moves with it. A press
// without 1 point of movement changes nothing. Main thread.
class PaneSplitter : public QWidget {
public:
    // The lower row's and the timeline's heights, in points.
    struct Heights {
        double list = 0;
        double timeline = 0;
        bool operator==(const Heights&) const = default;
    };

    static constexpr int bandHeight = 11;

    explicit PaneSplitter(QWidget* parent = nullptr);

    // Read once when a drag begins.
    std::function<Heights()> heights = [] { return Heights{}; };
    // Applies a drag: the heights at its start and the vertical travel (positive downwards).
    // (QWidget has its own `resize`, hence the name.)
    std::function<void(const Heights& start, double dy)> resizeRow = [](const Heights&, double) {};

    // The heights kept for the running drag; absent while none runs.
    const std::optional<Heights>& start() const { return start_; }
    // Hovered or dragging.
    bool isActive() const { return hovered_ || start_.has_value(); }
    // How far the look has gone from rest (0) to active (1).
    double activeAmount() const { return amount_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void updateActive();

    bool hovered_ = false;
    GlobalDrag drag_;
    std::optional<Heights> start_;
    double amount_ = 0;
    QVariantAnimation animation_;
};

// The vertical hairline beside a side pane. Its grab area is 9 points wide, reaching 4 points
// into each neighbour, and lies above them. A drag sets the width to the width at its start
// (limited to the range) plus `direction` times the horizontal travel, limited to the range:
// past an end the width stays pinned until the pointer comes back past that point.
class ColumnSplitter : public QWidget {
public:
    static constexpr int grabWidth = 9;

    ColumnSplitter(double minimum, double maximum, double direction, QWidget* parent = nullptr);

    // The pane's stored width and its writer.
    std::function<double()> storedWidth = [] { return 0.0; };
    std::function<void(double)> setStoredWidth = [](double) {};

    double minimum() const { return minimum_; }
    double maximum() const { return maximum_; }
    const std::optional<double>& start() const { return start_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    double minimum_;
    double maximum_;
    double direction_;
    GlobalDrag drag_;
    std::optional<double> start_;
};
