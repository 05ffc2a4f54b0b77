#include "config/MainThread.h"

#include "fixtures/ChildProcess.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

TEST(MainThread, WithoutAPosterJobsWaitForRunPendingInOrder) {
    std::vector<int> ran;
    std::thread([&] {
        for (int i = 0; i < 3; ++i) MainThread::post([&ran, i] {
            ran.push_back(i);
            if (i == 2) MainThread::post([&ran] { ran.push_back(3); });  // queued by a job: runs in the same call
        });
    }).join();
    EXPECT_TRUE(ran.empty());
    EXPECT_EQ(MainThread::runPending(), 4u);
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(MainThread::runPending(), 0u);
}

// The program takes its poster away before its event loop's owner goes: from then on no
// thread may still be inside the old one.
TEST(MainThread, ReplacingThePosterWaitsForACallInProgress) {
    std::atomic<bool> entered{false};
    std::atomic<bool> finished{false};
    MainThread::setPoster([&](MainThread::Job) {
        entered = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        finished = true;
    });
    std::thread poster([] { MainThread::post([] {}); });
    while (!entered) std::this_thread::yield();
    MainThread::setPoster({});
    EXPECT_TRUE(finished) << "the poster was replaced while a thread was still inside it";
    poster.join();

    // Back on the built-in queue.
    bool ran = false;
    MainThread::post([&] { ran = true; });
    EXPECT_EQ(MainThread::runPending(), 1u);
    EXPECT_TRUE(ran);
}

// Threads of objects that live for the whole run post until the process is gone: the exit's
// teardown of statics must not pull the executor out from under them. Each child posts from
// a thread while its main thread exits, and must end with status 0 rather than a crash or a
// hang (a torn-down lock). The children are forked from a fresh run of this program, where no
// other thread can hold a lock at the fork.
TEST(MainThread, PostingWhileTheProcessExitsDoesNotCrash) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto postingThread = [] {
        // A poster that owns something, as the application's does (a weak pointer to it).
        MainThread::setPoster([posted = std::make_shared<std::atomic<long>>(0)](MainThread::Job) { ++*posted; });
        std::thread([] {
            for (;;) MainThread::post([] {});
        }).detach();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    EXPECT_EXIT(std::_Exit(Fixtures::childrenNotExitingCleanly(20, postingThread, 10)), ::testing::ExitedWithCode(0), "");
}
