#pragma once

#include <QAbstractButton>

#include <functional>

// The toolbar's monitor-mode switch: a headphones symbol and "MONITOR" on a 28-point capsule,
// drawn in the window colour on a monitor-coloured capsule while on, in the monitor colour
// with a faint monitor-coloured border while off, with 8 points of room on either side. A
// click on the capsule runs the action; the switch shows `isOn` and never changes it itself.
// Main thread.
class MonitorToggle : public QAbstractButton {
public:
    static constexpr int capsuleHeight = 28;
    static constexpr int outerMargin = 8;

    explicit MonitorToggle(std::function<void()> action, QWidget* parent = nullptr);

    bool isOn() const { return isOn_; }
    void setOn(bool on);

    // The capsule within the widget.
    QRectF capsule() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& position) const override;
    void nextCheckState() override;

private:
    QFont labelFont() const;

    bool isOn_ = false;
};
