#pragma once

#include "set/SwapBand.h"

#include <QString>

// The user-facing names of band edits, localized through the string catalogue (the English
// text when there is no translation). Each names an edit and so its undo step.
namespace SwapBandNames {

// Moving the band's swap bar: "Move Bass Swap", "Move Mid Swap", "Move High Swap".
QString actionName(SwapBand band);
// Switching the band's swap on: "Turn On Low Swap" …
QString turnOnName(SwapBand band);
// Switching it off: "Turn Off Low Swap" …
QString turnOffName(SwapBand band);

}  // namespace SwapBandNames
