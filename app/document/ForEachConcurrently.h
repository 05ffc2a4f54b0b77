#pragma once

#include <QFuture>
#include <QObject>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>
#include <coroutine>
#include <qcoro/qcorotask.h>

#include <cassert>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// The pool the application's background work runs on: tag reads, analyses, folder scans. Its
// jobs mostly wait for work the core runs on threads of its own, so it is sized for the
// concurrency the documents allow (one pass runs up to `maxConcurrentTracks` at once, and
// several passes may overlap), not for the cores.
QThreadPool& backgroundPool();

// The value of a background call or the error it threw: pool jobs hand exceptions back as
// values, so every error type reaches the main thread unchanged.
template <typename T>
struct Attempt {
    std::optional<T> value;
    std::exception_ptr failure;

    template <typename F>
    static Attempt of(F&& function) {
        try {
            return Attempt{std::optional<T>(function()), nullptr};
        } catch (...) {
            return Attempt{std::nullopt, std::current_exception()};
        }
    }
};

namespace ConcurrentDetail {

// The results that reached the main thread and the task waiting for the next one. Each
// completion resumes the waiting task directly: a queued signal could wake a waiter that
// has already moved on.
template <typename Result>
struct Arrivals {
    std::deque<std::pair<std::size_t, Result>> results;
    std::coroutine_handle<> waiting;

    struct Next {
        Arrivals* arrivals;
        bool await_ready() const noexcept { return !arrivals->results.empty(); }
        void await_suspend(std::coroutine_handle<> handle) noexcept { arrivals->waiting = handle; }
        void await_resume() const noexcept {}
    };
    Next next() { return Next{this}; }

    void add(std::size_t index, Result result) {
        results.emplace_back(index, std::move(result));
        if (auto handle = std::exchange(waiting, {})) handle.resume();
    }
};

}  // namespace ConcurrentDetail

// Runs `operation` over `items` on `pool`, at most `limit` (≥ 1) at any moment, and hands
// every (item, result) to `onResult` on the calling (main) thread in completion order. A
// new operation starts in item order only after the previous result has been handed over, and
// the `onResult` calls never overlap. Returns once every result has been handed over. No
// cancellation of its own: operations run to their end.
template <typename Item, typename Result>
QCoro::Task<> forEachConcurrently(std::vector<Item> items, std::int64_t limit, std::function<Result(const Item&)> operation,
                                  std::function<QCoro::Task<>(const Item&, Result)> onResult,
                                  QThreadPool* pool = &backgroundPool()) {
    assert(limit >= 1);
    auto arrivals = std::make_shared<ConcurrentDetail::Arrivals<Result>>();
    // Completions are delivered on this object's (the main) thread; it goes only after the
    // delivery that may have resumed this task has returned.
    QObject* receiver = new QObject;
    std::size_t next = 0;
    std::int64_t running = 0;
    auto startNext = [&] {
        const std::size_t index = next++;
        QFuture<Result> job = QtConcurrent::run(pool, [operation, item = items[index]] { return operation(item); });
        job.then(receiver, [arrivals, index](Result result) { arrivals->add(index, std::move(result)); });
        ++running;
    };
    while (next < items.size() && running < limit) startNext();
    while (running > 0) {
        co_await arrivals->next();
        auto [index, result] = std::move(arrivals->results.front());
        arrivals->results.pop_front();
        --running;
        auto handled = onResult(items[index], std::move(result));
        co_await handled;
        if (next < items.size()) startNext();
    }
    receiver->deleteLater();
}

// Runs `function` on the background pool and awaits its value or error.
template <typename T, typename F>
QCoro::Task<Attempt<T>> inBackground(F function) {
    QFuture<Attempt<T>> job = QtConcurrent::run(&backgroundPool(), [function] { return Attempt<T>::of(function); });
    co_return co_await job;
}
