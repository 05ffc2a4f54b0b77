#pragma once

// The timeline's cache of waveform tile images, one per canvas. Here it only counts the
// strips the canvas paints (`frame`), the clock by which tiles are kept or dropped.
struct WaveformTiles {
    int frame = 0;

    // Starts a painted strip: counts one frame.
    void beginFrame() { ++frame; }
};
