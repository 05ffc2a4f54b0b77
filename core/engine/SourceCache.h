#pragma once

#include "config/FileUrl.h"
#include "analysis/PCMBuffer.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

// The decoded audio of the files the players play, shared by every voice that plays the same
// file: one decode per file, at most `capacity` files kept, least recently used forgotten first.
// A caller that needs audio now decodes on its own thread (or waits for a decode under way);
// `prefetch` decodes ahead of time on background workers.
//
// Decode failures are remembered per file so that a renderer asking every block does not decode
// a broken file over and over: for `retryAfter` after a failure every request gets the stored
// error at once. A request after that decodes the file again, so a file that was briefly
// unavailable (an unmounted drive, a file being copied) comes back instead of staying silent for
// the engine's lifetime.
//
// Any thread may call `buffer` and `prefetch`. Decoding never runs under the lock, so a long
// decode only holds up the callers that need that very file.
class SourceCache {
public:
    using Decoder = std::function<PCMBuffer(const FileUrl& url, double sampleRate)>;

    static constexpr std::chrono::milliseconds defaultRetryAfter{1000};

    // Stereo at `sampleRate` through the track decoder.
    static Decoder defaultDecoder();

    // `capacity` must be above 0; anything else is a programming error and stops the program.
    SourceCache(std::int64_t capacity, double sampleRate, Decoder decode = defaultDecoder(),
                std::chrono::milliseconds retryAfter = defaultRetryAfter);
    // Waits for background decodes under way; queued prefetches that have not started are dropped.
    ~SourceCache();
    SourceCache(const SourceCache&) = delete;
    SourceCache& operator=(const SourceCache&) = delete;

    // The decoded audio of `url`, decoding it on this thread or waiting for a decode under way.
    // Throws the decoder's error. A holder keeps its buffer when the cache forgets the file.
    std::shared_ptr<const PCMBuffer> buffer(const FileUrl& url);

    // The decoded audio of `url` if it is in the cache now, else null. Never waits or decodes
    // and does not count as a use.
    std::shared_ptr<const PCMBuffer> ready(const FileUrl& url);

    // The error of the last decode of `url` when that decode failed, else null. Never waits or
    // decodes and does not count as a use.
    std::exception_ptr failure(const FileUrl& url);

    // Starts decoding `url` in the background unless it is known already; either way marks it
    // as recently used. Never waits for a decode. A failure only goes into the file's slot.
    void prefetch(const FileUrl& url);

    // Forgets every decoded file and failure that no caller waits for, and the prefetches not
    // yet started; a decode under way is dropped when it ends unless a caller waits for it by
    // then. Holders keep their buffers. For a cache that goes unused for a while (the window's
    // export between exports), so its files do not stay in memory meanwhile.
    void forget();

    // From now on keeps decoded audio only of `files` (the files of the layouts the players
    // hold): every other file is forgotten now as `forget` does, a prefetch of another file
    // does nothing, and another file decoded for a caller of `buffer` goes once no caller
    // waits for it. A later call replaces the files. Without a call the cache keeps any file.
    // For the engine, so that what it decoded for a set it no longer plays, or for tracks
    // taken out of the set it plays, goes at once instead of staying among the files kept.
    void keepOnly(std::unordered_set<FileUrl> files);

    // Bytes of decoded samples the cache holds now; what holders keep of files it forgot is
    // theirs and not counted.
    std::int64_t decodedBytes();

    std::int64_t capacity() const { return capacity_; }
    double sampleRate() const { return sampleRate_; }

private:
    using Clock = std::chrono::steady_clock;
    struct Ready { std::shared_ptr<const PCMBuffer> buffer; };
    struct Failed { std::exception_ptr error; Clock::time_point at; };
    struct Loading {
        bool forgotten = false;  // `forget` came while decoding: drop the result
    };
    using Slot = std::variant<Ready, Failed, Loading>;

    // True when `url` needs a decode: no slot, or a failure old enough to try again.
    bool needsDecode(const FileUrl& url) const;
    // Whether `keepOnly` leaves `url` out (under the lock).
    bool leftOut(const FileUrl& url) const { return kept_ && !kept_->contains(url); }
    // `forget` for the files `drop` names (under the lock); moves their slots into `dropped`.
    void forgetWhere(const std::function<bool(const FileUrl&)>& drop, std::vector<Slot>& dropped);
    void touch(const FileUrl& url);
    void load(const FileUrl& url);
    // Moves the forgotten slots into `dropped`, for the caller to free once it has unlocked.
    void evictIfNeeded(std::vector<Slot>& dropped);
    void submit(const FileUrl& url);
    void work();

    std::mutex lock_;
    std::condition_variable condition_;
    std::unordered_map<FileUrl, Slot> slots_;
    std::vector<FileUrl> recency_;  // least recently used first, each URL at most once
    std::unordered_map<FileUrl, std::int64_t> waiting_;
    std::optional<std::unordered_set<FileUrl>> kept_;  // none: every file may be kept

    const std::int64_t capacity_;
    const double sampleRate_;
    const Decoder decode_;
    const std::chrono::milliseconds retryAfter_;

    // Background workers, started on the first prefetch.
    static constexpr size_t maxWorkers = 2;
    std::mutex queueLock_;
    std::condition_variable queueCondition_;
    std::deque<FileUrl> queue_;
    std::vector<std::thread> workers_;
    size_t idleWorkers_ = 0;
    bool stopping_ = false;
};
