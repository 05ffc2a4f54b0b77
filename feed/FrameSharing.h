#pragma once

#include "feed/FrameRing.h"
#include "feed/MessageSocket.h"
#include "feed/SocketListener.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// Shares the visuals' frames with other programs of the same user ("Shared Frames"): a local
// socket in the per-user runtime folder that any number of clients connect to. Each client
// gets a ring of three frame slots in a memory file of its own (handed over on the socket),
// and a 16-byte note for every frame written into it; a new ring when the frame size changes.
// The format is FrameRing's, described in docs/frame-sharing.md; `FrameSharingClient` reads
// it. Frames never travel over the socket, and nothing is copied while no client listens.
//
// Only peers running as this user are accepted (the listener checks their credentials), and
// the socket is never reachable over the network: a frame may show the camera's picture.
//
// `hasClients`, `publish` and `stop` are called from one thread (the visuals' main thread);
// a thread of its own accepts clients.
class FrameSharing {
public:
    // The socket's name in the per-user runtime folder.
    static constexpr std::string_view socketName = "ravelmint-frames.sock";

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
    // clients. Throws the POSIX error of the failed step.
    static std::unique_ptr<FrameSharing> make(const std::string& socketPath);

    // Stops, as `stop`.
    ~FrameSharing();
    FrameSharing(const FrameSharing&) = delete;
    FrameSharing& operator=(const FrameSharing&) = delete;

    // Whether a client is connected; clients that hung up are dropped here first.
    bool hasClients();

    // Writes `image` into every client's ring, top row first, and sends each its note. A
    // client gets a new ring first when it has none or the size changed; a client whose
    // socket fails, or stays full for `noteTimeout`, is dropped. An image whose sides are
    // not 1 … FrameRing::maxSide is not published.
    void publish(const Image& image);

    // Stops accepting and drops every client; the socket file stays, as every listener leaves
    // it (a new server replaces it). A second call does nothing.
    void stop();

    const std::string& socketPath() const;

    // How long a note may wait for room in a client's socket before the client is dropped.
    static constexpr double noteTimeout = 0.002;

private:
    struct Ring;
    struct Client {
        std::shared_ptr<MessageSocket> socket;
        std::unique_ptr<Ring> ring;
    };

    explicit FrameSharing(const std::string& socketPath);
    void accept();
    // Writes `image` into `client`'s ring and notes it; false when the client must go.
    bool publishTo(Client& client, const Image& image, std::uint64_t sequence);

    SocketListener listener_;
    std::atomic<bool> stopped_{false};
    std::mutex mutex_;
    std::vector<Client> clients_;  // guarded by mutex_
    std::uint64_t sequence_ = 0;
    std::jthread acceptor_;
};
