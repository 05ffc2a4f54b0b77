#pragma once

#include "config/JsonCoding.h"

#include <stdexcept>
#include <string>

// Why an engine request or an audio output failed. The engine's playback operations throw
// it; a `failed` outcome or an output failure carries it to the application, which shows
// `errorDescription()` (translated there, the English sentence being the key).
//
// JSON: {"outputUnavailable":{}}, {"unknownPlayer":{}}, {"noMainPlayer":{}},
// {"failed":{"_0":text}} or {"outOfStep":{}}.
class EngineFailure : public std::runtime_error {
public:
    enum class Case {
        outputUnavailable,  // a set player's audio output is not available
        unknownPlayer,      // a player request named neither the main nor the monitor player
        noMainPlayer,       // a request that needs the main player came while there is none
        failed,             // any other failure, described by its own text
        outOfStep,          // a change was made from a layout or show the engine does not hold
    };

    // outputUnavailable; the value a decoder fills in.
    EngineFailure() : EngineFailure(Case::outputUnavailable) {}
    explicit EngineFailure(Case c, std::string text = {});
    static EngineFailure failed(std::string text) { return EngineFailure(Case::failed, std::move(text)); }

    Case failureCase() const { return case_; }
    // The carried text of `failed`; empty for the other cases.
    const std::string& text() const { return text_; }

    // The user-facing sentence: "The output is not available right now.", "The player is
    // gone.", "There is no main player to follow.", the carried text unchanged, or "The
    // engine holds another version of the set." (which the application answers by sending
    // the whole set; the user never sees it).
    std::string errorDescription() const { return what(); }

    friend bool operator==(const EngineFailure& a, const EngineFailure& b) {
        return a.case_ == b.case_ && a.text_ == b.text_;
    }

private:
    Case case_;
    std::string text_;
};

void to_json(Json& json, const EngineFailure& failure);
void from_json(const Json& json, EngineFailure& failure);
