#pragma once

#include "feed/FrameRing.h"
#include "feed/MessageSocket.h"
#include "feed/SocketFile.h"
#include "feed/SocketListener.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// Shares the visuals' frames with other programs of the same user ("Shared Frames"): a local
// socket in the per-user runtime folder that up to `maxClients` clients connect to. Each
// client gets a ring of three frame slots in a memory file of its own (handed over on the
// socket), and a 16-byte note for every frame written into it; a new ring when the frame size
// changes. The format is FrameRing's, described in docs/frame-sharing.md; `FrameSharingClient`
// reads it. Frames never travel over the socket, and nothing is copied while no client listens.
//
// Only peers running as this user are accepted (the listener checks their credentials), and
// the socket is never reachable over the network: a frame may show the camera's picture. No
// client can hold up the frames: notes are sent without waiting, a client past the cap is
// refused with a note, and the sharing never takes the descriptors the rest of the program
// needs.
//
// `hasClients`, `clientCount`, `publish` and `stop` are called from one thread (the visuals'
// frame loop); a thread of its own accepts clients and lets go of those that hang up.
class FrameSharing {
public:
    // The socket's name in the per-user runtime folder.
    static constexpr std::string_view socketName = "ravelmint-frames.sock";

    // The most clients served at once; a client past them is sent a refusal note and let go.
    static constexpr std::uint32_t maxClients = 8;
    // A client whose socket stays full for this many frames in a row (it stopped reading its
    // notes for seconds) is let go; a shorter run only skips its frames.
    static constexpr int maxMissedFrames = 60;

    // One frame to publish: `height` rows of `width` RGBA8 pixels, `stride` bytes apart from
    // `pixels` on; the first row in memory is the picture's bottom row when `bottomRowFirst`
    // (as OpenGL reads pixels back), else its top row.
    struct Image {
        const std::byte* pixels = nullptr;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        std::size_t stride = 0;
        bool bottomRowFirst = false;
    };

    // Listens at `socketPath` (a stale socket file there is replaced) and starts accepting
    // clients. Throws the POSIX error of the failed step. The socket file goes when the
    // sharing stops.
    static std::unique_ptr<FrameSharing> make(const std::string& socketPath);

    // Stops, as `stop`.
    ~FrameSharing();
    FrameSharing(const FrameSharing&) = delete;
    FrameSharing& operator=(const FrameSharing&) = delete;

    // Whether a client is connected.
    bool hasClients();
    // The clients connected now.
    std::size_t clientCount();

    // Writes `image` into every client's ring, top row first, and sends each its note, never
    // waiting for a client. A client gets a new ring first when it has none or the size
    // changed. A client whose socket is full misses the frame (and is let go after
    // `maxMissedFrames` in a row); one whose socket fails, or whose ring cannot be made, is let
    // go. An image whose sides are not 1 … FrameRing::maxSide is not published.
    void publish(const Image& image);

    // Stops accepting, drops every client and removes the socket file, unless another server
    // (of this program or another instance) has bound the path since: its file stays. A second
    // call does nothing.
    void stop();

    const std::string& socketPath() const;

    // Descriptors the sharing leaves to the rest of the program under a soft limit of `limit`:
    // a quarter of it, at most 256. A client is kept only while that many stay free.
    static std::size_t descriptorReserve(std::size_t limit);

private:
    struct Ring;
    struct Client {
        std::shared_ptr<MessageSocket> socket;
        std::unique_ptr<Ring> ring;
        bool ringNoted = false;  // the ring's note (and memory file) went out
        int missed = 0;          // frames missed in a row
        // The end of a note the socket took only in part, sent before anything else.
        std::array<std::byte, FrameRing::Note::bytes> pending{};
        std::size_t pendingBytes = 0;
    };

    explicit FrameSharing(const std::string& socketPath);
    // The accepting thread: waits for connections, hang-ups and the stop.
    void watch();
    // Takes the connection waiting, keeping it as a client or refusing it; false when it was
    // refused for lack of descriptors (the listener then rests a while).
    bool acceptOne();
    // Sends `socket` the refusal note; the connection ends when the socket goes.
    static void refuse(MessageSocket& socket);
    // Whether a client may be kept now without taking descriptors the program needs.
    static bool descriptorsToSpare();
    // Lets go of the client on `socket`, when it still is one.
    void drop(const std::shared_ptr<MessageSocket>& socket);
    // Writes `image` into `client`'s ring and notes it; false when the client must go.
    bool publishTo(Client& client, const Image& image, std::uint64_t sequence);
    // Sends `bytes` (with `descriptor` attached, unless −1) as far as the socket takes them;
    // whatever it did not take waits in `pending`. False when it took nothing.
    static bool sendNote(Client& client, std::span<const std::byte> bytes, int descriptor = -1);
    // Sends what waits in `pending`; false while some of it still waits.
    static bool flushPending(Client& client);
    // Wakes the accepting thread (a client was let go, or the server stops).
    void wake();

    SocketListener listener_;
    SocketFile socketFile_;  // the listener's file as it was bound
    int wakeDescriptor_ = -1;  // an eventfd
    std::atomic<bool> stopped_{false};
    std::mutex mutex_;
    std::vector<Client> clients_;  // guarded by mutex_
    std::uint64_t sequence_ = 0;
    std::jthread watcher_;
};
