/*
 * Reads a playlist file into a list of track locations without repeats, plus a note of what went
 * wrong if anything did. read() loads the bytes and picks a route by extension: tagged binary
 * records for crates, a streaming parser for the XML kinds, and decoded lines for the rest. Text
 * entries end up in file(), which turns one entry into a location, sharing one volume lookup per
 * list. Most helpers pass string views into the loaded text, so that text must stay alive and
 * unchanged until the entries are built. Damage does not discard what was read: entries and a
 * failure can be returned together.
 */
#include "tags/PlaylistReader.h"

#include "platform/Files.h"
#include "platform/Folders.h"
#include "platform/PercentEncoding.h"
#include "platform/Text.h"
#include "platform/Volumes.h"
#include "platform/XmlStreamParser.h"
#include "tags/XMLPlaylist.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <unordered_set>

namespace fs = std::filesystem;

namespace {

// ---- UTF-8 code points at either end of a text ----

struct CodePoint {
    char32_t value;
    std::size_t length;  // bytes
};

// The code point starting at `i`; an ill-formed byte counts as one unit of its own, so
// scanning always advances.
CodePoint codePointAt(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    // The high bits of the lead byte give the length: 110 for two bytes, 1110 for three, 11110 for
    // four. Zero marks a byte that cannot start a code point, such as a stray continuation byte.
    std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + length > text.size()) return {0xFFFD, 1};
    // The shift leaves just the payload bits of the lead byte. For C3 A9 the mask is 0x1F, giving
    // 3, and the loop then makes 3 << 6 | 0x29 = 0xE9.
    char32_t value = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return {0xFFFD, 1};
        value = value << 6 | (byte(i + k) & 0x3F);
    }
    return {value, length};
}

// The start of the code point that ends just before `end`.
std::size_t previousCodePointStart(std::string_view text, std::size_t end) {
    // Steps back over at most three continuation bytes, then decodes forward to check that the
    // code point really ends at `end`. If it does not, the last byte is taken alone, matching how
    // codePointAt counts ill-formed bytes. `end` must be above zero.
    std::size_t start = end - 1;
    while (start > 0 && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    if (start + codePointAt(text, start).length != end) return end - 1;
    return start;
}

// Horizontal white space (tab and the Unicode space separators), the byte-order mark and the
// double quote: what surrounds entries in hand-edited or exported playlists.
bool isEntryPadding(char32_t c) {
    switch (c) {
    case U'\t': case U' ': case U'"': case 0x00A0: case 0x1680: case 0x202F: case 0x205F: case 0x3000: case 0xFEFF:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

// Works from both ends by whole code points, since the padding includes characters of two and
// three bytes. A line of nothing but padding gives an empty view; padding inside the entry stays.
std::string_view trimmedEntry(std::string_view line) {
    std::size_t start = 0;
    while (start < line.size()) {
        const CodePoint c = codePointAt(line, start);
        if (!isEntryPadding(c.value)) break;
        start += c.length;
    }
    std::size_t end = line.size();
    while (end > start) {
        const std::size_t previous = previousCodePointStart(line, end);
        if (!isEntryPadding(codePointAt(line, previous).value)) break;
        end = previous;
    }
    return line.substr(start, end - start);
}

// The lines of `text`, split at every newline character (LF, VT, FF, CR, CR LF, NEL, LINE
// SEPARATOR, PARAGRAPH SEPARATOR), empty lines dropped.
std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> result;
    std::size_t start = 0;
    // Adds the line that ends at `end` and moves `start` past the separator. CR LF needs no case
    // of its own: the LF closes an empty line, which is dropped.
    auto cut = [&](std::size_t end, std::size_t separatorLength) {
        if (end > start) result.push_back(text.substr(start, end - start));
        start = end + separatorLength;
    };
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        std::size_t separator = 0;
        if (c >= 0x0A && c <= 0x0D) {
            separator = 1;
        } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85) {
            separator = 2;
        } else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
            separator = 3;
        }
        if (separator > 0) {
            cut(i, separator);
            i += separator;
        } else {
            ++i;
        }
    }
    // The last line may have no separator after it.
    cut(text.size(), 0);
    return result;
}

// A numbered playlist entry, "File<digits>=value" or "file<digits>=value".
struct NumberedEntry {
    std::string_view number;  // the digits, as written
    std::string_view value;
};

std::optional<NumberedEntry> numberedEntry(std::string_view line) {
    // Six characters is the shortest possible entry, "File1=", whose value is empty.
    if (line.size() < 6 || (line[0] != 'F' && line[0] != 'f') || line.substr(1, 3) != "ile") return std::nullopt;
    std::size_t i = 4;
    while (i < line.size() && Text::isAsciiDigit(line[i])) ++i;
    // At least one digit is needed, directly followed by the equals sign; "File=x" and "File1 =x"
    // are not numbered entries.
    if (i == 4 || i >= line.size() || line[i] != '=') return std::nullopt;
    return NumberedEntry{line.substr(4, i - 4), line.substr(i + 1)};
}

// Whether the entry number `a` is below `b`, by value however many digits they have.
bool numberBefore(std::string_view a, std::string_view b) {
    // Without leading zeros, the longer number is the larger one, and numbers of equal length
    // compare correctly as text. So "007" becomes "7" and sorts before "10", and no number is too
    // long to compare.
    const auto significant = [](std::string_view digits) {
        const std::size_t first = digits.find_first_not_of('0');
        return first == std::string_view::npos ? std::string_view() : digits.substr(first);
    };
    a = significant(a);
    b = significant(b);
    return a.size() != b.size() ? a.size() < b.size() : a < b;
}

// Whether `text`'s first line is the section header that opens a PLS file.
bool opensAsPls(const std::vector<std::string_view>& textLines) {
    return !textLines.empty() && Text::equalsIgnoringAsciiCase(trimmedEntry(textLines.front()), "[playlist]");
}

// Lines that are not numbered entries, such as titles and lengths, are ignored. The entries follow
// their numbers and not their place in the file; the stable sort keeps file order where a number
// occurs twice.
std::vector<FileUrl> plsEntries(const std::vector<std::string_view>& textLines, const std::optional<FileUrl>& base) {
    std::vector<NumberedEntry> numbered;
    for (std::string_view line : textLines)
        if (const std::optional<NumberedEntry> entry = numberedEntry(trimmedEntry(line))) numbered.push_back(*entry);
    std::stable_sort(numbered.begin(), numbered.end(),
                     [](const NumberedEntry& a, const NumberedEntry& b) { return numberBefore(a.number, b.number); });
    Volumes::Lookup volumes;
    std::vector<FileUrl> entries;
    for (const NumberedEntry& entry : numbered)
        if (auto url = PlaylistReader::file(entry.value, base, volumes)) entries.push_back(std::move(*url));
    return PlaylistReader::unique(entries);
}

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The path of a "file:" URL with its escapes decoded; nothing when it is not a well-formed
// URL with an absolute path.
std::optional<std::string> fileUrlPath(std::string_view url) {
    std::string_view rest = url.substr(5);  // after "file:"
    if (rest.starts_with("//")) {
        const std::size_t slash = rest.find('/', 2);
        if (slash == std::string_view::npos) return std::nullopt;
        rest = rest.substr(slash);  // the host, if any, is dropped
    }
    // Query and fragment are cut before decoding, so an escaped "%3F" or "%23" remains part of the
    // file name.
    rest = rest.substr(0, rest.find_first_of("?#"));
    if (rest.empty() || rest.front() != '/') return std::nullopt;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(rest[i]);
        if (c < 0x20 || c == 0x7F) return std::nullopt;
        // Each percent sign needs two hex digits after it; one malformed escape rejects the whole
        // URL.
        if (c == '%' && (i + 2 >= rest.size() || !isHexDigit(rest[i + 1]) || !isHexDigit(rest[i + 2]))) return std::nullopt;
    }
    std::string path = PercentEncoding::decode(rest);
    // The check on raw control characters above does not see "%00", which becomes a zero byte only
    // through decoding.
    if (path.find('\0') != std::string::npos) return std::nullopt;
    return path;
}

// The home folder of `user`, or the current user's for an empty name.
std::optional<std::string> homeFolder(const std::string& user) {
    if (user.empty()) return Folders::home().string();
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system names no size, so a default is used. The size is only a
    // hint: the loop below doubles the buffer while the call reports it too small, and stops once
    // it has reached 1 MiB.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    while (getpwnam_r(user.c_str(), &entry, buffer.data(), buffer.size(), &found) == ERANGE && buffer.size() < (1u << 20)) {
        buffer.resize(buffer.size() * 2);
    }
    if (found == nullptr || found->pw_dir == nullptr) return std::nullopt;
    // The copy is needed because `pw_dir` points into the local buffer.
    return std::string(found->pw_dir);
}

// "~", "~/rest", "~user" and "~user/rest" with the home folder put in.
std::optional<std::string> expandedTilde(std::string_view entry) {
    const std::size_t slash = entry.find('/');
    // The name lies between the tilde and the first slash: in "~dj/Music" the slash is at 3, so
    // two characters from 1 give "dj". For "~" and "~/Music" it is empty, which means the current
    // user.
    const std::string user(entry.substr(1, slash == std::string_view::npos ? std::string_view::npos : slash - 1));
    auto home = homeFolder(user);
    if (!home || home->empty() || home->front() != '/') return std::nullopt;
    while (home->size() > 1 && home->back() == '/') home->pop_back();
    if (slash == std::string_view::npos) return home;
    // A home of "/" is left out, since joining it would give "//Music" for "~/Music".
    if (*home == "/") return std::string(entry.substr(slash));
    return *home + std::string(entry.substr(slash));
}

// Checks for an even byte count and for surrogates in proper pairs: D83C DFB5 passes, while either
// half alone fails. An empty payload passes too, so the caller tests for that separately.
bool isValidUtf16BigEndian(std::string_view bytes) {
    if (bytes.size() % 2 != 0) return false;
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        const unsigned unit = static_cast<unsigned char>(bytes[i]) << 8 | static_cast<unsigned char>(bytes[i + 1]);
        if (unit >= 0xDC00 && unit <= 0xDFFF) return false;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (i + 3 >= bytes.size()) return false;
            const unsigned next = static_cast<unsigned char>(bytes[i + 2]) << 8 | static_cast<unsigned char>(bytes[i + 3]);
            if (next < 0xDC00 || next > 0xDFFF) return false;
            i += 2;
        }
    }
    return true;
}

// Puts exactly one slash between the parts, so "/Volumes/USB" and "/Music/a.mp3" give
// "/Volumes/USB/Music/a.mp3". Leading slashes of the second part do not make it absolute.
std::string joinedPath(std::string_view root, std::string_view relative) {
    std::string path(root);
    if (path.empty() || path.back() != '/') path += '/';
    while (!relative.empty() && relative.front() == '/') relative.remove_prefix(1);
    path += relative;
    return path;
}

// Nothing but spaces and line breaks: a file that names nothing rather than a broken one.
bool isBlank(std::string_view data) { return data.find_first_not_of(" \t\r\n") == std::string_view::npos; }

PlaylistReader::Reading xmlReading(std::string_view data, const FileUrl& folder) {
    using Failure = PlaylistReader::Reading::Failure;
    XMLPlaylist handler(folder);
    // A document that breaks off keeps what was read before the break.
    const XmlStreamParser::Outcome outcome = XmlStreamParser::parse(data, handler);
    PlaylistReader::Reading reading;
    reading.entries = handler.result();
    // The order of these tests sets which failure is reported. An unknown encoding comes first;
    // another format counts only when no entry was found; a broken document is damaged if parsing
    // had started and unreadable if it had not. Entries already read are returned in each case.
    if (outcome.unknownEncoding) {
        reading.failure = Failure::unknownEncoding;
        reading.encoding = *outcome.unknownEncoding;
    } else if (reading.entries.empty() && handler.ofOtherFormat()) {
        reading.failure = Failure::otherFormat;
    } else if (!outcome.wellFormed && !isBlank(data)) {
        reading.failure = outcome.started ? Failure::damaged : Failure::unreadable;
    }
    return reading;
}

// Has to recognize the same separators as lines(), because readableText uses it to tell whether
// the last line is complete.
bool endsWithLineBreak(std::string_view text) {
    if (text.empty()) return false;
    const unsigned char last = static_cast<unsigned char>(text.back());
    return (last >= 0x0A && last <= 0x0D) || text.ends_with("\xC2\x85") || text.ends_with("\xE2\x80\xA8") ||
           text.ends_with("\xE2\x80\xA9");
}

// A text playlist's bytes as text, up to where they stop being text: a zero byte (a copy made
// while the file was written is filled with zeros from where the writing had got to) or half a
// UTF-16 character at the end. The line the break falls in is cut, so it goes too.
struct PlaylistText {
    std::string text;
    bool damaged = false;
};

PlaylistText readableText(std::string_view bytes) {
    PlaylistText read;
    // An odd byte count is a sign of damage only in UTF-16, where each unit takes two bytes. The
    // odd byte is removed before decoding.
    const bool utf16 = bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF");
    if (utf16 && bytes.size() % 2 != 0) {
        bytes.remove_suffix(1);
        read.damaged = true;
    }
    read.text = PlaylistReader::playlistText(bytes);
    if (const std::size_t zero = read.text.find('\0'); zero != std::string::npos) {
        read.text.resize(zero);
        read.damaged = true;
    }
    if (read.damaged && !endsWithLineBreak(read.text)) {
        const std::vector<std::string_view> textLines = lines(read.text);
        // The view's distance from the start of the text is the offset where the cut line begins.
        // "a.mp3\nb.m" is shortened to "a.mp3\n", so the partial name is not taken for a track.
        read.text.resize(textLines.empty() ? 0 : std::size_t(textLines.back().data() - read.text.data()));
    }
    return read;
}

// The tag-length-payload records of `data` that fit, and in `end` where they stop.
std::vector<std::pair<std::string, std::string_view>> records(std::string_view data, std::size_t& end) {
    std::vector<std::pair<std::string, std::string_view>> found;
    std::size_t offset = 0;
    // Each record has an 8-byte header: four bytes of tag and a big-endian payload length. A
    // length of 16 at offset 0 puts the next record at 24. The payloads are views into `data`,
    // while the tags are copies.
    while (data.size() - offset >= 8) {
        const auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(data[offset + i])); };
        const std::size_t length = byte(4) << 24 | byte(5) << 16 | byte(6) << 8 | byte(7);
        // Compares with the bytes that remain instead of adding the length to the offset, so an
        // oversized length cannot run past the data. `end` then stays at the start of the
        // incomplete record, which is how crate() notices the damage.
        if (data.size() - offset - 8 < length) break;
        found.emplace_back(Text::decodeUtf8Lossy(data.substr(offset, 4)), data.substr(offset + 8, length));
        offset += 8 + length;
    }
    end = offset;
    return found;
}

}  // namespace

const std::set<std::string>& PlaylistReader::supportedExtensions() {
    // Kept in lower case, as isPlaylist() lowercases the extension before looking it up. The kinds
    // that read() does not name in a branch, "m3u" and "m3u8", are read as plain text.
    static const std::set<std::string> extensions{"m3u", "m3u8", "pls", "xspf", "xml", "nml", "crate", "vdjfolder"};
    return extensions;
}

bool PlaylistReader::isPlaylist(const FileUrl& url) {
    return supportedExtensions().contains(Text::lowercasedAscii(url.pathExtension()));
}

PlaylistReader::Reading PlaylistReader::read(const FileUrl& file) {
    Reading reading;
    std::string data;
    try {
        // Only regular files: a folder cannot be read and a device or pipe might never end.
        std::error_code error;
        if (!fs::is_regular_file(file.path(), error)) {
            reading.failure = Reading::Failure::unreadable;
            return reading;
        }
        data = Files::readAll(file.path());
    } catch (const std::exception&) {
        reading.failure = Reading::Failure::unreadable;
        return reading;
    }
    const FileUrl base = file.deletingLastPathComponent();
    const std::string kind = Text::lowercasedAscii(file.pathExtension());

    if (kind == "crate") {
        // Crate paths have no leading volume, so the volume holding the crate file is passed on as
        // the first place to look.
        std::optional<FileUrl> volume;
        if (const auto mount = Volumes::volumeOf(file.path())) volume = FileUrl::fromPath(mount->string(), true);
        reading = crate(data, volume);
    } else if (kind == "xspf" || kind == "xml" || kind == "nml" || kind == "vdjfolder") {
        reading = xmlReading(data, base);
    } else {
        const PlaylistText text = readableText(data);
        // A .pls file is read as numbered entries even without its section header; other text
        // files are treated that way only if the header is present.
        reading.entries = kind == "pls" ? plsTracks(text.text, base) : tracksInText(text.text, base);
        if (text.damaged) reading.failure = Reading::Failure::damaged;
    }
    // The XML and crate routes do not remove repeats themselves, so it is done here for all kinds.
    reading.entries = unique(reading.entries);
    return reading;
}

std::vector<FileUrl> PlaylistReader::tracks(const FileUrl& file) { return read(file).entries; }

// A byte-order mark decides first. Without one, the bytes are kept as they are if they decode as
// code points, and are otherwise taken as Windows-1252, which has one byte per character. UTF-16
// without a mark is not detected.
std::string PlaylistReader::playlistText(std::string_view bytes) {
    if (bytes.starts_with("\xEF\xBB\xBF")) return Text::decodeUtf8Lossy(bytes);
    // The byte-order mark comes out as U+FEFF, which lines are trimmed of.
    if (bytes.starts_with("\xFF\xFE")) return Text::fromUtf16(bytes, false);
    if (bytes.starts_with("\xFE\xFF")) return Text::fromUtf16(bytes, true);
    if (Text::codePoints(bytes)) return std::string(bytes);
    return Text::fromWindows1252(bytes);
}

std::vector<FileUrl> PlaylistReader::tracksInText(std::string_view text, const std::optional<FileUrl>& base) {
    const std::vector<std::string_view> textLines = lines(text);
    if (opensAsPls(textLines)) return plsEntries(textLines, base);
    Volumes::Lookup volumes;
    std::vector<FileUrl> entries;
    for (std::string_view line : textLines) {
        const std::string_view trimmed = trimmedEntry(line);
        const std::optional<NumberedEntry> numbered = numberedEntry(trimmed);
        // Numbered entries are accepted outside PLS files too, but here they keep the order of the
        // file. The value is what the tests below look at, so "File1=#x" is skipped as well.
        const std::string_view entry = numbered ? numbered->value : trimmed;
        // Empty, M3U directives and comments ("#EXTM3U", "#EXTINF:…"), and section headers
        // ("[playlist]").
        if (entry.empty() || entry.front() == '#' || entry.front() == '[') continue;
        if (auto url = file(entry, base, volumes)) entries.push_back(std::move(*url));
    }
    return unique(entries);
}

std::vector<FileUrl> PlaylistReader::plsTracks(std::string_view text, const std::optional<FileUrl>& base) {
    return plsEntries(lines(text), base);
}

std::vector<FileUrl> PlaylistReader::serato(std::string_view data, const std::optional<FileUrl>& volume) {
    return crate(data, volume).entries;
}

PlaylistReader::Reading PlaylistReader::crate(std::string_view data, const std::optional<FileUrl>& volume) {
    std::vector<std::string> roots;
    if (volume) {
        const std::string volumePath = volume->path();
        // On the startup volume both roots would be the same, so "/" is added just once.
        if (volumePath != "/") roots.push_back(volumePath);
    }
    roots.emplace_back("/");

    Reading reading;
    std::vector<FileUrl>& entries = reading.entries;
    std::size_t end = 0;
    for (const auto& [tag, payload] : records(data, end)) {
        if (tag != "otrk") continue;
        for (const auto& [innerTag, innerPayload] : fields(payload)) {
            if (innerTag != "ptrk") continue;
            // An ill-formed path is passed over without marking the crate as damaged; only the
            // outer record structure decides that.
            if (isValidUtf16BigEndian(innerPayload)) {
                const std::string relative = Text::fromUtf16(innerPayload, true);
                if (!relative.empty() && relative.find('\0') == std::string::npos) {
                    std::vector<std::string> candidates;
                    // For a crate on "/Volumes/USB", the path "Music/a.mp3" gives
                    // "/Volumes/USB/Music/a.mp3" and then "/Music/a.mp3".
                    for (const std::string& root : roots) candidates.push_back(joinedPath(root, relative));
                    if (auto url = existing(candidates)) entries.push_back(std::move(*url));
                }
            }
            break;  // only the first path record of a track counts
        }
    }
    // Bytes left over after the last whole record mean that the crate was cut off or is not made
    // of records.
    if (end != data.size()) reading.failure = Reading::Failure::damaged;
    return reading;
}

std::optional<FileUrl> PlaylistReader::file(std::string_view entry, const std::optional<FileUrl>& base) {
    Volumes::Lookup volumes;
    return file(entry, base, volumes);
}

// The forms are tried from most to least specific: file URL, absolute path, home folder, then a
// path relative to `base`. Files are not checked for existence here. Nothing is returned for an
// entry that is empty, holds a zero byte or cannot be placed.
std::optional<FileUrl> PlaylistReader::file(std::string_view entry, const std::optional<FileUrl>& base,
                                            Volumes::Lookup& volumes) {
    if (entry.empty() || entry.find('\0') != std::string_view::npos) return std::nullopt;
    // Absolute paths go through the volume lookup, which may give back another path. A trailing
    // slash marks a folder, except for the root itself.
    const auto absolute = [&](const std::string& path) {
        const std::string here = volumes.located(path);
        return FileUrl::fromPath(here, here.size() > 1 && here.back() == '/');
    };
    if (entry.starts_with("file:")) {
        const auto path = fileUrlPath(entry);
        if (!path) return std::nullopt;
        return absolute(*path);
    }
    if (entry.starts_with("/")) return absolute(std::string(entry));
    if (entry.starts_with("~")) {
        const auto path = expandedTilde(entry);
        if (!path) return std::nullopt;
        return FileUrl::fromPath(*path, path->size() > 1 && path->back() == '/');
    }
    // File URLs have been handled above, so "://" here means another scheme, such as a web stream,
    // which is not a file.
    if (!base || entry.find("://") != std::string_view::npos) return std::nullopt;
    std::string relative(entry);
    // Relative entries may use backslashes: "..\Music\a.mp3" becomes "../Music/a.mp3". Entries
    // starting with "/" have returned by now and keep theirs, since a backslash is a legal
    // character in a file name here.
    std::replace(relative.begin(), relative.end(), '\\', '/');
    return FileUrl::fromPath(joinedPath(base->path(), relative), relative.back() == '/').standardized();
}

std::optional<FileUrl> PlaylistReader::existing(const std::vector<std::string>& candidates) {
    if (candidates.empty()) return std::nullopt;
    for (const std::string& candidate : candidates) {
        std::error_code error;
        if (fs::exists(candidate, error)) return FileUrl::fromPath(candidate);
    }
    // When none exists, the first candidate still stands for the track, so a missing file stays in
    // the list under its preferred root.
    return FileUrl::fromPath(candidates.front());
}

// Applies the same record layout to the payload of an outer record. Where the records stop is not
// reported, so a cut inner record is dropped without notice.
std::vector<std::pair<std::string, std::string_view>> PlaylistReader::fields(std::string_view data) {
    std::size_t end = 0;
    return records(data, end);
}

std::vector<FileUrl> PlaylistReader::unique(const std::vector<FileUrl>& urls) {
    std::vector<FileUrl> result;
    std::unordered_set<std::string> seen;
    for (const FileUrl& url : urls) {
        // Two spellings of one path count as the same track. The first keeps its place and its own
        // spelling, as only the key is standardized.
        if (seen.insert(url.standardizedPath()).second) result.push_back(url);
    }
    return result;
}
