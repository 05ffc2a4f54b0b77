#pragma once

#include "config/FileUrl.h"

#include <stdexcept>
#include <string>

// The error of a file whose tags cannot be read because the file cannot be opened for reading
// (missing, a folder or another non-regular file, no permission).
class TagReaderError : public std::runtime_error {
public:
    enum class Case { unreadable };

    static TagReaderError unreadable(const FileUrl& url) {
        return TagReaderError(Case::unreadable, url, "Could not open " + url.text() + " to read its tags");
    }

    Case failureCase;
    FileUrl url;  // the file that could not be opened

private:
    TagReaderError(Case c, FileUrl file, const std::string& message)
        : std::runtime_error(message), failureCase(c), url(std::move(file)) {}
};
