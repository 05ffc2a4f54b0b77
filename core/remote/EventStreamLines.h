#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

// Splits the signalling service's event-stream body into lines as it arrives: a line ends at
// "\n", "\r" or "\r\n", also when the "\r" and the "\n" arrive in two chunks. Empty lines are
// passed on like any other. A line longer than the limit ends the stream.
class EventStreamLines {
public:
    // The longest line taken, in bytes.
    static constexpr std::size_t defaultLimit = 1 << 20;

    class Failure : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    explicit EventStreamLines(std::size_t limit = defaultLimit) : limit_(limit) {}

    // Calls `line` with each line `chunk` completes, in order, without its terminator. Throws
    // `Failure` when the unfinished line grows beyond the limit.
    void feed(std::string_view chunk, const std::function<void(std::string_view)>& line);

    // The last line when the body ended without a terminator; nullopt otherwise.
    std::optional<std::string> finish();

private:
    std::size_t limit_;
    std::string pending_;
    bool afterCarriageReturn_ = false;  // a "\n" at the start of the next chunk ends nothing
};
