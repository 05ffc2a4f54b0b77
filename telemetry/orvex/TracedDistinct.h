#pragma once

#include "orvex/Distinct.h"
#include "orvex/OrvexTracer.h"

#include <memory>
#include <string>

namespace Orvex {

// A distinct count that records into `inner`, then reports an "add" of 1: the value itself is
// never traced.
class TracedDistinct final : public Distinct {
public:
    TracedDistinct(std::shared_ptr<Distinct> inner, std::shared_ptr<OrvexTracer> tracer, std::string name,
                   ValueMap dims, bool noop)
        : inner(std::move(inner)), tracer(std::move(tracer)), name(std::move(name)), dims(std::move(dims)), noop(noop) {}

    void add(std::string_view value) override {
        inner->add(value);
        tracer->measure({"distinct", name, dims, "add", 1, {}, noop});
    }

    const std::shared_ptr<Distinct> inner;
    const std::shared_ptr<OrvexTracer> tracer;
    const std::string name;
    const ValueMap dims;
    const bool noop;
};

}  // namespace Orvex
