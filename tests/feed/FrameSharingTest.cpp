#include "feed/FrameRing.h"
#include "feed/FrameSharing.h"
#include "feed/FrameSharingClient.h"
#include "feed/SocketListener.h"
#include "SocketTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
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
    std::array<std::byte, 16> unknown{};
    unknown[0] = std::byte(3);
    EXPECT_EQ(FrameRing::Note::decoded(unknown), std::nullopt);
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
