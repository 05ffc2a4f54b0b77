#pragma once

#include <stdexcept>
#include <string>

// Why a file that opened could not be decoded to samples. Each case carries the file's URL as
// the caller gave it; the message is the sentence shown on the track.
class AudioDecoderError : public std::runtime_error {
public:
    enum class Case {
        unsupportedFormat,  // no converter from the file's audio to the requested output
        conversionFailed,   // the converter rejected the audio; `text` says why
    };

    static AudioDecoderError unsupportedFormat(std::string url) {
        return AudioDecoderError(Case::unsupportedFormat, std::move(url), {}, "Unsupported audio format");
    }
    static AudioDecoderError conversionFailed(std::string url, std::string text) {
        if (text.empty()) text = "unknown";
        std::string message = "Could not decode: " + text;
        return AudioDecoderError(Case::conversionFailed, std::move(url), std::move(text), message);
    }

    Case failureCase;
    std::string url;
    std::string text;  // the converter's reason, for conversionFailed

private:
    AudioDecoderError(Case c, std::string u, std::string t, const std::string& message)
        : std::runtime_error(message), failureCase(c), url(std::move(u)), text(std::move(t)) {}
};
