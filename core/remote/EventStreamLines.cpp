/*
 * Cuts a byte stream into lines. Between calls `feed` keeps the unfinished line in `pending_` and
 * remembers whether the last chunk ended in "\r"; `finish` hands over what is left once the body
 * has ended.
 */
#include "remote/EventStreamLines.h"

void EventStreamLines::feed(std::string_view chunk, const std::function<void(std::string_view)>& line) {
    std::size_t start = 0;
    // An empty chunk leaves the flag set, as it does not show yet whether a "\n" follows.
    if (afterCarriageReturn_ && !chunk.empty()) {
        if (chunk.front() == '\n') start = 1;
        afterCarriageReturn_ = false;
    }
    while (start < chunk.size()) {
        const std::size_t end = chunk.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            if (pending_.size() + (chunk.size() - start) > limit_) throw Failure("an event-stream line is longer than the limit");
            pending_.append(chunk.substr(start));
            return;
        }
        if (pending_.size() + (end - start) > limit_) throw Failure("an event-stream line is longer than the limit");
        if (pending_.empty()) {
            // The view points into `chunk`, so the callback must copy what it wants to keep.
            line(chunk.substr(start, end - start));
        } else {
            pending_.append(chunk.substr(start, end - start));
            // Emptied before the callback runs, so a throwing `line` leaves no stale text behind.
            const std::string complete = std::move(pending_);
            pending_.clear();
            line(complete);
        }
        start = end + 1;
        if (chunk[end] == '\r') {
            if (start == chunk.size()) afterCarriageReturn_ = true;
            else if (chunk[start] == '\n') ++start;
        }
    }
}

std::optional<std::string> EventStreamLines::finish() {
    afterCarriageReturn_ = false;
    if (pending_.empty()) return std::nullopt;
    std::string last = std::move(pending_);
    pending_.clear();
    return last;
}
