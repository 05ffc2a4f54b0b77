/*
 * Refuses each placement request before any state changes, whatever the arguments.
 */
#include "engine/OfflineDeviceOutput.h"

#include "engine/SetPlayerFailure.h"

void OfflineDeviceOutput::start(std::uint32_t, std::int64_t, double) {
    throw SetPlayerFailure(SetPlayerFailure::Case::outputUnavailable);
}
