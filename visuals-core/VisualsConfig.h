#pragma once

// The compiled-in configuration of the visuals. Nothing reads it from a file or changes it
// at run time; the visuals controller copies `current()` when it is made.
struct VisualsConfig {
    struct Feed {
        double reconnectInterval = 0;  // seconds between attempts to reach the engine's feed
        bool operator==(const Feed&) const = default;
    };

    struct Size {
        double width = 0;   // pixels
        double height = 0;  // pixels
        bool operator==(const Size&) const = default;
    };

    struct Render {
        int framesPerSecond = 0;          // frame rate when frames go only to frame sharing
        double latencyCompensation = 0;   // seconds added to the host time of each frame's moment
        Size sharingSize;                 // frame size when frames go only to frame sharing
        bool operator==(const Render&) const = default;
    };

    Feed feed;
    Render render;

    // The configuration: reconnect every 1.0 s, 60 frames per second, no latency
    // compensation, 1920 × 1080 for frame sharing. Each call returns the same value.
    static VisualsConfig current();

    bool operator==(const VisualsConfig&) const = default;
};
