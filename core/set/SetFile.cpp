/*
 * Turns a set file into JSON text and back, with the version test as the last step of reading.
 */
#include "set/SetFile.h"

SetFile::Failure::Failure(Case c, std::int64_t version)
    : std::runtime_error("The set file has the unsupported version " + std::to_string(version) + "."),
      failureCase(c),
      version(version) {}

std::string SetFile::encoded() const {
    return JsonCoding::write(Json(*this), {.pretty = true, .sortedKeys = true});
}

SetFile SetFile::decode(std::string_view data) {
    SetFile file = JsonCoding::parse(data).get<SetFile>();
    // Tested after the conversion, so malformed content is reported as a decoding failure even
    // when the version differs too.
    if (file.version != currentVersion) throw Failure(Failure::Case::unsupportedVersion, file.version);
    return file;
}

void to_json(Json& json, const SetFile& file) {
    json = Json::object();
    json["version"] = file.version;
    JsonCoding::putOptional(json, "bpm", file.bpm);
    json["entries"] = file.entries;
    JsonCoding::putOptional(json, "folder", file.folder);
}

void from_json(const Json& json, SetFile& file) {
    if (!json.is_object()) JsonCoding::throwWrongType("", "a set file is not a JSON object");
    // Fields are assigned straight into `file`, so a throw further down leaves it partly filled;
    // `decode` passes a local that is lost with the exception.
    file.version = JsonCoding::required<std::int64_t>(json, "version");
    file.bpm = JsonCoding::optional<double>(json, "bpm");
    file.entries = JsonCoding::required<std::vector<SetEntry>>(json, "entries");
    file.folder = JsonCoding::optional<SetFolder>(json, "folder");
}
