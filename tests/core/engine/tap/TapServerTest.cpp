#include "engine/OutputTap.h"
#include "engine/TapClient.h"
#include "engine/TapServer.h"

#include "feed/MessageSocket.h"
#include "config/AppConfig.h"
#include "fixtures/Fixtures.h"

#include "core/engine/tap/FrameRange.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/time.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Mode = OutputTap::Mode;

constexpr std::int64_t capacity = 1024;
constexpr std::int64_t block = 64;

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 5000ms) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// As the render callback would: `frames` frames after the last written one, each carrying its
// stream position (left p, right -p) so a listener can tell which frames it heard.
void writeNumbered(OutputTap& tap, std::int64_t frames = block) {
    const std::int64_t from = tap.written();
    std::vector<float> left(static_cast<std::size_t>(frames)), right(static_cast<std::size_t>(frames));
    for (std::int64_t i = 0; i < frames; ++i) {
        left[static_cast<std::size_t>(i)] = static_cast<float>(from + i);
        right[static_cast<std::size_t>(i)] = -static_cast<float>(from + i);
    }
    tap.write(left.data(), right.data(), frames);
}

// The stream positions of the next `frames` frames a client hears; empty if its stream ended.
std::vector<std::int64_t> hear(TapClient& client, std::int64_t frames = block) {
    std::vector<float> samples(static_cast<std::size_t>(2 * frames));
    if (!client.read(samples)) return {};
    std::vector<std::int64_t> positions;
    for (std::size_t i = 0; i < samples.size(); i += 2) {
        EXPECT_EQ(samples[i + 1], -samples[i]) << "left and right of one frame";
        positions.push_back(static_cast<std::int64_t>(samples[i]));
    }
    return positions;
}

// A reader that fails instead of hanging when the server never answers.
std::shared_ptr<MessageSocket> connectRaw(const std::string& path, const std::string& opening) {
    auto socket = MessageSocket::connect(path);
    timeval timeout{5, 0};
    ::setsockopt(socket->descriptor(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    if (!opening.empty()) socket->sendBytes(std::as_bytes(std::span(opening.data(), opening.size())));
    return socket;
}

bool streamEnded(MessageSocket& socket) {
    std::byte byte{};
    return !socket.receiveInto(std::span(&byte, 1));
}

class TapServerTest : public ::testing::Test {
protected:
    Fixtures::TempDir folder;
    const std::string path = (folder.path() / "ravelmint-tap.sock").string();
    std::shared_ptr<OutputTap> tap = std::make_shared<OutputTap>(capacity);
    std::unique_ptr<TapServer> server;

    void SetUp() override {
        server = std::make_unique<TapServer>(path, tap, AppConfig::current().engine);
        server->start();
    }

    // Called before a reader connects: leaves frames nobody took in the ring, so that the
    // sender's move to the write position shows when it picks the reader up.
    void leaveBacklog() {
        if (tap->read() == tap->written()) writeNumbered(*tap);
    }

    // True once the sender has picked up the reader that connected after `leaveBacklog`.
    bool pickedUp(Mode mode) {
        return waitUntil([&] { return tap->mode() == mode && tap->read() == tap->written(); });
    }
};

TEST_F(TapServerTest, AReaderHearsEveryFrameWrittenAfterItWasPickedUpAndNoBacklog) {
    writeNumbered(*tap, 300);  // left from an earlier listener: never heard by the next
    TapClient client(path, false);
    ASSERT_TRUE(pickedUp(Mode::listen));
    const std::int64_t start = tap->written();
    EXPECT_EQ(start, 300);

    // Blocks written faster than the sender's pace arrive whole, in order, without gaps.
    for (int i = 0; i < 8; ++i) writeNumbered(*tap);
    EXPECT_EQ(hear(client, 8 * block), range(start, 8 * block));
}

TEST_F(TapServerTest, TheStreamIsLittleEndianFloat32InterleavedWithoutFraming) {
    leaveBacklog();
    auto reader = connectRaw(path, std::string(1, '\0'));
    ASSERT_TRUE(pickedUp(Mode::listen));
    const std::array<float, 2> left{1.0f, 0.5f}, right{-2.0f, 0.25f};
    tap->write(left.data(), right.data(), 2);

    std::array<std::byte, 16> received{};
    ASSERT_TRUE(reader->receiveInto(received));
    const std::array<unsigned char, 16> expected{
        0x00, 0x00, 0x80, 0x3f,  // left 1.0
        0x00, 0x00, 0x00, 0xc0,  // right -2.0
        0x00, 0x00, 0x00, 0x3f,  // left 0.5
        0x00, 0x00, 0x80, 0x3e,  // right 0.25
    };
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(static_cast<unsigned char>(received[i]), expected[i]) << "byte " << i;
}

TEST_F(TapServerTest, TheModeFollowsTheOpeningByteAndReturnsToNoneWhenTheReaderLeaves) {
    struct Case {
        std::string opening;
        Mode mode;
    };
    const Case cases[] = {
        {std::string(1, '\0'), Mode::listen},
        {std::string(1, '\1'), Mode::listenAndMute},
        {std::string("\0\1\2\377", 4), Mode::listen},  // bytes after the first change nothing
        {std::string("\1\0", 2), Mode::listenAndMute},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "opening of " << c.opening.size() << " bytes, first " << int(c.opening[0]));
        leaveBacklog();
        auto reader = connectRaw(path, c.opening);
        ASSERT_TRUE(pickedUp(c.mode));
        std::this_thread::sleep_for(20ms);  // time for the trailing bytes to be read
        EXPECT_EQ(tap->mode(), c.mode);

        // Still connected and hearing.
        writeNumbered(*tap, 1);
        std::array<float, 2> frame{};
        ASSERT_TRUE(reader->receiveInto(std::as_writable_bytes(std::span(frame))));
        EXPECT_EQ(frame[0], static_cast<float>(tap->written() - 1));

        reader->shutDown();
        EXPECT_TRUE(waitUntil([&] { return tap->mode() == Mode::none; }));
    }

    // With no reader, nothing is taken from the ring.
    const std::int64_t read = tap->read();
    writeNumbered(*tap);
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(tap->read(), read);
}

TEST_F(TapServerTest, ABadOpeningIsDisconnectedAtOnceAndLeavesTheReaderAndModeAlone) {
    leaveBacklog();
    TapClient listener(path, true);
    ASSERT_TRUE(pickedUp(Mode::listenAndMute));

    const std::string openings[] = {std::string(1, '\2'), std::string(1, '\377'), std::string("\2\0", 2), ""};
    for (const std::string& opening : openings) {
        SCOPED_TRACE(testing::Message() << "opening of " << opening.size() << " bytes");
        auto bad = connectRaw(path, opening);
        if (opening.empty()) ::shutdown(bad->descriptor(), SHUT_WR);  // ends without a byte
        EXPECT_TRUE(streamEnded(*bad));
        EXPECT_EQ(tap->mode(), Mode::listenAndMute);
    }

    const std::int64_t start = tap->written();
    writeNumbered(*tap);
    EXPECT_EQ(hear(listener), range(start, block)) << "the current reader still hears the set";
}

TEST_F(TapServerTest, ASecondReaderReplacesTheFirstAndStartsAtTheCurrentWritePosition) {
    leaveBacklog();
    TapClient first(path, false);
    ASSERT_TRUE(pickedUp(Mode::listen));

    // The first reader does not read: once its socket is full the sender stalls and the ring
    // fills with frames nobody took. The second reader must not hear them.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    for (;;) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the sender never stalled";
        if (tap->written() - tap->read() < capacity) {
            writeNumbered(*tap);
            continue;
        }
        const std::int64_t read = tap->read();
        std::this_thread::sleep_for(50ms);
        if (tap->read() == read) break;
    }
    const std::int64_t unread = tap->written() - tap->read();
    EXPECT_EQ(unread, capacity);

    TapClient second(path, true);
    ASSERT_TRUE(pickedUp(Mode::listenAndMute));
    const std::int64_t start = tap->written();
    writeNumbered(*tap);
    EXPECT_EQ(hear(second), range(start, block));

    // The first reader's stream ends after what was already on its way.
    bool ended = false;
    for (int i = 0; i < 10000 && !ended; ++i) ended = hear(first, 256).empty();
    EXPECT_TRUE(ended);
    EXPECT_EQ(tap->mode(), Mode::listenAndMute) << "the replaced reader's end leaves the mode alone";

    second.close();
    EXPECT_TRUE(waitUntil([&] { return tap->mode() == Mode::none; }));
}

TEST_F(TapServerTest, AReaderThatStopsReadingIsDroppedAndTheDeviceComesBack) {
    // A listener that stays connected but no longer drains its socket must not keep the
    // device muted for ever: once a send has blocked for the time-out, that reader is gone.
    leaveBacklog();
    TapClient stalled(path, true);
    ASSERT_TRUE(pickedUp(Mode::listenAndMute));
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (tap->mode() != Mode::none) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the stalled reader was never dropped";
        if (tap->written() - tap->read() < capacity) writeNumbered(*tap);
        std::this_thread::sleep_for(1ms);
    }
    bool ended = false;
    for (int i = 0; i < 10000 && !ended; ++i) ended = hear(stalled, 256).empty();
    EXPECT_TRUE(ended);
}

TEST_F(TapServerTest, ClosingTheClientEndsABlockedReadAndTheListening) {
    leaveBacklog();
    TapClient client(path, true);
    ASSERT_TRUE(pickedUp(Mode::listenAndMute));
    auto reading = std::async(std::launch::async, [&] { return hear(client); });
    std::this_thread::sleep_for(20ms);
    client.close();
    ASSERT_EQ(reading.wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(reading.get().empty());
    EXPECT_TRUE(waitUntil([&] { return tap->mode() == Mode::none; }));
}

TEST_F(TapServerTest, StopEndsEveryConnectionAndPutsTheModeBack) {
    leaveBacklog();
    TapClient client(path, true);
    ASSERT_TRUE(pickedUp(Mode::listenAndMute));
    auto silent = connectRaw(path, "");  // has not chosen a mode yet
    auto reading = std::async(std::launch::async, [&] { return hear(client); });

    server->stop();
    EXPECT_EQ(tap->mode(), Mode::none);
    ASSERT_EQ(reading.wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(reading.get().empty());
    EXPECT_TRUE(streamEnded(*silent));
    EXPECT_THROW(TapClient(path, false), std::system_error) << "nobody accepts after stop";
    server->stop();  // a second stop does nothing
}

TEST_F(TapServerTest, AnOddBufferIsFilledWithWholeFramesAndTheStreamStaysInStep) {
    leaveBacklog();
    TapClient client(path, false);
    ASSERT_TRUE(pickedUp(Mode::listen));
    const std::int64_t start = tap->written();
    writeNumbered(*tap, 4);

    std::vector<float> odd(5, 99.0f);
    ASSERT_TRUE(client.read(odd));
    EXPECT_EQ(odd, (std::vector<float>{float(start), -float(start), float(start + 1), -float(start + 1), 0.0f}));
    EXPECT_EQ(hear(client, 2), range(start + 2, 2));

    std::vector<float> single(1, 99.0f);
    EXPECT_TRUE(client.read(single)) << "no whole frame to wait for";
    EXPECT_EQ(single[0], 0.0f);
}

TEST(TapClient, ConnectingWithoutAnEngineFails) {
    Fixtures::TempDir folder;
    EXPECT_THROW(TapClient((folder.path() / "ravelmint-tap.sock").string(), true), std::system_error);
}

TEST(TapServer, ABadPathFailsToListen) {
    EXPECT_THROW(TapServer("/" + std::string(200, 'x') + "/ravelmint-tap.sock", std::make_shared<OutputTap>(8), AppConfig::current().engine), std::system_error);
}

}  // namespace
