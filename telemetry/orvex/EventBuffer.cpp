/*
 * Collects timestamped events up to a fixed bound until take() hands over the batch and starts a
 * new one.
 */
#include "orvex/EventBuffer.h"

#include "orvex/OrvexError.h"

namespace Orvex {

bool EventBuffer::push(const std::string& name, JSONValue::Object attrs) {
    // Checked before the bound, so an empty name throws even when the buffer is full.
    if (name.empty()) throw OrvexError("event name must be a non-empty string");
    if (static_cast<std::int64_t>(buffer.size()) >= max) return false;
    buffer.push_back({clock_->wallMs(), name, std::move(attrs)});
    return true;
}

std::vector<EventSample> EventBuffer::take() {
    std::vector<EventSample> out;
    out.swap(buffer);
    return out;
}

}  // namespace Orvex
