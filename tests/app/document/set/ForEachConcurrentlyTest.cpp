/*
 * Runs twenty short jobs through forEachConcurrently at limits of 1, 3 and 12, checking that each
 * result arrives once, that no more jobs than the limit run together, and that a result is handed
 * over before a new job starts.
 */
#include "app/document/ForEachConcurrently.h"
#include "app/support/AppTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>

TEST(ForEachConcurrently, HandsEveryResultOverOnceWithAtMostTheLimitRunning) {
    for (const std::int64_t limit : {1, 3, 12}) {
        std::vector<int> items(20);
        for (int i = 0; i < 20; ++i) items[std::size_t(i)] = i;
        std::atomic<int> running = 0, most = 0, started = 0;
        int handed = 0;
        bool handing = false, overlapped = false, startedEarly = false;
        std::multiset<int> results;

        std::function<int(const int&)> operation = [&](const int& item) {
            ++started;
            most = std::max(most.load(), ++running);
            // Sleeps 2, 3 or 4 ms depending on the item, so jobs running together can finish out
            // of item order.
            std::this_thread::sleep_for(std::chrono::milliseconds(2 + item % 3));
            --running;
            return item * 10;
        };
        // With a limit of 3, at most 3 jobs may have started at the first result and 4 at the
        // second; one more sets startedEarly.
        std::function<QCoro::Task<>(const int&, int)> onResult = [&](const int& item, int result) -> QCoro::Task<> {
            overlapped = overlapped || handing;
            handing = true;
            // Nothing new starts before this result has been handed over.
            startedEarly = startedEarly || started > handed + limit;
            EXPECT_EQ(result, item * 10);
            results.insert(item);
            ++handed;
            handing = false;
            co_return;
        };
        bool done = false;
        // Kept in a variable because the coroutine reaches its captures through the lambda, which
        // must outlive its suspensions.
        auto run = [&]() -> QCoro::Task<> {
            auto all = forEachConcurrently(items, limit, operation, onResult);
            co_await all;
            done = true;
        };
        auto task = run();
        ASSERT_TRUE(AppTest::processUntil([&] { return done; }, 30)) << limit;
        EXPECT_EQ(results, std::multiset<int>(items.begin(), items.end())) << limit;
        EXPECT_LE(most, limit);
        EXPECT_FALSE(overlapped);
        EXPECT_FALSE(startedEarly) << limit;
    }
}
