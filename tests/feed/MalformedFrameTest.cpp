// Random byte streams for a frame reader: each read gives a message, the end of the stream,
// a decoding error (after which the framing still holds) or an oversized frame (after which
// the connection is dropped); nothing else.
#include "feed/FeedMessage.h"
#include "SocketTestSupport.h"
#include "protocol/EngineEnvelope.h"

#include <gtest/gtest.h>

#include <random>
#include <thread>

namespace {

std::string randomStream(std::mt19937& random) {
    auto below = [&](std::uint32_t n) { return std::uniform_int_distribution<std::uint32_t>(0, n - 1)(random); };
    static const std::string pieces[] = {R"({"hello":{"version":1}})", R"({"state":{}})", R"({"id":1,"request":{"quit":{}}})",
                                         R"({"show":{"_0":null}})", "{", "", "null", R"({"id":1.5})"};
    std::string stream;
    for (std::uint32_t frames = below(6); frames > 0; --frames) {
        std::string body = pieces[below(std::size(pieces))];
        std::uint32_t length = static_cast<std::uint32_t>(body.size());
        switch (below(16)) {
        case 0: length = MessageSocket::maxMessageBytes + 1 + below(2); break;  // just too large
        case 1: length = below(0xFFFFFFFFu); break;
        case 2:
        case 3: body.resize(below(static_cast<std::uint32_t>(body.size()) + 1)); break;  // cut short
        case 4:
        case 5:
            for (char& c : body) c = static_cast<char>(below(256));
            break;
        default: break;
        }
        stream += std::string{static_cast<char>(length >> 24), static_cast<char>(length >> 16), static_cast<char>(length >> 8),
                              static_cast<char>(length)};
        stream += body;
    }
    if (below(4) == 0) stream.resize(below(static_cast<std::uint32_t>(stream.size()) + 1));  // ends mid-frame
    return stream;
}

template <typename T>
void readUntilTheEnd(MessageSocket& socket) {
    for (int reads = 0; reads < 100; ++reads) {
        try {
            if (!socket.receive<T>()) return;
        } catch (const JsonCoding::Failure&) {
            // the frame was whole; the next one follows
        } catch (const MessageSocket::Failure& failure) {
            EXPECT_GT(failure.length, MessageSocket::maxMessageBytes);
            return;
        }
    }
    FAIL() << "the stream never ended";
}

}  // namespace

TEST(MalformedFrames, ReadersSurviveRandomStreams) {
    std::mt19937 random(7);
    for (int round = 0; round < 200; ++round) {
        auto [writer, reader] = connectedPair();
        const std::string stream = randomStream(random);
        std::jthread send([writer = std::move(writer), stream]() mutable {
            try {
                writer->sendBytes(bytesOf(stream));
            } catch (const std::system_error&) {
                // the reader may have dropped the connection after an oversized frame
            }
            writer.reset();
        });
        if (round % 2 == 0)
            readUntilTheEnd<FeedMessage>(*reader);
        else
            readUntilTheEnd<EngineEnvelope>(*reader);
        reader->shutDown();
    }
}
