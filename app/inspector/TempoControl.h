#pragma once

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

class QLabel;
class ScrollWheelSteps;
class SetDocument;

// A flat text or symbol button on a rounded `Theme::control` field.
class FieldButton : public QAbstractButton {
public:
    FieldButton(const QString& text, const QString& symbol, QSize size, QWidget* parent);
    QSize sizeHint() const override { return size_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
    QSize size_;
};

// The set tempo at the right end of the mixer strip, 72 points wide: the tempo with one
// decimal over "SET BPM", minus and plus buttons that move it by 0.5 within 60 … 200, an Auto
// button that fixes it at the tracks' median, and the scroll wheel anywhere over the column,
// whose steps of one gesture join one "Change Tempo" undo step. Every change goes through the
// document, which re-plans the set; the column follows the document's tempo and tracks.
// Main thread only.
class TempoControl : public QWidget {
public:
    static constexpr double step = 0.5;

    explicit TempoControl(SetDocument& document, QWidget* parent = nullptr);

    QString readout() const;
    QAbstractButton& minusButton() const { return *minus_; }
    QAbstractButton& plusButton() const { return *plus_; }
    QAbstractButton& autoButton() const { return *auto_; }
    ScrollWheelSteps& wheelSteps() const { return *wheelSteps_; }

    // What a press of minus (-1) or plus (+1) does, and `count` wheel steps.
    void press(int direction);
    void wheel(int count, bool continuing);

    // Reads the document again (done on its tempo and track changes).
    void refresh();

private:
    QPointer<SetDocument> document_;
    double shown_ = 0;  // the layout's tempo, as the read-out shows it
    QLabel* value_;
    FieldButton* minus_;
    FieldButton* plus_;
    FieldButton* auto_;
    ScrollWheelSteps* wheelSteps_;
};
