#pragma once

#include <optional>
#include <string>
#include <string_view>

// Reads the signalling service's event stream one line at a time. Simpler than the published
// event-stream rules, on purpose: every "data:" line is an event of its own at once (lines
// are never joined, an empty line dispatches nothing), named by the last "event:" line that
// no data line has used yet, or "message" without one. Identifiers, retry times, comments
// and fields of any other name are ignored. One reader serves one stream from its first line.
struct ServerSentEvents {
    struct Event {
        std::string name;
        std::string data;
        bool operator==(const Event&) const = default;
    };

    // The name of the last "event:" line not yet used by a data line.
    std::optional<std::string> name;

    // Takes one line without its terminator. "event:" (exact case) sets the pending name and
    // gives nothing; "data:" gives an event with the pending name and clears it; anything
    // else gives nothing and keeps the name. One space right after the colon is dropped.
    std::optional<Event> read(std::string_view line);
};
