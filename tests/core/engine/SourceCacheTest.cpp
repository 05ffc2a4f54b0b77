#include "engine/SourceCache.h"

#include "platform/AudioFileReader.h"
#include "platform/RealtimeScheduling.h"
#include "fixtures/Fixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

FileUrl track(int n) { return FileUrl::fromPath("/music/track" + std::to_string(n) + ".wav"); }

// A decoder that counts its calls per file, can hold decodes at a gate until released and
// fails the files named in `broken`. The buffer's one sample is the file's call count, so a
// test sees which decode it got.
class FakeDecoder {
public:
    SourceCache::Decoder decoder() {
        return [this](const FileUrl& url, double rate) {
            std::unique_lock guard(lock_);
            const int call = ++calls_[url.text()];
            ++started_;
            changed_.notify_all();
            changed_.wait(guard, [&] { return open_; });
            ++finished_;
            changed_.notify_all();
            if (broken_.contains(url.text())) throw std::runtime_error("cannot decode " + url.text());
            PCMBuffer buffer;
            buffer.sampleRate = rate;
            buffer.channels.assign(2, std::vector<float>{static_cast<float>(call)});
            return buffer;
        };
    }

    int calls(const FileUrl& url) {
        std::lock_guard guard(lock_);
        return calls_[url.text()];
    }
    void close() { std::lock_guard guard(lock_); open_ = false; }
    void open() {
        { std::lock_guard guard(lock_); open_ = true; }
        changed_.notify_all();
    }
    void waitForStarts(int count) {
        std::unique_lock guard(lock_);
        ASSERT_TRUE(changed_.wait_for(guard, 5s, [&] { return started_ >= count; }));
    }
    void waitForFinishes(int count) {
        std::unique_lock guard(lock_);
        ASSERT_TRUE(changed_.wait_for(guard, 5s, [&] { return finished_ >= count; }));
    }
    void setBroken(const FileUrl& url, bool broken) {
        std::lock_guard guard(lock_);
        if (broken) broken_[url.text()] = true; else broken_.erase(url.text());
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::map<std::string, int> calls_;
    std::map<std::string, bool> broken_;
    int started_ = 0;
    int finished_ = 0;
    bool open_ = true;
};

// Polls until a background decode has filled the slot (prefetch never blocks, so tests wait).
void waitUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!done() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(done());
}

int threadNice() { return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid))); }

// Whether this process may take the decoders' priority by itself (root, CAP_SYS_NICE or
// RLIMIT_NICE), tried on a thread of its own.
bool mayTakeDecodeNice() {
    bool may = false;
    std::thread([&] {
        may = ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), RealtimeScheduling::decodeNice) == 0;
    }).join();
    return may;
}

}  // namespace

// A decode ahead runs above the default priority once the engine has enabled its scheduling,
// and at the default in the application and the tests, which never enable it. Run in a child:
// enabling is for the life of the process.
TEST(SourceCacheDeathTest, DecodesAheadAboveTheDefaultPriorityOnlyWhereTheEngineEnabledItsScheduling) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const bool may = mayTakeDecodeNice();
    struct Case {
        const char* name;
        bool enabled;
        bool (*holds)(int nice, bool may);
    };
    const Case cases[] = {
        {"not enabled", false, [](int nice, bool) { return nice == 0; }},
        // Without the right to take it, RealtimeKit may still grant it, or nothing changes.
        {"enabled", true,
         [](int nice, bool may) { return may ? nice == RealtimeScheduling::decodeNice : (nice == 0 || nice == RealtimeScheduling::decodeNice); }},
    };
    for (const Case& c : cases) {
        const auto decodedAt = [&](int status) {
            return WIFEXITED(status) && c.holds(WEXITSTATUS(status) - 64, may);
        };
        EXPECT_EXIT(
            {
                if (c.enabled) RealtimeScheduling::enable(true, "SourceCacheTest");
                std::atomic<int> nice{99};
                SourceCache cache(6, 44100, [&](const FileUrl&, double rate) {
                    nice = threadNice();
                    PCMBuffer buffer;
                    buffer.sampleRate = rate;
                    buffer.channels.assign(2, std::vector<float>{0.0f});
                    return buffer;
                });
                cache.prefetch(track(1));
                cache.buffer(track(1));
                std::_Exit(64 + nice.load());
            },
            decodedAt, "")
            << c.name << (may ? ", where the process may take the priority itself" : "");
    }
}

TEST(SourceCache, OneDecodePerFileSharedByEveryCaller) {
    FakeDecoder fake;
    SourceCache cache(6, 44100, fake.decoder());
    const auto first = cache.buffer(track(1));
    const auto second = cache.buffer(track(1));
    EXPECT_EQ(first, second);
    EXPECT_EQ(fake.calls(track(1)), 1);
    EXPECT_EQ(first->channels.size(), 2u);
    EXPECT_EQ(first->sampleRate, 44100);
}

TEST(SourceCache, SeventhLoadForgetsTheLeastRecentlyUsed) {
    FakeDecoder fake;
    SourceCache cache(6, 44100, fake.decoder());
    const auto held = cache.buffer(track(0));
    for (int n = 1; n < 6; ++n) cache.buffer(track(n));
    cache.buffer(track(0));  // now the most recent: track 1 is the oldest
    cache.buffer(track(6));

    // Files still kept come back without a decode; the forgotten one decodes again.
    for (int n : {0, 2, 3, 4, 5, 6}) EXPECT_EQ(fake.calls(track(n)), 1) << n;
    EXPECT_EQ(cache.buffer(track(1))->channels[0][0], 2.0f);
    EXPECT_EQ(fake.calls(track(1)), 2);
    // That reload pushed out the next oldest, track 2, and nothing else.
    for (int n : {0, 3, 4, 5, 6}) {
        cache.buffer(track(n));
        EXPECT_EQ(fake.calls(track(n)), 1) << n;
    }
    EXPECT_EQ(held->channels[0][0], 1.0f);
}

TEST(SourceCache, EvictedBufferStaysWithItsHolder) {
    FakeDecoder fake;
    SourceCache cache(1, 44100, fake.decoder());
    const auto playing = cache.buffer(track(1));
    cache.buffer(track(2));  // forgets track 1
    EXPECT_EQ(playing->channels[0][0], 1.0f);
    EXPECT_EQ(cache.buffer(track(1))->channels[0][0], 2.0f);
}

TEST(SourceCache, BufferOfAPrefetchedFileWaitsForThatDecode) {
    FakeDecoder fake;
    SourceCache cache(6, 44100, fake.decoder());
    fake.close();
    cache.prefetch(track(1));  // returns while the decode is held at the gate
    fake.waitForStarts(1);

    std::shared_ptr<const PCMBuffer> got;
    std::thread caller([&] { got = cache.buffer(track(1)); });
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(got, nullptr);
    fake.open();
    caller.join();
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(fake.calls(track(1)), 1);

    cache.prefetch(track(1));  // known already: no new decode
    EXPECT_EQ(cache.buffer(track(1)), got);
    EXPECT_EQ(fake.calls(track(1)), 1);
}

TEST(SourceCache, ConcurrentCallersShareOneDecode) {
    FakeDecoder fake;
    SourceCache cache(6, 44100, fake.decoder());
    fake.close();
    std::vector<std::shared_ptr<const PCMBuffer>> got(4);
    std::vector<std::thread> callers;
    for (size_t i = 0; i < got.size(); ++i) callers.emplace_back([&, i] { got[i] = cache.buffer(track(1)); });
    fake.waitForStarts(1);
    std::this_thread::sleep_for(20ms);
    fake.open();
    for (std::thread& caller : callers) caller.join();
    for (const auto& buffer : got) EXPECT_EQ(buffer, got[0]);
    EXPECT_EQ(fake.calls(track(1)), 1);
}

TEST(SourceCache, NothingEvictedWhileEverythingIsBusy) {
    FakeDecoder fake;
    SourceCache cache(1, 44100, fake.decoder());
    fake.close();
    cache.prefetch(track(1));
    fake.waitForStarts(1);
    std::thread caller([&] { cache.buffer(track(2)); });
    fake.waitForStarts(2);
    fake.open();
    caller.join();
    // Track 2 finished while track 1 was still loading and its own caller was inside, so the
    // cache stayed over capacity instead of dropping either.
    EXPECT_EQ(cache.buffer(track(2))->channels[0][0], 1.0f);
    EXPECT_EQ(fake.calls(track(2)), 1);
}

// Forgetting drops what is kept, failures included, while holders keep their buffers; a decode
// under way is dropped when it ends, unless a caller waits for it by then; a prefetch not yet
// started never decodes.
TEST(SourceCache, ForgettingDropsWhatNoCallerWaitsFor) {
    FakeDecoder fake;
    SourceCache cache(6, 44100, fake.decoder());
    const auto held = cache.buffer(track(1));
    fake.setBroken(track(2), true);
    EXPECT_THROW(cache.buffer(track(2)), std::runtime_error);
    fake.setBroken(track(2), false);
    cache.forget();
    EXPECT_EQ(cache.ready(track(1)), nullptr);
    EXPECT_EQ(held->channels[0][0], 1.0f) << "the holder keeps its buffer";
    EXPECT_EQ(cache.buffer(track(1))->channels[0][0], 2.0f) << "decoded anew";
    EXPECT_EQ(cache.buffer(track(2))->channels[0][0], 2.0f) << "the failure was forgotten, not waited out";

    // Two decode workers at most: tracks 3 and 4 decode at the gate, track 5 waits in the queue.
    fake.close();
    for (int n : {3, 4, 5}) cache.prefetch(track(n));
    fake.waitForStarts(6);
    cache.forget();
    std::shared_ptr<const PCMBuffer> waited;
    std::thread caller([&] { waited = cache.buffer(track(4)); });
    std::this_thread::sleep_for(20ms);  // the caller now waits for the decode under way
    fake.open();
    caller.join();
    fake.waitForFinishes(6);
    std::this_thread::sleep_for(20ms);  // the worker files its result
    ASSERT_NE(waited, nullptr);
    EXPECT_EQ(cache.ready(track(4)), waited);
    EXPECT_EQ(fake.calls(track(4)), 1) << "the waiting caller got the decode under way";
    EXPECT_EQ(cache.ready(track(3)), nullptr) << "nobody waited: dropped when it ended";
    EXPECT_EQ(fake.calls(track(5)), 0) << "the queued prefetch never started";
}

// Keeping only the files of the layouts the players hold: every other file goes at once (a
// decode under way for one when it ends), the holders keep theirs, nothing is prefetched for
// another file, and one decoded for a caller goes once no caller waits for it. Each fake
// buffer is 2 channels of one sample.
TEST(SourceCache, KeepsOnlyTheFilesItIsToldToKeep) {
    constexpr std::int64_t fileBytes = 2 * sizeof(float);
    FakeDecoder fake;
    SourceCache cache(6, 44100, fake.decoder());
    std::shared_ptr<const PCMBuffer> held;
    for (int n : {1, 2, 3, 4}) held = cache.buffer(track(n));
    EXPECT_EQ(cache.decodedBytes(), 4 * fileBytes);
    fake.close();
    cache.prefetch(track(5));
    fake.waitForStarts(5);

    cache.keepOnly({track(1), track(2), track(6)});
    EXPECT_EQ(cache.decodedBytes(), 2 * fileBytes) << "tracks 3 and 4 went";
    EXPECT_EQ(cache.ready(track(4)), nullptr);
    EXPECT_EQ(held->channels[0][0], 1.0f) << "the holder keeps its buffer";
    fake.open();
    fake.waitForFinishes(5);
    std::this_thread::sleep_for(20ms);  // the worker files what it decoded
    EXPECT_EQ(cache.ready(track(5)), nullptr) << "the decode under way was dropped when it ended";
    EXPECT_EQ(cache.decodedBytes(), 2 * fileBytes);

    cache.prefetch(track(7));
    cache.prefetch(track(6));
    waitUntil([&] { return cache.ready(track(6)) != nullptr; });
    EXPECT_EQ(fake.calls(track(7)), 0) << "nothing is decoded ahead for a file left out";
    const auto asked = cache.buffer(track(7));
    EXPECT_EQ(asked->channels[0][0], 1.0f) << "a caller that needs it now gets it";
    EXPECT_EQ(cache.ready(track(7)), nullptr) << "but the cache does not keep it";
    EXPECT_EQ(cache.decodedBytes(), 3 * fileBytes);

    cache.keepOnly({});
    EXPECT_EQ(cache.decodedBytes(), 0);
    EXPECT_EQ(cache.buffer(track(1))->channels[0][0], 2.0f) << "decoded anew";
}

TEST(SourceCache, FailureIsRememberedUntilRetryIsDue) {
    FakeDecoder fake;
    fake.setBroken(track(1), true);
    SourceCache cache(6, 44100, fake.decoder(), std::chrono::hours(1));
    std::string first;
    try {
        cache.buffer(track(1));
        FAIL() << "decode should fail";
    } catch (const std::runtime_error& error) {
        first = error.what();
    }
    EXPECT_EQ(first, "cannot decode " + track(1).text());

    // Every later request gets the same error at once; a prefetch only marks it recent.
    fake.setBroken(track(1), false);
    for (int i = 0; i < 3; ++i) {
        cache.prefetch(track(1));
        try {
            cache.buffer(track(1));
            FAIL() << "stored failure expected";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(first, error.what());
        }
    }
    EXPECT_EQ(fake.calls(track(1)), 1);
}

TEST(SourceCache, LaterLoadTriesAFailedFileAgain) {
    struct Case { const char* name; bool byPrefetch; };
    for (const Case c : {Case{"buffer", false}, Case{"prefetch", true}}) {
        FakeDecoder fake;
        fake.setBroken(track(1), true);
        SourceCache cache(6, 44100, fake.decoder(), std::chrono::milliseconds(0));
        EXPECT_THROW(cache.buffer(track(1)), std::runtime_error) << c.name;
        fake.setBroken(track(1), false);  // the file is back
        if (c.byPrefetch) {
            cache.prefetch(track(1));
            waitUntil([&] { return fake.calls(track(1)) == 2; });
        }
        const auto buffer = cache.buffer(track(1));
        EXPECT_EQ(buffer->channels[0][0], 2.0f) << c.name;
        EXPECT_EQ(fake.calls(track(1)), 2) << c.name;
    }
}

TEST(SourceCache, DefaultDecoderGivesStereoAtTheCacheRate) {
    Fixtures::TempDir folder;
    const auto mono = Fixtures::write(Fixtures::sine(440, 0.5, 48000, 1), Fixtures::Format::wav, folder.path(), "mono");
    SourceCache cache(6, 44100);
    const auto buffer = cache.buffer(FileUrl::fromPath(mono.string()));
    ASSERT_EQ(buffer->channels.size(), 2u);
    EXPECT_EQ(buffer->sampleRate, 44100);
    EXPECT_NEAR(static_cast<double>(buffer->frameCount()), 22050, 64);
    EXPECT_EQ(buffer->channels[0], buffer->channels[1]);

    const FileUrl missing = FileUrl::fromPath((folder.path() / "gone.wav").string());
    EXPECT_THROW(cache.buffer(missing), AudioFileReader::Failure);
    EXPECT_THROW(cache.buffer(missing), AudioFileReader::Failure);
}
