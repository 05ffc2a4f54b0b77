/*
 * Both recording calls forward to the wrapped counter before building a trace entry from the
 * stored name, dimensions and noop flag, so an exception from the wrapped counter leaves nothing
 * traced.
 */
#pragma once

#include "orvex/Counter.h"
#include "orvex/OrvexTracer.h"

#include <memory>
#include <string>

namespace Orvex {

// A counter that records into `inner`, then reports the recording to the tracer.
class TracedCounter final : public Counter {
public:
    TracedCounter(std::shared_ptr<Counter> inner, std::shared_ptr<OrvexTracer> tracer, std::string name, ValueMap dims,
                  bool noop)
        : inner(std::move(inner)), tracer(std::move(tracer)), name(std::move(name)), dims(std::move(dims)), noop(noop) {}

    void inc() override {
        inner->inc();
        // An increment is traced with the amount 1, so it differs from add(1) only in its
        // operation text.
        tracer->measure({"counter", name, dims, "inc", 1, {}, noop});
    }
    void add(double x) override {
        inner->add(x);
        tracer->measure({"counter", name, dims, "add", x, {}, noop});
    }

    const std::shared_ptr<Counter> inner;
    const std::shared_ptr<OrvexTracer> tracer;
    const std::string name;
    const ValueMap dims;
    const bool noop;
};

}  // namespace Orvex
