/*
 * The observation reaches the wrapped histogram first and the tracer second, so one that throws
 * there is not traced.
 */
#pragma once

#include "orvex/Histogram.h"
#include "orvex/OrvexTracer.h"

#include <memory>
#include <string>

namespace Orvex {

// A histogram that records into `inner`, then reports the observation and its attributes.
class TracedHistogram final : public Histogram {
public:
    TracedHistogram(std::shared_ptr<Histogram> inner, std::shared_ptr<OrvexTracer> tracer, std::string name,
                    ValueMap dims, bool noop)
        : inner(std::move(inner)), tracer(std::move(tracer)), name(std::move(name)), dims(std::move(dims)), noop(noop) {}

    using Histogram::observe;
    // Declaring this override would hide any other observe overloads of the base class; the
    // using-declaration above keeps them callable on this type.
    void observe(double x, const ValueMap& attrs) override {
        inner->observe(x, attrs);
        // The attributes of this one observation travel separately from dims, which are fixed at
        // construction.
        tracer->measure({"histogram", name, dims, "observe", x, attrs, noop});
    }

    const std::shared_ptr<Histogram> inner;
    const std::shared_ptr<OrvexTracer> tracer;
    const std::string name;
    const ValueMap dims;
    const bool noop;
};

}  // namespace Orvex
