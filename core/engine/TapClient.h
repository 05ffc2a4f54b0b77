#pragma once

#include "feed/MessageSocket.h"

#include <memory>
#include <span>
#include <string>

// The application's end of the tap socket: hears what the engine's main player plays, as
// interleaved stereo 32-bit floats at the playback rate, and can silence the engine's own
// device output while connected.
//
// One thread reads; `close` may be called from any thread.
class TapClient {
public:
    // Connects to the engine's tap socket and asks to listen, with the device output muted
    // when `mutingOutput` is true. Throws the POSIX error of the connect or of the send (a
    // missing engine: ENOENT or ECONNREFUSED).
    TapClient(const std::string& socketPath, bool mutingOutput);
    TapClient(const TapClient&) = delete;
    TapClient& operator=(const TapClient&) = delete;

    // Fills `samples` with the next frames of the stream, left and right interleaved; waits
    // until it is full. True when filled; false when the engine ended the stream (or `close`
    // was called). Throws the POSIX error of any other failed read. A buffer of an odd size
    // is filled with whole frames only, its last sample set to 0, so the stream never falls
    // out of step.
    bool read(std::span<float> samples);

    // Ends the connection in both directions; a `read` blocked on another thread returns false.
    // The engine then puts its device output back.
    void close();

private:
    std::shared_ptr<MessageSocket> socket_;
};
