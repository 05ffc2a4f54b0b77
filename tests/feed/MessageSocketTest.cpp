/*
 * Exercises framed messages, raw bytes and passed descriptors over connected stream sockets, then
 * listeners bound to socket files. Most socket tests take two ends from connectedPair and mix
 * framed calls with hand-made bytes, so the wire format is checked apart from the code that writes
 * it. Dropping the last reference to an end closes it, which is how a test makes its peer go away.
 * Transfers larger than the socket buffers need a second thread, because a sender blocks until the
 * other end reads. The socket file tests work in a temporary folder and check error numbers
 * through errorCode.
 */
#include "feed/MessageSocket.h"
#include "feed/SocketAddress.h"
#include "feed/SocketListener.h"
#include "SocketTestSupport.h"
#include "fixtures/ChildProcess.h"
#include "fixtures/Unprivileged.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Builds a frame by hand: four length bytes, highest first, then the body. The length is not
// compared with the body, so a test can announce more than it sends. A length of 23 gives the
// bytes 0, 0, 0, 23.
std::string rawFrame(std::uint32_t length, const std::string& body = "") {
    std::string frame{static_cast<char>(length >> 24), static_cast<char>(length >> 16), static_cast<char>(length >> 8),
                      static_cast<char>(length)};
    return frame + body;
}

// Takes `count` bytes off the stream without treating any of them as a header. If the stream ends
// first the expectation fails, but a string of full length is still returned.
std::string readRaw(MessageSocket& socket, std::size_t count) {
    std::string bytes(count, '\0');
    EXPECT_TRUE(socket.receiveInto(std::as_writable_bytes(std::span(bytes.data(), bytes.size()))));
    return bytes;
}

// Turns a thrown std::system_error into its number; 0 means that nothing was thrown. Exceptions of
// other types pass through to the test.
int errorCode(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::system_error& e) {
        return e.code().value();
    }
    return 0;
}

}  // namespace

TEST(MessageSocket, WritesOneFrameWithBigEndianLengthAndCompactBody) {
    auto [a, b] = connectedPair();
    a->send(JsonCoding::parse(R"({"hello":{"version":1}})"));
    // The compact text is 23 bytes long and the length takes 4 more.
    EXPECT_EQ(readRaw(*b, 4 + 23), rawFrame(23, R"({"hello":{"version":1}})"));

    a->send(JsonCoding::parse(R"({"x": [1, 2.5, "é"]})"));
    EXPECT_EQ(b->receive<Json>(), JsonCoding::parse(R"({"x":[1,2.5,"é"]})"));
}

TEST(MessageSocket, ReadersAcceptAnyValidJsonText) {
    auto [a, b] = connectedPair();
    const std::string body = " { \"b\" : 1 ,\n \"a\" : \"\\u0041\" } ";
    // Sent raw because send would write the text compactly, losing the spaces, the line break and
    // the escape that the reader has to cope with here.
    a->sendBytes(bytesOf(rawFrame(static_cast<std::uint32_t>(body.size()), body)));
    EXPECT_EQ(b->receive<Json>(), JsonCoding::parse(R"({"b":1,"a":"A"})"));
}

TEST(MessageSocket, ValueThatCannotBeWrittenSendsNothing) {
    auto [a, b] = connectedPair();
    // The 1.0 stands before the NaN, which JSON cannot express, so a sender that wrote while it
    // encoded would already have put bytes on the wire.
    EXPECT_THROW(a->send(Json::array({1.0, std::nan("")})), JsonCoding::Failure);
    a->send(Json(7));
    EXPECT_EQ(b->receive<int>(), 7);  // the first thing on the wire is the second value
}

TEST(MessageSocket, RefusesOversizedFrameWithoutReadingItsBody) {
    auto [a, b] = connectedPair();
    // One byte more than 64 MiB (67,108,864). Only four body bytes follow and `a` stays open, so a
    // reader that tried to take the body before refusing it would wait here forever.
    a->sendBytes(bytesOf(rawFrame(67'108'865, "tail")));
    try {
        (void)b->receive<Json>();
        FAIL() << "an oversized frame was accepted";
    } catch (const MessageSocket::Failure& failure) {
        EXPECT_EQ(failure.failureCase, MessageSocket::Failure::Case::oversizedMessage);
        EXPECT_EQ(failure.length, 67'108'865u);
    }
    EXPECT_EQ(readRaw(*b, 4), "tail");  // the body was left unread
}

TEST(MessageSocket, ReceivesFrameOfExactlyTheLargestSize) {
    auto [a, b] = connectedPair();
    // The two quotes count towards the limit, hence two letters fewer between them.
    const std::string body = "\"" + std::string(MessageSocket::maxMessageBytes - 2, 'm') + "\"";
    std::jthread sender([&, a = a] { a->sendBody(body); });
    const std::optional<std::string> received = b->receiveBody();
    ASSERT_TRUE(received);
    EXPECT_EQ(received->size(), MessageSocket::maxMessageBytes);
    EXPECT_EQ(*received, body);
}

TEST(MessageSocket, EndOfStreamOrResetYieldsAbsent) {
    {  // closed after 2 of the 4 header bytes
        auto [a, b] = connectedPair();
        // The explicit length matters: a plain C string would end at its first zero byte and
        // nothing would be sent.
        a->sendBytes(bytesOf(std::string("\0\0", 2)));
        a.reset();
        EXPECT_EQ(b->receive<Json>(), std::nullopt);
    }
    {  // closed in the middle of a body
        auto [a, b] = connectedPair();
        // The header promises 10 bytes and only 5 follow.
        a->sendBytes(bytesOf(rawFrame(10, "{\"a\":")));
        a.reset();
        EXPECT_EQ(b->receive<Json>(), std::nullopt);
    }
    {  // closed before anything was sent
        auto [a, b] = connectedPair();
        a.reset();
        EXPECT_EQ(b->receive<Json>(), std::nullopt);
        std::byte buffer[1];
        EXPECT_FALSE(b->receiveInto(buffer));
        // An empty buffer has nothing left to fill, so the read succeeds even at the end of the
        // stream.
        EXPECT_TRUE(b->receiveInto({}));
    }
    {  // the peer closes with data it never read: the connection is reset
        auto [a, b] = connectedPair();
        b->send(Json(1));
        a.reset();
        // The system reports a reset as an error and an orderly close as a read of 0 bytes; both
        // have to come out as an absent message.
        EXPECT_EQ(b->receive<Json>(), std::nullopt);
    }
}

TEST(MessageSocket, EmptyOrMalformedBodyIsADecodingError) {
    auto [a, b] = connectedPair();
    // A length of 0 is a valid frame, but an empty text is not valid JSON. The failure concerns
    // this message alone: the same connection goes on to carry two more frames.
    a->sendBytes(bytesOf(rawFrame(0)));
    EXPECT_THROW((void)b->receive<Json>(), JsonCoding::Failure);
    a->sendBody("{\"a\":");
    EXPECT_THROW((void)b->receive<Json>(), JsonCoding::Failure);
    a->sendBody("1.5");
    // 1.5 is valid JSON but no integer, so it has to be refused and not cut to 1.
    EXPECT_THROW((void)b->receive<int>(), JsonCoding::Failure);
}

TEST(MessageSocket, ConcurrentSendersNeverInterleaveFrames) {
    auto [a, b] = connectedPair();
    const std::size_t size = 4 << 20;  // many times what the socket buffers hold
    const std::string first(size, 'x');
    const std::string second(size, 'y');
    std::jthread one([&, a = a] { a->sendBody(first); });
    std::jthread two([&, a = a] { a->sendBody(second); });
    std::string seen;
    for (int i = 0; i < 2; ++i) {
        std::optional<std::string> text = b->receiveBody();
        ASSERT_TRUE(text);
        ASSERT_EQ(text->size(), size);
        // Each body repeats a single letter, so a byte that differs from the first one can only
        // have come from the other sender.
        EXPECT_EQ(text->find_first_not_of(text->front()), std::string::npos) << "frames interleaved";
        seen += text->front();
    }
    // Which thread gets to write first is up to the scheduler, so both orders are right.
    EXPECT_TRUE(seen == "xy" || seen == "yx");
}

TEST(MessageSocket, ShutDownWakesABlockedReader) {
    auto [a, b] = connectedPair();
    // Starts with a value, so the last check can pass only if the thread really stored an absent
    // message.
    std::optional<Json> received = Json("unset");
    std::jthread reader([&, b = b] { received = b->receive<Json>(); });
    // Gives the reader time to block. Were the shutdown to come first, the receive would still
    // end, but the wake-up would not be exercised.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    b->shutDown();
    // The thread writes `received` without a lock, so it may be read only after the join.
    reader.join();
    EXPECT_EQ(received, std::nullopt);
}

TEST(MessageSocket, SendTimeoutSplitsSecondsAndFailsWithEagain) {
    auto [a, b] = connectedPair();
    // A timeval keeps seconds and microseconds apart: 0.5 has to become 0 s and 500,000 µs. Cut to
    // whole seconds it would be zero, which the system takes as no time-out at all.
    a->setSendTimeout(0.5);
    timeval timeout{};
    socklen_t size = sizeof timeout;
    ASSERT_EQ(::getsockopt(a->descriptor(), SOL_SOCKET, SO_SNDTIMEO, &timeout, &size), 0);
    EXPECT_EQ(timeout.tv_sec, 0);
    EXPECT_EQ(timeout.tv_usec, 500'000);

    a->setSendTimeout(0.02);
    const std::string big(8 << 20, 'z');  // more than the socket buffers hold; nobody reads
    EXPECT_EQ(errorCode([&, sender = a.get()] { sender->sendBytes(bytesOf(big)); }), EAGAIN);
}

TEST(MessageSocket, SendTimeoutBoundsTheWholeWriteOfAFrame) {
    // The peer reads, but far too slowly for a large frame: 16 kB every 20 ms. Were the
    // time-out applied to each partial write, every write would move some bytes and the 8 MiB
    // send would crawl on for about ten seconds and succeed; bounded as a whole, it fails
    // after one time-out (the upper bound leaves a loaded machine plenty of slack).
    auto [a, b] = connectedPair();
    a->setSendTimeout(0.3);
    std::atomic<bool> reading{true};
    std::jthread slowReader([&, b = b] {
        std::vector<char> chunk(16 << 10);
        while (reading) {
            // MSG_DONTWAIT lets the loop notice that `reading` turned false; a blocking recv could
            // sleep on after the last send and the join would hang. An empty socket gives -1 and
            // another round, and only the end of the stream, 0, leaves early.
            if (::recv(b->descriptor(), chunk.data(), chunk.size(), MSG_DONTWAIT) == 0) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    const std::string big(8 << 20, 'z');
    // Both ways of writing must keep the bound. The first send breaks off in the middle of its
    // frame, which does no harm here because the peer drains bytes without parsing them.
    for (auto send : std::vector<std::function<void()>>{[&, sender = a.get()] { sender->sendBody(big); }, [&, sender = a.get()] { sender->sendBytes(bytesOf(big)); }}) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(errorCode(send), EAGAIN);
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Slightly less than the 0.3 s that was set, to allow for timer rounding.
        EXPECT_GE(took, 0.25);
        EXPECT_LT(took, 3.0);
    }
    reading = false;
    slowReader.join();
    // The full time-out is in force again afterwards.
    timeval timeout{};
    socklen_t size = sizeof timeout;
    // Asks the system and not the object: a send that lowered SO_SNDTIMEO to the time remaining
    // and left it there would show up here.
    ASSERT_EQ(::getsockopt(a->descriptor(), SOL_SOCKET, SO_SNDTIMEO, &timeout, &size), 0);
    EXPECT_EQ(timeout.tv_usec, 300'000);
}

TEST(MessageSocket, WritingToAGonePeerFailsWithEpipeInsteadOfASignal) {
    auto [a, b] = connectedPair();
    b.reset();
    // By default, writing to a closed peer raises SIGPIPE, which would end the whole test process
    // before any expectation was checked.
    EXPECT_EQ(errorCode([sender = a.get()] { sender->send(Json(1)); }), EPIPE);
    EXPECT_EQ(errorCode([sender = a.get()] { sender->sendBytes(bytesOf("raw")); }), EPIPE);
}

// The text a descriptor's file holds from its start.
std::string fileText(int descriptor) {
    // Reading at offset 0 with pread leaves the file position alone, which a passed descriptor
    // shares with the one it came from. At most 64 bytes are read, and a failed read gives an
    // empty string.
    std::string text(64, '\0');
    const ssize_t got = ::pread(descriptor, text.data(), text.size(), 0);
    text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return text;
}

TEST(MessageSocket, DescriptorTravelsWithItsBytesAndPlainBytesCarryNone) {
    auto [a, b] = connectedPair();
    TempFolder folder;
    const std::string path = (folder.path() / "shared").string();
    std::ofstream(path) << "shared text";
    const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(file, 0);

    // Both sends are made before the first read, so the descriptor may already be waiting behind
    // the plain bytes. That read must report none and leave the descriptor to the bytes it was
    // sent with.
    a->sendBytes(bytesOf("plain"));
    a->sendDescriptor(bytesOf("with"), file);
    ::close(file);  // the peer holds a descriptor of its own

    std::string plain(5, '\0');
    // Neither a descriptor nor the -1 that stands for none, so the check below shows that the call
    // set it.
    int received = -2;
    ASSERT_TRUE(b->receiveInto(std::as_writable_bytes(std::span(plain.data(), plain.size())), received));
    EXPECT_EQ(plain, "plain");
    EXPECT_EQ(received, -1);

    std::string with(4, '\0');
    ASSERT_TRUE(b->receiveInto(std::as_writable_bytes(std::span(with.data(), with.size())), received));
    EXPECT_EQ(with, "with");
    ASSERT_GE(received, 0);
    EXPECT_EQ(fileText(received), "shared text");
    // Close-on-exec does not travel with a passed descriptor. The receiving side has to set it, or
    // programs started later would inherit the file.
    EXPECT_EQ(::fcntl(received, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    ::close(received);

    // On a stream socket a descriptor needs at least one byte to travel with, so an empty send is
    // refused with EINVAL.
    EXPECT_EQ(errorCode([sender = a.get()] { sender->sendDescriptor({}, 0); }), EINVAL);
    b.reset();
    EXPECT_EQ(errorCode([sender = a.get()] { sender->sendDescriptor(bytesOf("x"), 0); }), EPIPE);
}

TEST(MessageSocket, SendingWhatTheSocketTakesNeverWaits) {
    auto [a, b] = connectedPair();
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    EXPECT_EQ(a->sendAvailable(bytesOf("note"), ends[0]), 4u);
    ::close(ends[0]);
    std::string note(4, '\0');
    int received = -1;
    ASSERT_TRUE(b->receiveInto(std::as_writable_bytes(std::span(note.data(), note.size())), received));
    EXPECT_EQ(note, "note");
    EXPECT_GE(received, 0) << "the descriptor came with the bytes";
    ::close(received);
    ::close(ends[1]);

    // Nobody reads: the socket fills, and then takes nothing, at once.
    const std::string big(1 << 20, 'z');
    // Adds up what each call took. A call may take only part of the block; the loop ends at the
    // first one that takes nothing.
    std::size_t taken = 0;
    while (const std::size_t sent = a->sendAvailable(bytesOf(big))) taken += sent;
    EXPECT_GT(taken, 0u);
    EXPECT_LT(taken, big.size() * 8);
    EXPECT_EQ(a->sendAvailable(bytesOf("more")), 0u);
    // Empty input gives 0 too, so a 0 alone does not prove that the socket is full.
    EXPECT_EQ(a->sendAvailable({}), 0u);

    b.reset();
    // A peer that is gone is reported as an exception, which keeps it apart from the 0 of a full
    // socket.
    EXPECT_EQ(errorCode([sender = a.get()] { sender->sendAvailable(bytesOf("x")); }), EPIPE);
}

TEST(MessageSocket, ReadingWithoutTakingADescriptorClosesIt) {
    auto [a, b] = connectedPair();
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    a->sendDescriptor(bytesOf("note"), ends[1]);
    ::close(ends[1]);
    // This read offers no place for the descriptor, so it has to be closed inside the call. If it
    // stayed open, the pipe would still have a write end and the read below would block.
    EXPECT_EQ(readRaw(*b, 4), "note");
    // With the only other write end closed by the reader, the pipe reports its end.
    char byte;
    EXPECT_EQ(::read(ends[0], &byte, 1), 0);
    ::close(ends[0]);
}

// GoogleTest builds a new fixture for each test, so each one has a folder of its own and equal
// file names do not meet.
class SocketFiles : public ::testing::Test {
protected:
    TempFolder folder;
    std::string at(const std::string& name) const { return (folder.path() / name).string(); }
    // A path of exactly `length` bytes inside the temporary folder.
    std::string pathOfLength(std::size_t length) const {
        // Pads the folder's path with letters: a base of 30 bytes and a length of 103 give 73 of
        // them. `length` must not be smaller than the base, or the unsigned subtraction wraps
        // round.
        std::string base = folder.path().string() + "/";
        return base + std::string(length - base.size(), 's');
    }
};

TEST_F(SocketFiles, ListenerAndClientTalkBothWays) {
    SocketListener listener(at("engine.sock"));
    EXPECT_EQ(listener.path(), at("engine.sock"));
    // The system queues the connection, so connect returns before anyone accepts and a single
    // thread can play both sides in this order.
    auto client = MessageSocket::connect(at("engine.sock"));
    auto served = listener.accept();
    client->send(JsonCoding::parse(R"({"id":1})"));
    EXPECT_EQ(served->receive<Json>(), JsonCoding::parse(R"({"id":1})"));
    served->send(Json("back"));
    EXPECT_EQ(client->receive<std::string>(), "back");
}

TEST_F(SocketFiles, PathLimitIs103Bytes) {
    const std::string longest = pathOfLength(103);
    SocketListener listener(longest);
    EXPECT_NO_THROW(MessageSocket::connect(longest));

    // Linux has room for 108 bytes in sun_path, so the system itself would take this path; the
    // refusal comes from a tighter limit of the socket classes.
    const std::string tooLong = pathOfLength(104);
    EXPECT_EQ(errorCode([&] { SocketListener{tooLong}; }), ENAMETOOLONG);
    EXPECT_EQ(errorCode([&] { MessageSocket::connect(tooLong); }), ENAMETOOLONG);
    EXPECT_FALSE(std::filesystem::exists(tooLong));
    EXPECT_EQ(errorCode([&] { SocketListener{""}; }), ENOENT);
}

TEST_F(SocketFiles, ConnectWithoutListenerFails) {
    EXPECT_EQ(errorCode([&] { MessageSocket::connect(at("nobody.sock")); }), ENOENT);
    { SocketListener gone(at("stale.sock")); }
    EXPECT_TRUE(std::filesystem::is_socket(at("stale.sock")));  // the file outlives the listener
    // The two errors tell the cases apart: ENOENT when there is no file, ECONNREFUSED when the
    // file is there but nobody listens on it.
    EXPECT_EQ(errorCode([&] { MessageSocket::connect(at("stale.sock")); }), ECONNREFUSED);
}

// A listener that stopped taking connections (a stopped engine) fills its queue; a connect
// then waits at most as long as it was told (not at all, or a while) and is refused, and one
// that finds room made while it waits goes through. What did connect blocks as usual.
TEST_F(SocketFiles, AListenerWithAFullQueueIsWaitedForOnlyAsLongAsAsked) {
    SocketListener listener(at("stopped.sock"));
    std::vector<std::shared_ptr<MessageSocket>> queued;
    // With a wait of 0 each connect succeeds or fails at once, so the loop ends at the first
    // refusal. The bound of 20 only stops it should the queue never fill.
    for (int i = 0; i < 20; ++i) {
        try {
            queued.push_back(MessageSocket::connect(at("stopped.sock"), 0));
        } catch (const std::system_error& error) {
            EXPECT_EQ(error.code().value(), EAGAIN);
            break;
        }
    }
    ASSERT_FALSE(queued.empty());
    ASSERT_LT(queued.size(), 20u) << "the queue holds a few connections, not all";
    // A leftover O_NONBLOCK would make a later receive fail when no data is there yet, instead of
    // waiting for it.
    EXPECT_EQ(::fcntl(queued.front()->descriptor(), F_GETFL) & O_NONBLOCK, 0);
    for (const double wait : {0.0, 0.2}) {
        SCOPED_TRACE(wait);
        EXPECT_EQ(errorCode([&] { MessageSocket::connect(at("stopped.sock"), wait); }), EAGAIN);
    }

    // Room made while a connect waits lets it through.
    std::shared_ptr<MessageSocket> late;
    std::thread connecting([&] { late = MessageSocket::connect(at("stopped.sock"), 60); });
    // Time for the connect to find the queue full and start waiting. If the thread is slower than
    // that, it finds room straight away and the test still passes.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // accept takes the oldest connection in the queue, which frees one place for `late`. The
    // served end therefore belongs to queued.front(), where the message is read below.
    auto served = listener.accept();
    connecting.join();
    ASSERT_NE(late, nullptr);
    served->send(Json("first"));
    EXPECT_EQ(queued.front()->receive<std::string>(), "first");
}

TEST_F(SocketFiles, NewListenerTakesOverAStaleOrLiveSocketFile) {
    { SocketListener stale(at("feed.sock")); }
    SocketListener first(at("feed.sock"));
    auto client = MessageSocket::connect(at("feed.sock"));
    EXPECT_NO_THROW(first.accept());

    // Binds while `first` still exists. From here on the path leads to the new socket, so the next
    // connect has to arrive at `second`.
    SocketListener second(at("feed.sock"));
    auto next = MessageSocket::connect(at("feed.sock"));
    auto served = second.accept();
    next->send(Json(2));
    EXPECT_EQ(served->receive<int>(), 2);
}

TEST_F(SocketFiles, ListenerLeavesOtherFilesAlone) {
    std::ofstream(at("notes.sock")) << "user data";
    // Only a socket file is taken over; a regular file at the path makes the listener fail.
    // Reading the text back shows that the file was neither replaced nor emptied.
    EXPECT_EQ(errorCode([&] { SocketListener{at("notes.sock")}; }), EADDRINUSE);
    std::ifstream in(at("notes.sock"));
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "user data");
}

TEST_F(SocketFiles, ConnectionFromAnotherUserIsClosedAtOnce) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a peer under another user id";
    // Let the other user reach the socket file at all, so only the credential check stands.
    const Fixtures::UnprivilegedFolder open;
    const std::string path = (open.path() / "private.sock").string();
    SocketListener listener(path);
    ::chmod(path.c_str(), 0777);

    // The child writes a byte to this pipe once it has connected. The parent waits for it before
    // connecting its own client, so the other user's connection is ahead in the queue and accept
    // has to deal with it first.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = Fixtures::forkChild([&] {
        // Only async-signal-safe calls from here on: the parent has other threads.
        if (!Fixtures::becomeUnprivileged()) return 10;
        // Filled in with a plain loop, which neither allocates nor throws; the path text itself
        // was built before the fork.
        const SocketAddress address = [&] {
            SocketAddress a{};
            a.storage.sun_family = AF_UNIX;
            for (std::size_t i = 0; i < path.size(); ++i) a.storage.sun_path[i] = path[i];
            return a;
        }();
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (fd < 0 || ::connect(fd, address.address(), address.size()) != 0) return 11;
        (void)!::write(ready[1], "c", 1);
        char byte;
        const ssize_t got = ::recv(fd, &byte, 1, 0);  // the server must close on us
        // An orderly end and a reset both count as closed. The exit codes tell the failures apart:
        // 10 for changing the user, 11 for connecting, 12 for a connection that delivered a byte
        // or failed in another way.
        return got == 0 || (got < 0 && errno == ECONNRESET) ? 0 : 12;
    });
    ASSERT_GE(child, 0);
    ::close(ready[1]);
    char signal;
    // The parent has closed its own write end, so a child that exits early ends the pipe and this
    // read returns 0 instead of blocking.
    ASSERT_EQ(::read(ready[0], &signal, 1), 1) << "the other user's client could not connect";
    ::close(ready[0]);

    auto own = MessageSocket::connect(path);
    auto served = listener.accept();  // skips the other user's connection
    own->send(Json("mine"));
    EXPECT_EQ(served->receive<std::string>(), "mine");

    int status = 0;
    // The child exits only after its recv has returned, so this wait also covers the closing of
    // its connection.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the other user's connection was not closed";
}
