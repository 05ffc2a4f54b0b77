#pragma once

#include <string_view>

namespace Orvex {

// What recording code holds for a distinct count; the values themselves are never stored or
// sent, only a salted sketch of them.
class Distinct {
public:
    virtual ~Distinct() = default;
    virtual void add(std::string_view value) = 0;
};

}  // namespace Orvex
