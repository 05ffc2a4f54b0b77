/*
 * Gives callers the decoded audio of a file, decoding it only when no usable result is stored.
 * Each known file has one slot, which goes from Loading to Ready or Failed. `buffer` decodes on
 * the calling thread and `prefetch` queues the file for a worker; both routes end in `load`, which
 * stores the result, evicts and wakes the waiters. `lock_` guards the slots, the recency order,
 * the waiter counts and the kept set. `queueLock_` guards the work queue and may be taken while
 * `lock_` is held, never the other way round.
 */
#include "engine/SourceCache.h"

#include "analysis/AudioDecoder.h"
#include "platform/RealtimeScheduling.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

SourceCache::Decoder SourceCache::defaultDecoder() {
    return [](const FileUrl& url, double sampleRate) { return AudioDecoder::decodeStereo(url.text(), sampleRate); };
}

SourceCache::SourceCache(std::int64_t capacity, double sampleRate, Decoder decode, std::chrono::milliseconds retryAfter)
    : capacity_(capacity), sampleRate_(sampleRate), decode_(std::move(decode)), retryAfter_(retryAfter) {
    if (capacity <= 0 || !decode_) {
        std::fprintf(stderr, "SourceCache: capacity must be above 0 and a decoder given (%lld)\n",
                     static_cast<long long>(capacity));
        std::abort();
    }
}

SourceCache::~SourceCache() {
    {
        // Set under the mutex the workers wait with, so that none can check `stopping_`, miss the
        // change and then sleep through the notification.
        std::lock_guard guard(queueLock_);
        stopping_ = true;
        queue_.clear();
    }
    queueCondition_.notify_all();
    // Joined with the queue unlocked: a worker that ends its decode needs `queueLock_` again
    // before it can see `stopping_`.
    for (std::thread& worker : workers_) worker.join();
}

// A Ready or Loading slot gives false. With a `retryAfter_` of 1000 ms, a failure 999 ms old still
// answers with its stored error and one 1000 ms old is decoded again.
bool SourceCache::needsDecode(const FileUrl& url) const {
    const auto found = slots_.find(url);
    if (found == slots_.end()) return true;
    const Failed* failed = std::get_if<Failed>(&found->second);
    return failed && Clock::now() - failed->at >= retryAfter_;
}

void SourceCache::touch(const FileUrl& url) {
    std::erase(recency_, url);
    recency_.push_back(url);
}

// Call without `lock_` held and with the slot already set to Loading. What the decoder throws is
// stored as a Failed slot, so it cannot end a worker thread, and `buffer` can rethrow it to those
// who wait.
void SourceCache::load(const FileUrl& url) {
    Slot result;
    try {
        result = Ready{std::make_shared<const PCMBuffer>(decode_(url, sampleRate_))};
    } catch (...) {
        result = Failed{std::current_exception(), Clock::now()};
    }
    // Declared before the lock so that the files it drops are freed after unlocking: giving
    // tens of megabytes back to the system takes milliseconds, which a player thread asking
    // the cache meanwhile would otherwise wait out.
    std::vector<Slot> dropped;
    std::lock_guard guard(lock_);
    Slot& slot = slots_[url];
    const Loading* loading = std::get_if<Loading>(&slot);
    // An unwanted result is dropped only when nobody waits: a caller in `buffer` looks its slot up
    // again after waking and must find it there.
    if (loading && (loading->forgotten || leftOut(url)) && !waiting_.contains(url)) {
        dropped.push_back(std::move(result));
        slots_.erase(url);
        std::erase(recency_, url);
    } else {
        slot = std::move(result);
    }
    evictIfNeeded(dropped);
    // One condition serves the waiters of all files, so all are woken and each checks its own
    // slot.
    condition_.notify_all();
}

void SourceCache::forget() {
    std::vector<Slot> dropped;  // freed after unlocking, as in `load`
    std::lock_guard guard(lock_);
    forgetWhere([](const FileUrl&) { return true; }, dropped);
}

void SourceCache::keepOnly(std::unordered_set<FileUrl> files) {
    std::vector<Slot> dropped;  // freed after unlocking, as in `load`
    std::lock_guard guard(lock_);
    // The files kept before go with the parameter, once unlocked.
    if (!kept_) kept_.emplace();
    kept_->swap(files);
    forgetWhere([this](const FileUrl& url) { return leftOut(url); }, dropped);
}

// Unstarted prefetches leave the queue first, because their slots also read Loading and only the
// list of removed files tells them from a decode under way. Those slots can be erased at once, as
// no `load` will come for them.
void SourceCache::forgetWhere(const std::function<bool(const FileUrl&)>& drop, std::vector<Slot>& dropped) {
    std::vector<FileUrl> unstarted;
    {
        std::lock_guard queueGuard(queueLock_);
        // A prefetch not yet started goes unless somebody waits for it.
        std::erase_if(queue_, [&](const FileUrl& url) {
            if (waiting_.contains(url) || !drop(url)) return false;
            unstarted.push_back(url);
            return true;
        });
    }
    for (auto slot = slots_.begin(); slot != slots_.end();) {
        const FileUrl& url = slot->first;
        if (waiting_.contains(url) || !drop(url)) {
            ++slot;
            continue;
        }
        Loading* loading = std::get_if<Loading>(&slot->second);
        // Loading but not among the files just removed means that a worker or a caller has already
        // taken it.
        if (loading && std::find(unstarted.begin(), unstarted.end(), url) == unstarted.end()) {
            loading->forgotten = true;  // being decoded now: `load` drops it
            ++slot;
            continue;
        }
        // `url` refers to the key inside the map, so it must be used before the slot is erased
        // below.
        std::erase(recency_, url);
        dropped.push_back(std::move(slot->second));
        slot = slots_.erase(slot);
    }
}

std::int64_t SourceCache::decodedBytes() {
    std::lock_guard guard(lock_);
    std::int64_t bytes = 0;
    for (const auto& [url, slot] : slots_)
        if (const Ready* ready = std::get_if<Ready>(&slot))
            for (const std::vector<float>& channel : ready->buffer->channels)
                bytes += static_cast<std::int64_t>(channel.size() * sizeof(float));
    return bytes;
}

// Failed slots count towards the capacity too. With a capacity of 2 and the order A, B, C, where A
// is still loading, B goes and A stays. Only `load` calls this, so a run of prefetches can exceed
// the capacity until a decode ends.
void SourceCache::evictIfNeeded(std::vector<Slot>& dropped) {
    while (static_cast<std::int64_t>(recency_.size()) > capacity_) {
        const auto victim = std::find_if(recency_.begin(), recency_.end(), [&](const FileUrl& url) {
            const auto slot = slots_.find(url);
            const bool loading = slot != slots_.end() && std::holds_alternative<Loading>(slot->second);
            return !loading && !waiting_.contains(url);
        });
        // Everything over capacity is being decoded or waited for: a later load tries again.
        if (victim == recency_.end()) return;
        const auto slot = slots_.find(*victim);
        if (slot != slots_.end()) {
            dropped.push_back(std::move(slot->second));
            slots_.erase(slot);
        }
        recency_.erase(victim);
    }
}

std::shared_ptr<const PCMBuffer> SourceCache::buffer(const FileUrl& url) {
    std::unique_lock guard(lock_);
    ++waiting_[url];
    // Takes this caller out of `waiting_` on return and on a rethrown error alike. With two
    // callers on one file the count goes from 2 to 1 and nothing else happens; the last one
    // removes the entry.
    struct Leave {
        SourceCache& cache;
        const FileUrl& url;
        ~Leave() {
            const auto count = cache.waiting_.find(url);
            if (--count->second > 0) return;
            cache.waiting_.erase(count);
            // Decoded for this caller though no layout holds it: the caller has it, the cache
            // lets it go (which frees nothing while the caller holds it).
            const auto slot = cache.slots_.find(url);
            if (cache.leftOut(url) && slot != cache.slots_.end() && std::holds_alternative<Ready>(slot->second)) {
                cache.slots_.erase(slot);
                std::erase(cache.recency_, url);
            }
        }
    } leave{*this, url};  // runs with the lock held: declared after `guard`

    // The slot becomes Loading before the lock is released, so a second caller for the same file
    // waits below instead of decoding it again.
    if (needsDecode(url)) {
        slots_[url] = Loading{};
        touch(url);
        guard.unlock();
        load(url);
        guard.lock();
    }
    for (;;) {
        // The slot exists on every pass, since `load`, `forgetWhere` and `evictIfNeeded` leave
        // files with a waiter in place.
        const Slot& slot = slots_.at(url);
        if (const Ready* ready = std::get_if<Ready>(&slot)) {
            touch(url);
            return ready->buffer;
        }
        if (const Failed* failed = std::get_if<Failed>(&slot)) std::rethrow_exception(failed->error);
        condition_.wait(guard);
    }
}

std::shared_ptr<const PCMBuffer> SourceCache::ready(const FileUrl& url) {
    std::lock_guard guard(lock_);
    const auto slot = slots_.find(url);
    if (slot == slots_.end()) return nullptr;
    const Ready* ready = std::get_if<Ready>(&slot->second);
    return ready ? ready->buffer : nullptr;
}

std::exception_ptr SourceCache::failure(const FileUrl& url) {
    std::lock_guard guard(lock_);
    const auto slot = slots_.find(url);
    if (slot == slots_.end()) return nullptr;
    const Failed* failed = std::get_if<Failed>(&slot->second);
    return failed ? failed->error : nullptr;
}

void SourceCache::prefetch(const FileUrl& url) {
    std::lock_guard guard(lock_);
    if (leftOut(url)) return;
    const bool decode = needsDecode(url);
    // The slot is marked before the file is queued, so a repeated prefetch finds it Loading and
    // does not queue it twice.
    if (decode) slots_[url] = Loading{};
    // Asked for again while a forgotten decode runs: keep what it gives.
    else if (Loading* loading = std::get_if<Loading>(&slots_.at(url))) loading->forgotten = false;
    touch(url);
    if (decode) submit(url);
}

void SourceCache::submit(const FileUrl& url) {
    {
        std::lock_guard guard(queueLock_);
        queue_.push_back(url);
        // A worker is added only when none is idle and fewer than `maxWorkers` exist; otherwise
        // the file stays queued until a worker is free.
        if (idleWorkers_ == 0 && workers_.size() < maxWorkers) workers_.emplace_back([this] { work(); });
    }
    queueCondition_.notify_one();
}

// Each worker counts as idle only while it waits. It releases `queueLock_` for the decode, which
// lets others queue files meanwhile and keeps the lock order, as `load` takes `lock_`.
void SourceCache::work() {
    RealtimeScheduling::raiseCurrentThread(RealtimeScheduling::decodeNice);
    std::unique_lock guard(queueLock_);
    for (;;) {
        ++idleWorkers_;
        queueCondition_.wait(guard, [this] { return stopping_ || !queue_.empty(); });
        --idleWorkers_;
        if (stopping_) return;
        const FileUrl url = std::move(queue_.front());
        queue_.pop_front();
        guard.unlock();
        load(url);
        guard.lock();
    }
}
