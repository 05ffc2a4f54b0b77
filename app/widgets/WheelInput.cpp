/*
 * Flattens a Qt wheel event into a plain value, preferring the pixel delta and falling back to the
 * angle delta when it is null, so readers must check `hasPreciseDeltas` before they interpret
 * `delta`.
 */
#include "app/widgets/WheelInput.h"

#include <QWheelEvent>

WheelInput WheelInput::from(const QWheelEvent& event) {
    WheelInput input;
    input.hasPreciseDeltas = !event.pixelDelta().isNull();
    input.delta = input.hasPreciseDeltas ? QPointF(event.pixelDelta()) : QPointF(event.angleDelta());
    input.inverted = event.inverted();
    switch (event.phase()) {
        case Qt::ScrollBegin: input.phase = Phase::began; break;
        case Qt::ScrollUpdate: input.phase = Phase::changed; break;
        case Qt::ScrollEnd: input.phase = Phase::ended; break;
        case Qt::ScrollMomentum: input.phase = Phase::momentum; break;
        case Qt::NoScrollPhase: input.phase = Phase::none; break;
    }
    // Qt gives milliseconds: 1500 becomes 1.5.
    input.timestamp = static_cast<double>(event.timestamp()) / 1000.0;
    return input;
}
