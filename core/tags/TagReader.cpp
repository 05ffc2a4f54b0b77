#include "tags/TagReader.h"

#include "platform/Text.h"
#include "tags/ID3Parser.h"
#include "tags/TagReaderError.h"
#include "tags/TagText.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace TagReader {

namespace {

using Bytes = std::vector<std::uint8_t>;

// One open read-only handle on a regular file, closed when the reader goes away. Reads use
// pread, so a file that shrinks while it is read only yields fewer bytes.
class FileReader {
public:
    // The reader of the regular file at `path`, or nothing when it cannot be opened.
    static std::optional<FileReader> open(const std::string& path) {
        // O_NONBLOCK keeps a FIFO from blocking the open; such files are refused below.
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (fd < 0) return std::nullopt;
        struct stat info {};
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            ::close(fd);
            return std::nullopt;
        }
        return FileReader(fd);
    }

    FileReader(FileReader&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;
    FileReader& operator=(FileReader&&) = delete;
    ~FileReader() {
        if (fd_ >= 0) ::close(fd_);  // an error while closing a read-only handle changes nothing
    }

    // Up to `count` bytes at `offset`: fewer when the file ends first, none when nothing is
    // left there. Throws std::system_error when the platform's read fails.
    Bytes read(std::uint64_t offset, std::uint64_t count) const {
        struct stat info {};
        if (::fstat(fd_, &info) != 0) throw std::system_error(errno, std::generic_category(), "fstat");
        const auto size = static_cast<std::uint64_t>(info.st_size);
        if (offset >= size || count == 0) return {};
        // The file's real size bounds the buffer, whatever size a tag claims.
        Bytes bytes(static_cast<std::size_t>(std::min(count, size - offset)));
        std::size_t filled = 0;
        while (filled < bytes.size()) {
            const ssize_t got = ::pread(fd_, bytes.data() + filled, bytes.size() - filled,
                                        static_cast<off_t>(offset + filled));
            if (got < 0) {
                if (errno == EINTR) continue;
                throw std::system_error(errno, std::generic_category(), "pread");
            }
            if (got == 0) break;
            filled += static_cast<std::size_t>(got);
        }
        bytes.resize(filled);
        return bytes;
    }

private:
    explicit FileReader(int fd) : fd_(fd) {}
    int fd_;
};

std::string_view asText(const Bytes& bytes, std::size_t count) {
    return {reinterpret_cast<const char*>(bytes.data()), std::min(count, bytes.size())};
}

// The fields of the first VORBIS_COMMENT block of the metadata blocks that start at `at`.
TagFields readFLAC(const FileReader& reader, std::uint64_t at) {
    constexpr std::uint8_t vorbisComment = 4;
    for (;;) {
        const Bytes header = reader.read(at, 4);
        if (header.size() < 4) return {};
        const std::uint64_t length = std::uint64_t(header[1]) << 16 | std::uint64_t(header[2]) << 8 | header[3];
        if ((header[0] & 0x7F) == vorbisComment) return parseVorbisComments(reader.read(at + 4, length));
        if (header[0] & 0x80) return {};  // the last metadata block
        at += 4 + length;
    }
}

// The fields of the first tag chunk among the top-level chunks that start at `at`.
TagFields readChunks(const FileReader& reader, std::uint64_t at, bool bigEndian) {
    for (;;) {
        const Bytes header = reader.read(at, 8);
        if (header.size() < 8) return {};
        const std::uint64_t size = bigEndian
            ? ID3Parser::bigEndian32(header, 4)
            : std::uint64_t(header[4]) | std::uint64_t(header[5]) << 8 | std::uint64_t(header[6]) << 16 |
                  std::uint64_t(header[7]) << 24;
        const std::string_view id = asText(header, 4);
        if (id == "ID3 " || id == "id3 ") return ID3Parser::parse(reader.read(at + 8, size));
        at += 8 + size + (size % 2);  // odd-sized chunks are followed by a pad byte
    }
}

}  // namespace

TagFields parseVorbisComments(std::span<const std::uint8_t> body) {
    const auto le32 = [&](std::uint64_t at) -> std::optional<std::uint64_t> {
        if (at + 4 > body.size()) return std::nullopt;
        return std::uint64_t(body[at]) | std::uint64_t(body[at + 1]) << 8 | std::uint64_t(body[at + 2]) << 16 |
               std::uint64_t(body[at + 3]) << 24;
    };
    TagFields fields;
    const auto vendorLength = le32(0);
    if (!vendorLength) return fields;
    const auto count = le32(*vendorLength + 4);
    if (!count) return fields;
    std::uint64_t at = *vendorLength + 8;
    for (std::uint64_t i = 0; i < *count; ++i) {
        const auto length = le32(at);
        if (!length || at + 4 + *length > body.size()) break;
        const std::string text = Text::decodeUtf8Lossy(
            std::string_view(reinterpret_cast<const char*>(body.data() + at + 4), static_cast<std::size_t>(*length)));
        at += 4 + *length;
        const auto equals = text.find('=');
        if (equals == std::string::npos) continue;
        std::string name = Text::uppercased(std::string_view(text).substr(0, equals));
        if (fields.contains(name)) continue;
        fields.emplace(std::move(name), std::string(TagText::trimmed(std::string_view(text).substr(equals + 1))));
    }
    return fields;
}

TagFields readFields(const FileUrl& url) {
    const auto reader = FileReader::open(url.path());
    if (!reader) throw TagReaderError::unreadable(url);

    const Bytes head = reader->read(0, 12);
    if (head.size() < 4) return {};
    const std::string_view magic = asText(head, 4);
    const auto tagSize = ID3Parser::tagSize(reader->read(0, 10));

    if (!tagSize) {
        if (magic == "fLaC") return readFLAC(*reader, 4);
        if (magic == "FORM") return readChunks(*reader, 12, true);
        if (magic == "RIFF") return readChunks(*reader, 12, false);
        return {};
    }

    // A leading ID3v2 tag decides the file: only a FLAC stream right after it is looked at.
    TagFields fields = ID3Parser::parse(reader->read(0, *tagSize));
    const Bytes after = reader->read(*tagSize, 4);
    if (asText(after, 4) == "fLaC" && after.size() == 4) {
        for (auto& [name, value] : readFLAC(*reader, *tagSize + 4)) fields.emplace(name, value);
    }
    return fields;
}

}  // namespace TagReader
