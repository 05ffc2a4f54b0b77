#pragma once

#include "engine/SeqLockRecord.h"

#include <utility>

// Two values published together by one writer thread and read by any number of threads, never
// seen half-written (see SeqLockRecord).
template <typename First, typename Second>
class SeqLockPair {
public:
    SeqLockPair(First first, Second second) : record_(Pair{first, second}) {}

    // The one writer thread only.
    void store(First first, Second second) { record_.store(Pair{first, second}); }

    // Any thread.
    std::pair<First, Second> load() const {
        const Pair pair = record_.load();
        return {pair.first, pair.second};
    }

private:
    struct Pair {
        First first{};
        Second second{};
    };
    SeqLockRecord<Pair> record_;
};
