#pragma once

#include <map>
#include <optional>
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

    // How a parse ended.
    struct Outcome {
        bool wellFormed = false;  // the whole document was read without error
        // Whether the handler saw an element start: a document that is not well formed broke
        // off partway when it did, and was refused at its start when it did not.
        bool started = false;
        // The encoding the document is in when the reader cannot take it in: the name its
        // declaration gives when no converter knows that name, or "UTF-32" or "EBCDIC" for a
        // document whose first bytes say it is in one of those, whose declaration the reader
        // cannot even read. The handler then has seen nothing.
        std::optional<std::string> unknownEncoding;

        bool operator==(const Outcome&) const = default;
    };

    // Parses `document` in the encoding it declares (UTF-8 by default; UTF-16 after its mark;
    // any other name through `Text::fromEncoding`, so a Windows-1252 document reads as a
    // Windows-1252 text playlist does), calling `handler` for each event. On the first error
    // it stops, after the handler has seen every event before the error. An exception thrown
    // by the handler stops the parse and is passed on to the caller.
    static Outcome parse(std::string_view document, Handler& handler);
};
