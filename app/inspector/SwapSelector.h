#pragma once

#include "set/PlacedEntry.h"
#include "set/SwapBand.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <vector>

class SetDocument;
class StepperArrows;

// The chip of one band: a 7-point circle and the band's name, filled and bright while the band
// swaps, hollow and dim while it does not; a press switches the swap. While on, a stepper
// beside it moves the swap bar within the transition (arrows by 1, the wheel onto even bars).
class SwapChip : public QWidget {
public:
    SwapChip(SetDocument& document, const PlacedEntry& placed, SwapBand band, QWidget* parent);

    SwapBand band() const { return band_; }
    bool on() const { return on_; }
    QString label() const;
    QAbstractButton& button() const { return *button_; }
    // The swap bar's stepper, null while the band does not swap.
    StepperArrows* stepper() const { return stepper_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SwapBand band_;
    bool on_;
    QAbstractButton* button_;
    StepperArrows* stepper_ = nullptr;
};

// The band swaps of the transition into `placed`: "Swap", then a chip for each band that swaps
// or that the mix settings allow (`unswappedBands`), in the order low, mid, high, on a 28-point
// field. Each press or step is one undo step of the document. Main thread only.
class SwapSelector : public QWidget {
public:
    SwapSelector(SetDocument& document, const PlacedEntry& placed, QWidget* parent = nullptr);

    const std::vector<SwapChip*>& chips() const { return chips_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<SwapChip*> chips_;
};
