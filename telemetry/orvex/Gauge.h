#pragma once

namespace Orvex {

// What recording code holds for a gauge.
class Gauge {
public:
    virtual ~Gauge() = default;
    virtual void set(double x) = 0;  // the current level; non-finite values are ignored
};

}  // namespace Orvex
