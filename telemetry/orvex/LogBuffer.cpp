/*
 * Stamps log lines with the clock's wall time and holds them until take empties the buffer.
 */
#include "orvex/LogBuffer.h"

#include "orvex/OrvexError.h"

namespace Orvex {

bool LogBuffer::push(LogLevel level, const std::string& message, JSONValue::Object attrs) {
    if (message.empty()) throw OrvexError("log message must be a non-empty string");
    LogSample entry{clock_->wallMs(), level, message, std::move(attrs)};
    if (static_cast<std::int64_t>(buffer.size()) < max) {
        buffer.push_back(std::move(entry));
        return true;
    }
    LogSample* victim = nullptr;
    for (auto& candidate : buffer) {
        // Both comparisons are strict: in a full buffer of info, debug, debug, a warn replaces the
        // first debug, while a further debug replaces nothing.
        if (candidate.level < level && (!victim || candidate.level < victim->level)) victim = &candidate;
    }
    if (victim) *victim = std::move(entry);
    return false;
}

std::vector<LogSample> LogBuffer::take() {
    std::vector<LogSample> out;
    out.swap(buffer);
    return out;
}

}  // namespace Orvex
