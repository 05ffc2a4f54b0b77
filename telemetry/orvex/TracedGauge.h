#pragma once

#include "orvex/Gauge.h"
#include "orvex/OrvexTracer.h"

#include <memory>
#include <string>

namespace Orvex {

// A gauge that records into `inner`, then reports the recording to the tracer.
class TracedGauge final : public Gauge {
public:
    TracedGauge(std::shared_ptr<Gauge> inner, std::shared_ptr<OrvexTracer> tracer, std::string name, ValueMap dims,
                bool noop)
        : inner(std::move(inner)), tracer(std::move(tracer)), name(std::move(name)), dims(std::move(dims)), noop(noop) {}

    void set(double x) override {
        inner->set(x);
        tracer->measure({"gauge", name, dims, "set", x, {}, noop});
    }

    const std::shared_ptr<Gauge> inner;
    const std::shared_ptr<OrvexTracer> tracer;
    const std::string name;
    const ValueMap dims;
    const bool noop;
};

}  // namespace Orvex
