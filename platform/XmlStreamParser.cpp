#include "platform/XmlStreamParser.h"

#include "platform/Text.h"

#include <expat.h>

#include <algorithm>
#include <cstddef>
#include <exception>
#include <memory>

namespace {

struct Session {
    XML_Parser parser;
    XmlStreamParser::Handler& handler;
    std::exception_ptr failure;
    std::string name;
    XmlStreamParser::Attributes attributes;
    std::optional<std::string> unknownEncoding;  // declared, and not one the reader has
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
    return outcome;
}
