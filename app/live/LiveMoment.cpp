/*
 * Captures the document through a weak pointer; after its deletion the NaN times compare unequal,
 * so LiveTick's moment check skips no refresh.
 */
#include "app/live/LiveMoment.h"

#include "app/document/SetDocument.h"

#include <QPointer>

#include <limits>

LiveMomentProducer liveMoment(SetDocument& document) {
    return [held = QPointer<SetDocument>(&document)] {
        if (!held) return LiveMoment{std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN(), false};
        return LiveMoment{held->transportTime(), held->currentTime(), held->monitorMode()};
    };
}
