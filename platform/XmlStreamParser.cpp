#include "platform/XmlStreamParser.h"

#include "platform/Text.h"

#include <expat.h>

#include <algorithm>
#include <cstddef>
#include <exception>
#include <iterator>
#include <memory>

namespace {

struct Session {
    XML_Parser parser;
    XmlStreamParser::Handler& handler;
    std::exception_ptr failure;
    std::string name;
    XmlStreamParser::Attributes attributes;
    std::optional<std::string> unknownEncoding;  // declared, and not one the reader has
    bool started = false;                        // an element start reached the handler
};

// Runs one handler call; a throw stops the parser and is kept for `parse` to rethrow, so that
// no exception unwinds through the C library's frames.
template <typename Body>
void guarded(Session& session, Body&& body) {
    if (session.failure) return;
    try {
        body();
    } catch (...) {
        session.failure = std::current_exception();
        XML_StopParser(session.parser, XML_FALSE);
    }
}

void XMLCALL onStart(void* data, const XML_Char* name, const XML_Char** attributes) {
    auto& session = *static_cast<Session*>(data);
    session.started = true;
    guarded(session, [&] {
        session.name.assign(name);
        session.attributes.clear();
        for (const XML_Char** a = attributes; a[0] != nullptr && a[1] != nullptr; a += 2) {
            // A repeated attribute is a well-formedness error the reader already reports.
            session.attributes.emplace(a[0], a[1]);
        }
        session.handler.startElement(session.name, session.attributes);
    });
}

void XMLCALL onEnd(void* data, const XML_Char* name) {
    auto& session = *static_cast<Session*>(data);
    guarded(session, [&] {
        session.name.assign(name);
        session.handler.endElement(session.name);
    });
}

void XMLCALL onCharacters(void* data, const XML_Char* text, int length) {
    auto& session = *static_cast<Session*>(data);
    guarded(session, [&] { session.handler.characters(std::string_view(text, static_cast<std::size_t>(length))); });
}

// Any entity declaration, internal or external, ends the document: playlists have no use for
// them, and refusing them is what keeps nested expansions and outside files out.
void XMLCALL onEntityDeclaration(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                                 const XML_Char*, const XML_Char*, const XML_Char*) {
    XML_StopParser(static_cast<Session*>(data)->parser, XML_FALSE);
}

// Called at the declaration, before any element, for an encoding the reader has no table
// for: noted, and the parse ends there so the document can be converted and read again.
int XMLCALL onUnknownEncoding(void* data, const XML_Char* name, XML_Encoding*) {
    static_cast<Session*>(data)->unknownEncoding = name;
    return XML_STATUS_ERROR;
}

// The encoding a document's first four bytes give away when they are not ASCII-compatible
// and the reader has no table for them, so it cannot read as far as the declaration: the
// signatures that XML lists for UTF-32 (with or without its mark, in any byte order) and EBCDIC.
std::optional<std::string> signatureEncoding(std::string_view document) {
    if (document.size() < 4) return std::nullopt;
    const std::string_view first = document.substr(0, 4);
    static constexpr std::string_view utf32[] = {
        {"\0\0\xFE\xFF", 4}, {"\xFF\xFE\0\0", 4}, {"\0\0\xFF\xFE", 4}, {"\xFE\xFF\0\0", 4},
        {"\0\0\0<", 4},       {"<\0\0\0", 4},       {"\0\0<\0", 4},       {"\0<\0\0", 4},
    };
    if (std::find(std::begin(utf32), std::end(utf32), first) != std::end(utf32)) return "UTF-32";
    if (first == "\x4C\x6F\xA7\x94") return "EBCDIC";  // "<?xm"
    return std::nullopt;
}

// The encoding name an ASCII-compatible declaration gives, as written (the reader refuses a
// declaration whose name is not a plain name, so it never names it itself).
std::optional<std::string> declaredEncoding(std::string_view document) {
    if (document.starts_with("\xEF\xBB\xBF")) document.remove_prefix(3);
    if (!document.starts_with("<?xml")) return std::nullopt;
    constexpr std::size_t longestDeclaration = 512;
    std::string_view declaration = document.substr(0, std::min(longestDeclaration, document.size()));
    declaration = declaration.substr(0, declaration.find("?>"));
    std::size_t at = declaration.find("encoding");
    if (at == std::string_view::npos) return std::nullopt;
    at += std::string_view("encoding").size();
    const auto skipSpace = [&] {
        while (at < declaration.size() && std::string_view(" \t\r\n").find(declaration[at]) != std::string_view::npos) ++at;
    };
    skipSpace();
    if (at >= declaration.size() || declaration[at] != '=') return std::nullopt;
    ++at;
    skipSpace();
    if (at >= declaration.size() || (declaration[at] != '"' && declaration[at] != '\'')) return std::nullopt;
    const char quote = declaration[at++];
    const std::size_t close = declaration.find(quote, at);
    if (close == std::string_view::npos) return std::nullopt;
    return std::string(declaration.substr(at, close - at));
}

// For a document refused before its first element: the encoding it is in when that is why, as
// far as its first bytes or its declaration tell. A declared name that a converter knows was
// not the reason (the bytes may not match it, or something else is broken).
std::optional<std::string> refusedEncoding(std::string_view document) {
    if (std::optional<std::string> family = signatureEncoding(document)) return family;
    std::optional<std::string> declared = declaredEncoding(document);
    if (!declared || declared->empty() || Text::fromEncoding({}, *declared)) return std::nullopt;
    return declared;
}

struct ParserDeleter {
    void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};

// One pass over `document`; `encoding`, when given, is used whatever the document declares.
bool parseOnce(std::string_view document, const char* encoding, Session& session) {
    std::unique_ptr<XML_ParserStruct, ParserDeleter> parser(XML_ParserCreate(encoding));
    if (!parser) return false;
    session.parser = parser.get();
    XML_SetUserData(parser.get(), &session);
    XML_SetElementHandler(parser.get(), onStart, onEnd);
    XML_SetCharacterDataHandler(parser.get(), onCharacters);
    XML_SetEntityDeclHandler(parser.get(), onEntityDeclaration);
    XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);
    XML_SetUnknownEncodingHandler(parser.get(), onUnknownEncoding, &session);

    // The reader takes at most INT_MAX bytes per call; feed large documents in pieces.
    constexpr std::size_t chunk = std::size_t{1} << 20;
    bool wellFormed = true;
    std::size_t offset = 0;
    do {
        const std::size_t length = std::min(chunk, document.size() - offset);
        const bool last = offset + length == document.size();
        if (XML_Parse(parser.get(), document.data() + offset, static_cast<int>(length), last ? XML_TRUE : XML_FALSE) !=
            XML_STATUS_OK) {
            wellFormed = false;
            break;
        }
        offset += length;
    } while (offset < document.size());
    session.parser = nullptr;
    return wellFormed;
}

}  // namespace

XmlStreamParser::Outcome XmlStreamParser::parse(std::string_view document, Handler& handler) {
    Session session{nullptr, handler, nullptr, {}, {}, {}};
    Outcome outcome;
    outcome.wellFormed = parseOnce(document, nullptr, session);
    if (!session.failure && session.unknownEncoding) {
        // The converted text is UTF-8; its declaration still names the original encoding,
        // which the encoding given to the reader overrides.
        if (const std::optional<std::string> converted = Text::fromEncoding(document, *session.unknownEncoding))
            outcome.wellFormed = parseOnce(*converted, "UTF-8", session);
        else
            outcome.unknownEncoding = session.unknownEncoding;
    }
    if (session.failure) std::rethrow_exception(session.failure);
    outcome.started = session.started;
    if (!outcome.wellFormed && !outcome.started && !outcome.unknownEncoding) outcome.unknownEncoding = refusedEncoding(document);
    return outcome;
}
