/*
 * Carries an engine failure to and from JSON and gives each case its sentence. The constructor
 * passes that sentence to the runtime_error base, where errorDescription() finds it through
 * what(). On the wire only the case name travels, plus the text for `failed`, so the reader
 * rebuilds the sentence from the case.
 */
#include "protocol/EngineFailure.h"

#include "feed/BodyJson.h"

#include <array>
#include <string_view>

namespace {

// Indexed by the enum value when writing and cast back to it when reading, so the order must match
// EngineFailure::Case: index 3 is `failed` in both.
constexpr std::array<std::string_view, 5> caseNames = {"outputUnavailable", "unknownPlayer", "noMainPlayer", "failed",
                                                      "outOfStep"};

std::string descriptionOf(EngineFailure::Case c, const std::string& text) {
    switch (c) {
    case EngineFailure::Case::outputUnavailable: return "The output is not available right now.";
    case EngineFailure::Case::unknownPlayer: return "The player is gone.";
    case EngineFailure::Case::noMainPlayer: return "There is no main player to follow.";
    case EngineFailure::Case::failed: return text;
    case EngineFailure::Case::outOfStep: return "The engine holds another version of the set.";
    }
    return text;
}

}  // namespace

// The base is initialised before the members, so descriptionOf reads `text` before it is moved
// from.
EngineFailure::EngineFailure(Case c, std::string text)
    : std::runtime_error(descriptionOf(c, text)), case_(c), text_(c == Case::failed ? std::move(text) : std::string()) {}

void to_json(Json& json, const EngineFailure& failure) {
    const auto name = caseNames[static_cast<std::size_t>(failure.failureCase())];
    if (failure.failureCase() == EngineFailure::Case::failed)
        json = JsonCoding::caseObject(name, JsonCoding::unlabeled({failure.text()}));
    else
        json = JsonCoding::caseObject(name);
}

void from_json(const Json& json, EngineFailure& failure) {
    const auto [index, payload] = BodyJson::readCase(json, caseNames);
    const auto c = static_cast<EngineFailure::Case>(index);
    failure = c == EngineFailure::Case::failed ? EngineFailure::failed(JsonCoding::required<std::string>(payload, "_0"))
                                               : EngineFailure(c);
}
