#pragma once

#include "config/FileUrl.h"

#include <exception>
#include <string>

// A file of a set that could not be decoded when a player needed its audio (moved, deleted,
// unmounted or damaged since it was analysed), with the decoder's reason. The player holds
// its position rather than play silence for it; the engine tells the application, which
// treats the track as failed and sends a layout in which it takes no time.
struct UnreadableFile {
    FileUrl file;
    std::string reason;

    // `file` with the text of `error` (the decoder's) as its reason.
    static UnreadableFile of(FileUrl file, const std::exception_ptr& error) {
        std::string reason = "Unknown error";
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& failure) {
            reason = failure.what();
        } catch (...) {
        }
        return UnreadableFile{std::move(file), std::move(reason)};
    }

    bool operator==(const UnreadableFile&) const = default;
};
