#include "platform/Digest.h"

#include "fixtures/ChildProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

TEST(Digest, Sha256InLowerCaseHex) {
    struct Case { std::string input; const char* hex; };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string("a\0b", 3), "59b271ae1bbcb1d31d41929817f4b16fb439eb4f31520b5ad1d5ce98920a7138"},  // not cut at the NUL
    };
    for (const Case& c : cases) EXPECT_EQ(Digest::sha256Hex(c.input), c.hex);
}

// Background analyses hash file names until the moment the program exits; exit handlers must
// not pull the library out from under them. Each child hashes on a thread while its main
// thread exits, and must end with status 0 rather than a crash. The children are forked from a
// fresh run of this program, where no other thread can hold a lock at the fork.
TEST(Digest, HashingWhileTheProcessExitsDoesNotCrash) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto hashingThread = [] {
        std::thread([] {
            for (;;) Digest::sha256Hex("file:///home/dj/Music/track.flac");
        }).detach();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    EXPECT_EXIT(std::_Exit(Fixtures::childrenNotExitingCleanly(20, hashingThread, 10)), ::testing::ExitedWithCode(0), "");
}
