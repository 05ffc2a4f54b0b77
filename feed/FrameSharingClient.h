#pragma once

#include "feed/FrameRing.h"
#include "feed/MessageSocket.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// A reader of shared frames (`FrameSharing`, docs/frame-sharing.md): connects to the sharing
// socket, maps each ring the server hands over and copies frames out of it. The reference
// client ravelmint-frames-dump and the tests use it; other programs may read the same format
// in any language. One thread reads; `close` may be called from any other.
class FrameSharingClient {
public:
    class Failure : public std::runtime_error {
    public:
        enum class Case {
            badRing,  // the server handed over a memory file that is no ring of ours
            badNote,  // a note of an unknown kind, or a frame before any ring
            refused,  // the server serves no more clients now; it ended the connection
        };
        // `limit`: the most clients the server serves at once, as a refusal gives it.
        explicit Failure(Case c, std::uint32_t limit = 0);
        Case failureCase;
    };

    // One frame: RGBA8 pixels, top row first, `width` × 4 bytes a row.
    struct Frame {
        std::uint64_t sequence = 0;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        std::vector<std::byte> pixels;
    };

    // Connects to the server at `socketPath`. Throws the POSIX error of the failed
    // connection; a server running as another user is refused with ECONNREFUSED before
    // anything is read.
    explicit FrameSharingClient(const std::string& socketPath);
    ~FrameSharingClient();
    FrameSharingClient(const FrameSharingClient&) = delete;
    FrameSharingClient& operator=(const FrameSharingClient&) = delete;

    // Waits for the next frame and copies it out. A frame the server overwrote while it was
    // being copied (the client fell three frames behind) is passed over. Absent when the
    // server ended the connection. Throws `Failure` for a broken ring or note and for a
    // refusal (the server already serves as many clients as it takes), and the POSIX error of
    // a failed read or mapping.
    std::optional<Frame> next();

    // Ends the connection; a `next` waiting on another thread returns absent.
    void close();

private:
    struct Mapping;

    void takeRing(int descriptor);
    // The frame of `note` when its slot still holds it whole.
    std::optional<Frame> copy(const FrameRing::Note& note) const;

    std::shared_ptr<MessageSocket> socket_;
    std::unique_ptr<Mapping> ring_;
};
