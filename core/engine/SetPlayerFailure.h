#pragma once

#include <stdexcept>

// The set player's own error: no usable output device. The device output and the sync
// pulses throw it too, since they are where a device turns out to be unusable.
class SetPlayerFailure : public std::runtime_error {
public:
    enum class Case { outputUnavailable };

    explicit SetPlayerFailure(Case c) : std::runtime_error("No usable audio output device."), failure(c) {}

    Case failure;
};
