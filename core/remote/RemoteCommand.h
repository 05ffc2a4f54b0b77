#pragma once

#include "config/JsonCoding.h"
#include "config/Uuid.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

// One message from the phone's remote page on the "control" channel. Decoding checks shapes
// and types only, never ranges: a tempo of 1000 or seven stars decode, and the executor
// limits or refuses them.
//
// JSON: the case name holding an object of the payload's labels, {"pause":{}},
// {"seek":{"time":93.5}}, {"rate":{"track":"E621E1F8-…","stars":2}}, {"move":{"track":"…"}}
// ("before" left out when absent). Reading counts only members named exactly like a case and
// needs exactly one ("Invalid number of keys found, expected one."); the case's value must be
// an object, also for play and pause; labels other than the case's are ignored; a missing or
// null "before" is absent. Track ids read in either case and are written in upper case.
struct RemoteCommand {
    // Start playback of the loaded set.
    struct Play {
        bool operator==(const Play&) const = default;
    };
    // Pause the loaded set.
    struct Pause {
        bool operator==(const Pause&) const = default;
    };
    // Move the playhead to the bar nearest `time`, seconds of set time.
    struct Seek {
        double time;
        bool operator==(const Seek&) const = default;
    };
    // Jump to the start of the next (true) or the previous (false) track.
    struct Track {
        bool forward;
        bool operator==(const Track&) const = default;
    };
    // Set the set tempo, beats per minute.
    struct Tempo {
        double bpm;
        bool operator==(const Tempo&) const = default;
    };
    // Load the set whose `RemoteSet::id` this is.
    struct Load {
        std::string set;
        bool operator==(const Load&) const = default;
    };
    // Audio packets over the "audio" data channel (true) or the media track (false).
    struct Audio {
        bool channel;
        bool operator==(const Audio&) const = default;
    };
    // The number of the latest audio packet the page has played.
    struct Heard {
        std::int64_t packet;
        bool operator==(const Heard&) const = default;
    };
    // Compressor amount, a fraction from 0 to 1.
    struct Compressor {
        double amount;
        bool operator==(const Compressor&) const = default;
    };
    // Set the star rating (0 to 3) of a track of the loaded set.
    struct Rate {
        Uuid track;
        std::int64_t stars;
        bool operator==(const Rate&) const = default;
    };
    // Play this track next.
    struct Queue {
        Uuid track;
        bool operator==(const Queue&) const = default;
    };
    // Move the track in front of `before`, or to the end of the set without it.
    struct Move {
        Uuid track;
        std::optional<Uuid> before;
        bool operator==(const Move&) const = default;
    };

    std::variant<Play, Pause, Seek, Track, Tempo, Load, Audio, Heard, Compressor, Rate, Queue, Move> value;

    // The command in one message's bytes (UTF-8 JSON text); throws `JsonCoding::Failure` for
    // anything else.
    static RemoteCommand decode(std::string_view bytes);
    // Compact JSON text.
    std::string encode() const;

    bool operator==(const RemoteCommand&) const = default;
};

void to_json(Json& json, const RemoteCommand& command);
void from_json(const Json& json, RemoteCommand& command);
