/*
 * Offers three fits whose entries are matched to `pickedFits` by index, so the `addItem` calls and
 * that array must keep the same order. `activated` comes from the user alone, which is why
 * `setFit` causes no `chosen`.
 */
#include "app/visuals/ScreenFitPicker.h"

#include <array>

namespace {

// The entries in the order shown.
constexpr std::array<ScreenFit::Case, 3> pickedFits = {ScreenFit::stretch, ScreenFit::fit, ScreenFit::fill};

}  // namespace

ScreenFitPicker::ScreenFitPicker(QWidget* parent) : QComboBox(parent) {
    setObjectName(QStringLiteral("screenFitPicker"));
    addItem(tr("Stretch"));
    addItem(tr("Fit"));
    addItem(tr("Fill"));
    setFit(ScreenFit::fit);
    connect(this, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && index < int(pickedFits.size())) Q_EMIT chosen(pickedFits[std::size_t(index)]);
    });
}

QString ScreenFitPicker::title() { return tr("Screen"); }

ScreenFit ScreenFitPicker::fit() const {
    const int index = currentIndex();
    // Without a selection the index is -1, and a default `ScreenFit` is returned.
    return index >= 0 && index < int(pickedFits.size()) ? ScreenFit(pickedFits[std::size_t(index)]) : ScreenFit();
}

// A fit that is not in `pickedFits` leaves the selection as it was.
void ScreenFitPicker::setFit(ScreenFit fit) {
    for (std::size_t i = 0; i < pickedFits.size(); ++i)
        if (fit == pickedFits[i]) setCurrentIndex(int(i));
}
