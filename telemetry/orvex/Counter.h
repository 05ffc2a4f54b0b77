#pragma once

namespace Orvex {

// What recording code holds for a counter. Implementations: the series itself, no-op,
// locked, traced and retained handles.
class Counter {
public:
    virtual ~Counter() = default;
    virtual void inc() = 0;           // add 1
    virtual void add(double x) = 0;   // add x (may be negative); non-finite amounts are ignored
};

}  // namespace Orvex
