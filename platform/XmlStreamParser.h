#pragma once

#include <map>
#include <string>
#include <string_view>

// A streaming XML reader for documents that come from outside the program (playlists and DJ
// libraries). It walks the document once and reports element starts, character data and
// element ends to a handler, in document order, as UTF-8.
//
// Names are passed exactly as written: namespace processing is off, so "a:b" stays "a:b".
// The reader never loads anything from outside the document: external entities and external
// DTDs are not fetched, and a document that declares entities of its own is treated as broken
// at that point, which keeps entity-expansion bombs from growing in memory.
class XmlStreamParser {
public:
    // Attribute name to value, as written in the start tag.
    using Attributes = std::map<std::string, std::string, std::less<>>;

    // Receives the events of one document. Called on the thread that runs `parse`.
    class Handler {
    public:
        virtual ~Handler() = default;
        virtual void startElement(const std::string& name, const Attributes& attributes) = 0;
        // A piece of character data; one text node may arrive in several pieces.
        virtual void characters(std::string_view text) = 0;
        virtual void endElement(const std::string& name) = 0;
    };

    // Parses `document` (any encoding the document declares that the reader supports; UTF-8
    // by default), calling `handler` for each event. Returns true when the whole document was
    // well-formed; on the first error it stops and returns false, after the handler has seen
    // every event before the error. An exception thrown by the handler stops the parse and is
    // passed on to the caller.
    static bool parse(std::string_view document, Handler& handler);
};
