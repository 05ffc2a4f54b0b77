#pragma once

#include "orvex/Distinct.h"

namespace Orvex {

// A distinct count that records nothing.
class NoopDistinct final : public Distinct {
public:
    void add(std::string_view) override {}
};

}  // namespace Orvex
