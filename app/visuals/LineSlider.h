#pragma once

#include "app/visuals/FloatSlider.h"
#include "app/visuals/VisualsModel.h"

#include <QPointF>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QFormLayout;
class QLabel;

// One knob of a visual as a row of the visuals form: the label side shows the knob's title and,
// when routes move the knob, a mark in the accent colour ("arrow.triangle.2.circlepath" when
// any of them walks, "waveform.path" when all push); the control side is the slider over the
// knob's range (stepped or continuous), with a small accent capsule where the visual's last
// drawn value lies. The capsule takes no clicks. Main thread.
class LineSlider : public FloatSlider {
    Q_OBJECT
public:
    // What a slider shows and edits.
    struct Fields {
        std::int64_t slot = 0;  // the knob's slot: the slider's identity within its group
        QString title;          // translated
        std::function<float()> read;         // the setting's current value
        std::function<void(float)> write;    // stores a new value of the setting
        ClosedRange<float> range;
        std::optional<float> step;           // absent: continuous
        std::optional<float> anchor;         // the stop the steps count from (the knob's default)
        std::optional<float> live;           // the value last drawn; absent: no capsule
        std::vector<RouteMotion> motions;    // one per route moving the knob, in route order
    };

    // The capsule's size in points, and its distance from the slider's ends.
    static constexpr double markerWidth = 2;
    static constexpr double markerHeight = 12;
    static constexpr double markerInset = 10;

    // Makes the slider and its label widget (shown by the form on its label side).
    explicit LineSlider(Fields fields, QWidget* parent = nullptr);
    ~LineSlider() override;

    // Takes new fields (of the same knob, or another): title, range, value, capsule and mark.
    void setFields(Fields fields);
    const Fields& fields() const { return fields_; }
    // Shows the setting's current value again.
    void refresh();
    // Moves the capsule; none hides it.
    void setLive(std::optional<float> live);

    // The label side: the title and the mark.
    QWidget* label() const;
    // The mark's symbol for routes of these motions: empty without routes.
    static QString mark(const std::vector<RouteMotion>& motions);
    QString shownMark() const { return mark(fields_.motions); }
    // The capsule's centre in a slider of `size` (points, from its leading edge); none
    // without a live value. A value outside the range stays at the nearer end.
    static std::optional<QPointF> markerCentre(std::optional<float> live, ClosedRange<float> range, QSizeF size);

    // Adds one row per slider at the end of `form`; returns the sliders in that order.
    static std::vector<LineSlider*> addRows(QFormLayout& form, std::vector<Fields> sliders);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    class Label;

    Fields fields_;
    QPointer<Label> label_;
};
