#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

// Decoding of property lists that other applications hand over (drag and drop payloads):
// binary ("bplist00") and XML property lists.
namespace PropertyList {

// The integers of a property list whose root is an array holding only integers, in order.
// Nothing when the bytes are not a property list, the root is not an array, or an element
// is not an integer. Never throws.
std::optional<std::vector<std::int64_t>> integerArray(std::string_view data);

}  // namespace PropertyList
