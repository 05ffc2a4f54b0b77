#pragma once

#include <QFuture>
#include <QObject>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>
#include <coroutine>
#include <qcoro/qcorotask.h>

#include <algorithm>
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

// Which item starts next when a slot is free: given the indices of the items not started
// yet (in item order, never empty) and of those running, the one to start, or none to start
// nothing until a running one ends. Asked on the calling thread; when nothing runs, none
// counts as the first waiting item.
using NextItem = std::function<std::optional<std::size_t>(const std::vector<std::size_t>& waiting,
                                                           const std::vector<std::size_t>& running)>;
// Items that join a run under way: asked on the calling thread each time slots are filled,
// before `next` chooses; what it gives is added after the items there (the next indices) and
// runs like them.
template <typename Item>
using Joining = std::function<std::vector<Item>()>;
// Whether an item is still wanted: asked on the calling thread for the item chosen to start
// next; one no longer wanted is dropped there, never run and never handed to `onResult`.
template <typename Item>
using Wanted = std::function<bool(const Item&)>;

// Runs `operation` over `items` on `pool`, at most `limit` (≥ 1) at any moment, and hands
// every (item, result) to `onResult` on the calling (main) thread in completion order. New
// operations start (in item order, or as `next` chooses) only after the previous result has
// been handed over, and the `onResult` calls never overlap; an item `wanted` refuses when its
// turn comes is dropped instead. Returns once every result of what started has been handed
// over. Operations that started run to their end.
template <typename Item, typename Result>
QCoro::Task<> forEachConcurrently(std::vector<Item> items, std::int64_t limit, std::function<Result(const Item&)> operation,
                                  std::function<QCoro::Task<>(const Item&, Result)> onResult,
                                  QThreadPool* pool = &backgroundPool(), NextItem next = {}, Joining<Item> joining = {},
                                  Wanted<Item> wanted = {}) {
    assert(limit >= 1);
    auto arrivals = std::make_shared<ConcurrentDetail::Arrivals<Result>>();
    // Completions are delivered on this object's (the main) thread; it goes only after the
    // delivery that may have resumed this task has returned.
    QObject* receiver = new QObject;
    std::vector<std::size_t> waiting(items.size());
    for (std::size_t i = 0; i < waiting.size(); ++i) waiting[i] = i;
    std::vector<std::size_t> running;
    // Starts what may start now.
    auto startMore = [&] {
        if (joining)
            for (Item& joined : joining()) {
                waiting.push_back(items.size());
                items.push_back(std::move(joined));
            }
        while (!waiting.empty() && std::int64_t(running.size()) < limit) {
            std::optional<std::size_t> chosen = next ? next(waiting, running) : waiting.front();
            if (!chosen && running.empty()) chosen = waiting.front();
            const auto at = chosen ? std::find(waiting.begin(), waiting.end(), *chosen) : waiting.end();
            if (at == waiting.end()) return;
            const std::size_t index = *at;
            waiting.erase(at);
            if (wanted && !wanted(items[index])) continue;
            running.push_back(index);
            // The job posts its result to the receiver itself: Qt 6.4's QFuture::then(context, …)
            // may run its continuation on a promise that is already gone.
            pool->start([operation, item = items[index], arrivals, index, receiver] {
                auto result = std::make_shared<Result>(operation(item));
                QMetaObject::invokeMethod(
                    receiver, [arrivals, index, result] { arrivals->add(index, std::move(*result)); }, Qt::QueuedConnection);
            });
        }
    };
    startMore();
    while (!running.empty()) {
        co_await arrivals->next();
        auto [index, result] = std::move(arrivals->results.front());
        arrivals->results.pop_front();
        std::erase(running, index);
        auto handled = onResult(items[index], std::move(result));
        co_await handled;
        startMore();
    }
    receiver->deleteLater();
}

// Runs `function` on the background pool and awaits its value or error.
template <typename T, typename F>
QCoro::Task<Attempt<T>> inBackground(F function) {
    QFuture<Attempt<T>> job = QtConcurrent::run(&backgroundPool(), [function] { return Attempt<T>::of(function); });
    co_return co_await job;
}
