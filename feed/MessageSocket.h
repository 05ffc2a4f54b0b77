#pragma once

#include "config/JsonCoding.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

// One connected local stream socket, shared by reference, that carries framed JSON messages
// or raw bytes. A frame is the body length as a 4-byte big-endian unsigned integer followed
// by the body, the compact JSON text of one value under the body rules of the records.
//
// Any thread may send or shut down at any time: each frame (or byte buffer) is written whole
// under the socket's send lock, so frames of two senders never interleave. Exactly one thread
// reads. Writing to a peer that went away fails with EPIPE; it never raises SIGPIPE. Every
// system-call failure is a std::system_error in the generic category.
class MessageSocket {
public:
    // The largest body a receiver accepts: 64 MiB.
    static constexpr std::uint32_t maxMessageBytes = 67'108'864;

    class Failure : public std::runtime_error {
    public:
        enum class Case { oversizedMessage };
        Failure(Case c, std::uint32_t length);
        Case failureCase;
        std::uint32_t length;  // the refused body length
    };

    // Connects to the socket file at `path`. A listener whose queue of pending connections is
    // full (one that stopped taking them) is waited for at most `queueWaitSeconds` (0: not at
    // all), then refused with EAGAIN. Throws the POSIX error of the failing step (ENAMETOOLONG
    // for a path over 103 bytes, before anything is connected). The socket it returns blocks
    // as usual.
    static std::shared_ptr<MessageSocket> connect(const std::string& path, double queueWaitSeconds = 1.0);

    // Takes ownership of an already connected descriptor.
    explicit MessageSocket(int descriptor);
    ~MessageSocket();
    MessageSocket(const MessageSocket&) = delete;
    MessageSocket& operator=(const MessageSocket&) = delete;

    int descriptor() const { return descriptor_; }

    // Writes `value` as one frame. The JSON is written before the lock is taken; a value
    // holding NaN or an infinity throws `JsonCoding::Failure` and writes nothing.
    template <typename T>
    void send(const T& value) {
        sendBody(JsonCoding::write(Json(value)));
    }

    // Writes `body` as one frame.
    void sendBody(std::string_view body);

    // Writes `bytes` as they are, without a frame, under the same lock.
    void sendBytes(std::span<const std::byte> bytes);

    // Writes `bytes` (at least one) as they are, with an open descriptor attached to them
    // (SCM_RIGHTS): the peer receives its own descriptor of the same open file with these
    // bytes. `descriptor` stays open here. Same lock and failures as `sendBytes`.
    void sendDescriptor(std::span<const std::byte> bytes, int descriptor);

    // Writes as much of `bytes` as the socket takes now, without ever waiting, with
    // `descriptor` attached to the first byte written unless it is −1 (SCM_RIGHTS; it stays
    // open here). Returns the bytes written: 0 when the socket is full. Throws the POSIX error
    // of a failed send (EPIPE for a peer that went away). Same lock as `sendBytes`.
    std::size_t sendAvailable(std::span<const std::byte> bytes, int descriptor = -1);

    // Reads one frame and decodes it as T. Absent when the peer ended the stream or reset the
    // connection, also part-way through a frame. Throws `Failure` for a frame announcing more
    // than `maxMessageBytes` (without reading its body; the connection is unusable
    // afterwards), `JsonCoding::Failure` for a body that does not decode (an empty body
    // included), and the POSIX error of any other failed read.
    template <typename T>
    std::optional<T> receive() {
        std::optional<std::string> body = receiveBody();
        if (!body) return std::nullopt;
        return JsonCoding::decodeAs<T>(JsonCoding::parse(*body), "message");
    }

    // Reads one frame's body undecoded, under the same rules as `receive`.
    std::optional<std::string> receiveBody();

    // Fills all of `buffer`; false when the peer ended the stream or reset the connection
    // first. An empty buffer returns true at once. A descriptor the peer attached to these
    // bytes is closed.
    bool receiveInto(std::span<std::byte> buffer);

    // Fills all of `buffer` like `receiveInto` and hands over a descriptor the peer attached
    // to these bytes (`sendDescriptor`): `descriptor` is then the caller's to close (close on
    // exec), else -1. Further descriptors of the same bytes are closed. The descriptor is
    // closed again when the stream ends part-way.
    bool receiveInto(std::span<std::byte> buffer, int& descriptor);

    // Sets the send time-out to `seconds`, finite and not negative (0: none). A frame or byte
    // buffer that is not written whole within it fails with EAGAIN, also when the peer took
    // part of it; the connection is then unusable for further frames.
    void setSendTimeout(double seconds);

    // Shuts the socket down in both directions; a reader blocked on another thread returns
    // as at the end of the stream. The descriptor stays open until the object goes away.
    void shutDown();

private:
    void writeAll(const char* data, std::size_t size, std::chrono::steady_clock::time_point deadline);
    // One send of at most `size` bytes with `descriptor` attached; the bytes written.
    std::size_t sendFirstWithDescriptor(const char* data, std::size_t size, int descriptor, std::chrono::steady_clock::time_point deadline);
    // When a write begun now must be done, and the flags of its sends (guarded by sending_).
    std::chrono::steady_clock::time_point sendDeadline() const;
    int sendFlags() const;
    // Waits until the socket takes more bytes; EAGAIN once `deadline` has passed.
    void waitUntilWritable(std::chrono::steady_clock::time_point deadline);
    void applySendTimeout(double seconds);

    int descriptor_;
    double sendTimeout_ = 0;  // guarded by sending_
    std::mutex sending_;
};
