#pragma once

#include <cstdint>
#include <optional>
#include <variant>

// Where the visuals go while one is shown: a movable output window, a borderless full-screen
// window on the display with that number (`VisualsScreen::displayID`), or no window at all,
// the frames going only to frame sharing (and the preview). Not stored between runs.
struct OutputTarget {
    struct Window {
        bool operator==(const Window&) const = default;
    };
    struct Display {
        std::uint32_t number = 0;
        bool operator==(const Display&) const = default;
    };
    struct Sharing {
        bool operator==(const Sharing&) const = default;
    };

    std::variant<Window, Display, Sharing> value = Window{};

    static OutputTarget window() { return {Window{}}; }
    static OutputTarget display(std::uint32_t number) { return {Display{number}}; }
    static OutputTarget sharing() { return {Sharing{}}; }

    bool isWindow() const { return std::holds_alternative<Window>(value); }
    bool isSharing() const { return std::holds_alternative<Sharing>(value); }
    // The display's number for a `display` target.
    std::optional<std::uint32_t> displayNumber() const {
        if (const auto* display = std::get_if<Display>(&value)) return display->number;
        return std::nullopt;
    }

    bool operator==(const OutputTarget&) const = default;
};
