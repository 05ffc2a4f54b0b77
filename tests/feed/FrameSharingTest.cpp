#include "feed/FrameRing.h"
#include "feed/FrameSharing.h"
#include "feed/FrameSharingClient.h"
#include "feed/SocketListener.h"
#include "SocketTestSupport.h"
#include "fixtures/ConnectionFlood.h"
#include "fixtures/ProcessResources.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

namespace {

// A picture of `width` × `height` RGBA8 pixels whose every pixel names its place and the
// frame: (x, y, frame, 255), stored with the top row first.
std::vector<std::byte> namedPixels(std::uint32_t width, std::uint32_t height, std::uint8_t frame) {
    std::vector<std::byte> pixels(std::size_t{width} * height * 4);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            std::byte* pixel = pixels.data() + (std::size_t{y} * width + x) * 4;
            pixel[0] = std::byte(x);
            pixel[1] = std::byte(y);
            pixel[2] = std::byte(frame);
            pixel[3] = std::byte(255);
        }
    return pixels;
}

// The same picture with its rows in the other order, as OpenGL reads pixels back.
std::vector<std::byte> bottomRowFirst(const std::vector<std::byte>& pixels, std::uint32_t width, std::uint32_t height) {
    std::vector<std::byte> flipped(pixels.size());
    const std::size_t row = std::size_t{width} * 4;
    for (std::uint32_t y = 0; y < height; ++y) std::memcpy(flipped.data() + y * row, pixels.data() + (height - 1 - y) * row, row);
    return flipped;
}

FrameSharing::Image imageOf(const std::vector<std::byte>& pixels, std::uint32_t width, std::uint32_t height, bool flipped = false) {
    return {pixels.data(), width, height, std::size_t{width} * 4, flipped};
}

bool waitFor(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class FrameSharingFiles : public ::testing::Test {
protected:
    TempFolder folder;
    std::string path = (folder.path() / "ravelmint-frames.sock").string();
};

}  // namespace

TEST(FrameRing, NotesAreSixteenBytesOfKindSlotAndSequence) {
    const FrameRing::Note frame{FrameRing::NoteKind::frame, 2, 0x0102030405060708ull};
    const auto bytes = frame.encoded();
    const std::uint8_t expected[16] = {2, 0, 0, 0, 2, 0, 0, 0, 8, 7, 6, 5, 4, 3, 2, 1};
    EXPECT_EQ(std::memcmp(bytes.data(), expected, 16), 0);
    EXPECT_EQ(FrameRing::Note::decoded(bytes), frame);
    const FrameRing::Note ring{FrameRing::NoteKind::ring, 0, 0};
    EXPECT_EQ(FrameRing::Note::decoded(ring.encoded()), ring);
    const FrameRing::Note refused{FrameRing::NoteKind::refused, 8, 0};
    EXPECT_EQ(FrameRing::Note::decoded(refused.encoded()), refused);
    for (const std::uint8_t kind : {0, 4}) {
        std::array<std::byte, 16> unknown{};
        unknown[0] = std::byte(kind);
        EXPECT_EQ(FrameRing::Note::decoded(unknown), std::nullopt) << int(kind);
    }
}

TEST(FrameRing, HeaderIsReadOnlyWhenEveryFieldIsOurs) {
    const FrameRing::Layout layout{4, 3};
    EXPECT_EQ(layout.stride(), 16u);
    EXPECT_EQ(layout.slotOffset(2), 64u + 2 * 48);
    EXPECT_EQ(layout.totalBytes(), 64u + 3 * 48);
    std::vector<std::byte> ring(layout.totalBytes());
    FrameRing::writeHeader(ring.data(), layout);
    EXPECT_EQ(std::memcmp(ring.data(), "RVMF", 4), 0);
    EXPECT_EQ(FrameRing::readHeader(ring.data(), ring.size()), layout);

    struct Damage {
        const char* what;
        std::size_t offset;
        std::uint32_t value;
        std::size_t size;  // of the memory file
    };
    const Damage damages[] = {
        {"magic", 0, 0x464d5658, ring.size()},
        {"version", 4, 2, ring.size()},
        {"width 0", 8, 0, ring.size()},
        {"width too large", 8, FrameRing::maxSide + 1, ring.size()},
        {"stride", 16, 20, ring.size()},
        {"slot count", 20, 2, ring.size()},
        {"file shorter than its slots", 0, 0, ring.size() - 1},
    };
    for (const Damage& damage : damages) {
        std::vector<std::byte> copy = ring;
        if (damage.value || damage.offset) std::memcpy(copy.data() + damage.offset, &damage.value, 4);
        EXPECT_EQ(FrameRing::readHeader(copy.data(), damage.size), std::nullopt) << damage.what;
    }
}

TEST_F(FrameSharingFiles, ClientReceivesFramesTopRowFirstWithRisingSequence) {
    auto sharing = FrameSharing::make(path);
    EXPECT_FALSE(sharing->hasClients());
    FrameSharingClient client(path);
    ASSERT_TRUE(waitFor([&] { return sharing->hasClients(); }));

    const auto first = namedPixels(5, 3, 1);
    const auto flipped = bottomRowFirst(namedPixels(5, 3, 2), 5, 3);
    sharing->publish(imageOf(first, 5, 3));
    sharing->publish(imageOf(flipped, 5, 3, true));

    const auto one = client.next();
    ASSERT_TRUE(one);
    EXPECT_EQ(one->width, 5u);
    EXPECT_EQ(one->height, 3u);
    EXPECT_EQ(one->pixels, first);
    const auto two = client.next();
    ASSERT_TRUE(two);
    EXPECT_GT(two->sequence, one->sequence);
    EXPECT_EQ(two->pixels, namedPixels(5, 3, 2)) << "rows read back bottom first are shared top first";
}

TEST_F(FrameSharingFiles, NewSizeHandsOverANewRing) {
    auto sharing = FrameSharing::make(path);
    FrameSharingClient client(path);
    ASSERT_TRUE(waitFor([&] { return sharing->hasClients(); }));
    const auto small = namedPixels(2, 2, 1);
    const auto wide = namedPixels(7, 2, 2);
    sharing->publish(imageOf(small, 2, 2));
    sharing->publish(imageOf(wide, 7, 2));
    EXPECT_EQ(client.next()->pixels, small);
    const auto frame = client.next();
    EXPECT_EQ(frame->width, 7u);
    EXPECT_EQ(frame->pixels, wide);
}

TEST_F(FrameSharingFiles, FramesOverwrittenBeforeTheyWereReadArePassedOver) {
    auto sharing = FrameSharing::make(path);
    FrameSharingClient client(path);
    ASSERT_TRUE(waitFor([&] { return sharing->hasClients(); }));
    std::vector<std::vector<std::byte>> frames;
    for (std::uint8_t i = 1; i <= 5; ++i) frames.push_back(namedPixels(3, 2, i));
    for (const auto& frame : frames) sharing->publish(imageOf(frame, 3, 2));
    // Three slots: frames 1 and 2 were overwritten by 4 and 5.
    for (std::uint8_t expected = 3; expected <= 5; ++expected) {
        const auto frame = client.next();
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->sequence, expected);
        EXPECT_EQ(frame->pixels, frames[expected - 1]);
    }
}

TEST_F(FrameSharingFiles, GoneClientsAreDroppedAndNothingIsPublishedWithoutOne) {
    auto sharing = FrameSharing::make(path);
    const auto pixels = namedPixels(2, 2, 1);
    sharing->publish(imageOf(pixels, 2, 2));  // no client: nothing to do
    {
        FrameSharingClient client(path);
        ASSERT_TRUE(waitFor([&] { return sharing->hasClients(); }));
    }
    EXPECT_TRUE(waitFor([&] { return !sharing->hasClients(); }));
    sharing->publish(imageOf(pixels, 2, 2));

    // A client that left without being noticed is dropped by the publishing that fails.
    auto late = std::make_unique<FrameSharingClient>(path);
    ASSERT_TRUE(waitFor([&] { return sharing->hasClients(); }));
    late.reset();
    sharing->publish(imageOf(pixels, 2, 2));
    sharing->publish(imageOf(pixels, 2, 2));
    EXPECT_FALSE(sharing->hasClients());
}

TEST_F(FrameSharingFiles, ImagesWithoutAValidSizeAreNotPublished) {
    auto sharing = FrameSharing::make(path);
    FrameSharingClient client(path);
    ASSERT_TRUE(waitFor([&] { return sharing->hasClients(); }));
    const auto pixels = namedPixels(2, 2, 1);
    sharing->publish(imageOf(pixels, 0, 2));
    sharing->publish({pixels.data(), 2, 2, 4, false});  // stride shorter than a row
    sharing->publish(imageOf(pixels, 2, 2));
    const auto frame = client.next();
    EXPECT_EQ(frame->sequence, 1u) << "only the valid image was noted";
    EXPECT_EQ(frame->pixels, pixels);
}

TEST_F(FrameSharingFiles, StoppingEndsEveryClientAndAPathThatCannotListenThrows) {
    auto sharing = FrameSharing::make(path);
    FrameSharingClient client(path);
    ASSERT_TRUE(waitFor([&] { return sharing->hasClients(); }));
    auto next = std::async(std::launch::async, [&] { return client.next(); });
    sharing->stop();
    sharing->stop();
    EXPECT_EQ(next.get(), std::nullopt);
    EXPECT_THROW(FrameSharingClient{path}, std::system_error) << "nobody accepts after a stop";

    const std::string file = (folder.path() / "not-a-socket").string();
    std::ofstream(file) << "mine";
    EXPECT_THROW(FrameSharing::make(file), std::system_error);
}

TEST_F(FrameSharingFiles, StoppingRemovesTheSocketFileUnlessAnotherServerTookThePathOver) {
    auto sharing = FrameSharing::make(path);
    ASSERT_TRUE(std::filesystem::is_socket(path));
    sharing->stop();
    EXPECT_FALSE(std::filesystem::exists(path)) << "stopped";

    // A second server (another instance, or the next output) binds the path while the first
    // still runs: the first one's end leaves the second one's socket, which still serves.
    auto first = FrameSharing::make(path);
    auto second = FrameSharing::make(path);
    first.reset();
    ASSERT_TRUE(std::filesystem::is_socket(path)) << "the newer server's socket stays";
    FrameSharingClient client(path);
    EXPECT_TRUE(waitFor([&] { return second->hasClients(); }));
    second.reset();
    EXPECT_FALSE(std::filesystem::exists(path)) << "destroyed";
}

TEST_F(FrameSharingFiles, ClientRefusesRingsAndNotesThatAreNotOurs) {
    SocketListener listener(path);
    const FrameRing::Layout layout{2, 2};
    const auto serve = [&](bool seal, bool damage, FrameRing::NoteKind firstKind) {
        FrameSharingClient client(path);
        auto served = listener.accept();
        if (firstKind == FrameRing::NoteKind::ring) {
            const int file = ::memfd_create("test-ring", MFD_CLOEXEC | MFD_ALLOW_SEALING);
            EXPECT_EQ(::ftruncate(file, static_cast<off_t>(layout.totalBytes())), 0);
            std::vector<std::byte> header(FrameRing::headerBytes);
            FrameRing::writeHeader(header.data(), layout);
            if (damage) header[0] = std::byte('X');
            EXPECT_EQ(::pwrite(file, header.data(), header.size(), 0), static_cast<ssize_t>(header.size()));
            if (seal) ::fcntl(file, F_ADD_SEALS, F_SEAL_SHRINK);
            served->sendDescriptor(FrameRing::Note{FrameRing::NoteKind::ring, 0, 0}.encoded(), file);
            ::close(file);
        } else {
            served->sendBytes(FrameRing::Note{FrameRing::NoteKind::frame, 0, 1}.encoded());
        }
        try {
            client.next();
        } catch (const FrameSharingClient::Failure& failure) {
            return std::optional(failure.failureCase);
        }
        return std::optional<FrameSharingClient::Failure::Case>();
    };
    using C = FrameSharingClient::Failure::Case;
    EXPECT_EQ(serve(false, false, FrameRing::NoteKind::ring), C::badRing) << "a ring that could shrink";
    EXPECT_EQ(serve(true, true, FrameRing::NoteKind::ring), C::badRing) << "a damaged header";
    EXPECT_EQ(serve(true, false, FrameRing::NoteKind::frame), C::badNote) << "a frame before any ring";
}

namespace {

// A connection to the sharing socket that never reads: what a client that stopped reading
// looks like from the server.
class SilentClient {
public:
    explicit SilentClient(const std::string& path) : socket_(MessageSocket::connect(path)) {}

    // Bytes of notes waiting unread.
    int unread() const {
        int bytes = 0;
        ::ioctl(socket_->descriptor(), FIONREAD, &bytes);
        return bytes;
    }
    // Whether the server ended the connection (it may still have notes waiting).
    bool ended() const {
        pollfd entry{socket_->descriptor(), POLLRDHUP, 0};
        return ::poll(&entry, 1, 0) > 0 && (entry.revents & (POLLRDHUP | POLLHUP)) != 0;
    }

private:
    std::shared_ptr<MessageSocket> socket_;
};

// The soft limit of descriptors, lowered for a test and put back afterwards.
class DescriptorLimit {
public:
    explicit DescriptorLimit(rlim_t soft) {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit lowered = saved_;
        lowered.rlim_cur = soft;
        ::setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~DescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
    DescriptorLimit(const DescriptorLimit&) = delete;
    DescriptorLimit& operator=(const DescriptorLimit&) = delete;

private:
    rlimit saved_{};
};

// Whether `client` is refused with the server's note, and the limit the note gives.
std::optional<std::string> refusal(FrameSharingClient& client) {
    try {
        client.next();
    } catch (const FrameSharingClient::Failure& failure) {
        if (failure.failureCase == FrameSharingClient::Failure::Case::refused) return std::string(failure.what());
    }
    return std::nullopt;
}

}  // namespace

TEST_F(FrameSharingFiles, TheClientPastTheCapIsRefusedWithANoteAndALeavingClientMakesRoom) {
    auto sharing = FrameSharing::make(path);
    std::vector<std::unique_ptr<FrameSharingClient>> clients;
    for (std::size_t i = 0; i < FrameSharing::maxClients; ++i) clients.push_back(std::make_unique<FrameSharingClient>(path));
    ASSERT_TRUE(waitFor([&] { return sharing->clientCount() == FrameSharing::maxClients; }));
    const auto pixels = namedPixels(2, 2, 1);
    sharing->publish(imageOf(pixels, 2, 2));
    for (auto& client : clients) EXPECT_EQ(client->next()->pixels, pixels) << "every client within the cap is served";

    FrameSharingClient ninth(path);
    const std::optional<std::string> refused = refusal(ninth);
    ASSERT_TRUE(refused) << "the client past the cap reads why it was let go";
    EXPECT_NE(refused->find(std::to_string(FrameSharing::maxClients)), std::string::npos) << *refused;
    EXPECT_EQ(ninth.next(), std::nullopt) << "and the connection ends";

    clients.pop_back();
    ASSERT_TRUE(waitFor([&] { return sharing->clientCount() == FrameSharing::maxClients - 1; }));
    FrameSharingClient later(path);
    ASSERT_TRUE(waitFor([&] { return sharing->clientCount() == FrameSharing::maxClients; }));
    sharing->publish(imageOf(pixels, 2, 2));
    const auto frame = later.next();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->sequence, 2u);
}

TEST_F(FrameSharingFiles, ClientsThatHangUpAreLetGoAtOnceWithoutAFrame) {
    auto sharing = FrameSharing::make(path);
    const int listening = Fixtures::openDescriptors();
    for (int i = 0; i < 50; ++i) {
        FrameSharingClient passing(path);
    }
    // Nobody publishes or asks for clients: the server notices the hang-ups by itself.
    EXPECT_TRUE(waitFor([&] { return Fixtures::openDescriptors() == listening; })) << Fixtures::openDescriptors() - listening;
    EXPECT_EQ(sharing->clientCount(), 0u);
}

TEST_F(FrameSharingFiles, AClientWhoseSocketIsFullMissesFramesAndIsLetGoAfterALongRunOfThem) {
    auto sharing = FrameSharing::make(path);
    FrameSharingClient reading(path);
    SilentClient silent(path);
    ASSERT_TRUE(waitFor([&] { return sharing->clientCount() == 2; }));
    const auto pixels = namedPixels(2, 2, 1);
    std::uint64_t sequence = 0;
    const auto publishAndRead = [&] {
        sharing->publish(imageOf(pixels, 2, 2));
        const auto frame = reading.next();
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->sequence, ++sequence) << "the reading client gets every frame";
    };
    // Notes pile up in the silent client's socket until it is full.
    int unread = -1;
    while (silent.unread() != unread) {
        unread = silent.unread();
        publishAndRead();
        ASSERT_LT(sequence, 100'000u);
    }
    // The frame that found it full was skipped; so are the next ones, up to the limit.
    for (int missed = 1; missed < FrameSharing::maxMissedFrames - 1; ++missed) publishAndRead();
    EXPECT_FALSE(silent.ended()) << "a full socket only skips the frame";
    EXPECT_EQ(silent.unread(), unread);
    publishAndRead();
    EXPECT_TRUE(waitFor([&] { return silent.ended(); })) << "after " << FrameSharing::maxMissedFrames << " missed frames in a row";
    EXPECT_EQ(sharing->clientCount(), 1u);
    publishAndRead();
}

TEST_F(FrameSharingFiles, AFloodOfConnectionsHoldsFewDescriptorsAndLeavesRoomOnceTheFloodersAreLetGo) {
    auto sharing = FrameSharing::make(path);
    const int listening = Fixtures::openDescriptors();
    Fixtures::ConnectionFlood flood(path, {.held = 2000});
    const auto pixels = namedPixels(16, 9, 1);
    int most = 0;
    while (!flood.finished(0.002)) most = std::max(most, Fixtures::openDescriptors() - listening);
    const auto report = flood.finished(0);
    EXPECT_EQ(report->held + report->failed, 2000);
    // Each client kept holds its socket, and its ring only until the ring was handed over.
    const int bound = int(FrameSharing::maxClients) * 2 + 2;
    EXPECT_LE(most, bound);
    EXPECT_LE(Fixtures::openDescriptors() - listening, bound);
    EXPECT_LE(sharing->clientCount(), FrameSharing::maxClients);

    // The flood reads nothing: its clients are let go once their sockets stayed full, and a
    // client that reads is served.
    for (int frames = 0; sharing->clientCount() > 0; ++frames) {
        sharing->publish(imageOf(pixels, 16, 9));
        ASSERT_LT(frames, 100'000);
    }
    // On a loaded machine flood connections can still wait in the backlog: they are taken and
    // let go in turn while frames go on (a frame a millisecond, as an output's clock would),
    // and a client that finds every place taken by them is refused and comes again. Then the
    // reading client is served. (The frame bound only keeps a fault from holding the test.)
    std::optional<FrameSharingClient::Frame> frame;
    int frames = 0, refusals = 0;
    while (!frame && frames < 100'000) {
        FrameSharingClient later(path);
        auto served = std::async(std::launch::async, [&] { return later.next(); });
        while (served.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready && frames < 100'000) {
            sharing->publish(imageOf(pixels, 16, 9));
            ++frames;
        }
        later.close();
        try {
            frame = served.get();
        } catch (const FrameSharingClient::Failure& failure) {
            ASSERT_EQ(failure.failureCase, FrameSharingClient::Failure::Case::refused) << failure.what();
            ++refusals;
        }
    }
    ASSERT_TRUE(frame) << "not served after " << frames << " frames and " << refusals << " refusals";
    EXPECT_EQ(frame->pixels, pixels);
}

TEST_F(FrameSharingFiles, NearTheDescriptorLimitTheServerTakesNoClientAndSaysSo) {
    auto sharing = FrameSharing::make(path);
    const int open = Fixtures::openDescriptors();
    {
        // Room for the client's connection and the server's end of it, and little more: the
        // server keeps descriptors for the rest of the program and takes no client.
        DescriptorLimit limit(rlim_t(open + 4));
        FrameSharingClient refused(path);
        EXPECT_TRUE(refusal(refused));
        EXPECT_EQ(sharing->clientCount(), 0u);
    }
    // With room again, the next client is served.
    FrameSharingClient served(path);
    ASSERT_TRUE(waitFor([&] { return sharing->clientCount() == 1; }));
    const auto pixels = namedPixels(2, 2, 1);
    sharing->publish(imageOf(pixels, 2, 2));
    EXPECT_TRUE(served.next());
}
