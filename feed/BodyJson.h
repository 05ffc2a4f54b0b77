#pragma once

#include "config/JsonCoding.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

// The rules shared by every message body on the local sockets and by every record nested in
// one (set layouts, shows, MIDI routes). Records are read with `JsonCoding::required` and
// `JsonCoding::optional`, which already read numbers strictly; this namespace adds what
// plain member access lacks: reading an enumeration object that must name exactly one of
// its cases while ignoring every other member, reading text-valued enumerations, and
// writing 32-bit floats in their shortest form. Every failure is a `JsonCoding::Failure`.
namespace BodyJson {

// The description of the failure for an enumeration object that names none of its cases or
// more than one.
inline constexpr std::string_view invalidNumberOfKeys = "Invalid number of keys found, expected one.";

struct CaseMember {
    std::size_t index;    // position of the case in `caseNames`
    const Json& payload;  // the case's object
};

// The one member of object `value` whose name is among `caseNames`; nullopt when none is or
// more than one is. Throws `wrongType` when `value` is not an object.
std::optional<CaseMember> soleCase(const Json& value, std::span<const std::string_view> caseNames);

// The one case named by the enumeration object `value`. Members whose names are not among
// `caseNames` are ignored. Throws `wrongType` when `value` is not an object, when not
// exactly one case is named (description `invalidNumberOfKeys`) or when the case's value is
// not an object (a case without payload still needs its {}).
CaseMember readCase(const Json& value, std::span<const std::string_view> caseNames);

// The JSON number for a 32-bit float: the double nearest to the float's shortest decimal
// form, so that 0.8f is written 0.8 and reads back as the same float.
Json wireFloat(float value);
Json wireFloats(const std::vector<float>& values);

}  // namespace BodyJson
