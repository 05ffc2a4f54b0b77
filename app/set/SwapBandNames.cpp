/*
 * Maps a swap band to the translated name of an edit. Each phrase is a whole literal in the
 * context "SwapBand", since the tool that collects texts for the catalogue reads literals and
 * cannot follow names put together at run time.
 */
#include "app/set/SwapBandNames.h"

#include <QCoreApplication>

namespace SwapBandNames {

QString actionName(SwapBand band) {
    switch (band) {
    case SwapBand::low: return QCoreApplication::translate("SwapBand", "Move Bass Swap");
    case SwapBand::mid: return QCoreApplication::translate("SwapBand", "Move Mid Swap");
    case SwapBand::high: return QCoreApplication::translate("SwapBand", "Move High Swap");
    }
    // Reached only by a value outside the three bands; the name is then a null string.
    return {};
}

QString turnOnName(SwapBand band) {
    switch (band) {
    case SwapBand::low: return QCoreApplication::translate("SwapBand", "Turn On Low Swap");
    case SwapBand::mid: return QCoreApplication::translate("SwapBand", "Turn On Mid Swap");
    case SwapBand::high: return QCoreApplication::translate("SwapBand", "Turn On High Swap");
    }
    return {};
}

QString turnOffName(SwapBand band) {
    switch (band) {
    case SwapBand::low: return QCoreApplication::translate("SwapBand", "Turn Off Low Swap");
    case SwapBand::mid: return QCoreApplication::translate("SwapBand", "Turn Off Mid Swap");
    case SwapBand::high: return QCoreApplication::translate("SwapBand", "Turn Off High Swap");
    }
    return {};
}

}  // namespace SwapBandNames
