#include "app/document/MainThreadPoster.h"
#include "app/support/AppTestSupport.h"
#include "config/MainThread.h"

#include <gtest/gtest.h>

#include <thread>

// The test main installs the poster, as the application does.
TEST(MainThreadPoster, JobsFromOtherThreadsRunOnTheMainThreadInOrder) {
    const auto mainThread = std::this_thread::get_id();
    std::vector<int> ran;
    bool allOnMain = true;
    std::thread([&] {
        for (int i = 0; i < 3; ++i)
            MainThread::post([&, i] {
                allOnMain = allOnMain && std::this_thread::get_id() == mainThread;
                ran.push_back(i);
            });
    }).join();
    EXPECT_TRUE(ran.empty()) << "a posted job never runs inside post";
    // Queued on the event loop, not in the built-in queue.
    EXPECT_EQ(MainThread::runPending(), 0u);
    ASSERT_TRUE(AppTest::processUntil([&] { return ran.size() == 3; }));
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
    EXPECT_TRUE(allOnMain);
}
