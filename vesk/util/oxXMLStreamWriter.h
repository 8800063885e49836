#pragma once
// XML writer that writes indented XML text onto a std::ostream (not owned).

#include <cstdint>
#include <deque>
#include <ostream>
#include <string>

#include "util/oxXMLWriter.h"

class oxXMLStreamWriter : public oxXMLWriter {
public:
    explicit oxXMLStreamWriter(std::ostream* inStream) : itsStream(inStream) {}
    // Ends every element still open.
    ~oxXMLStreamWriter() override;

    void writeDeclaration(const char* inVersion, const char* inEncoding, const char* inStandalone) override;
    void endDocument() override;
    void startElement(const char* inName) override;
    void endElement() override;
    void writeText(const char* inText, bool inAsCDATA) override;
    void writeAttribute(const char*, const char*) override {}
    void writeComment(const char* inText) override;
    void writeDocument(const char*) override {}
    void writeUnknown(const char*) override {}

    virtual void close();
    virtual bool isGood() const { return true; }

protected:
    // Writes the end tags of all open elements, innermost first.
    void endAllElements();

    std::ostream* itsStream;
    std::deque<std::string> itsElements;  // open elements, innermost last
    std::int32_t itsDepth = -1;           // -1 before the first start tag
    bool itsLastWasEnd = false;

private:
    void writeEndTag();
    void writeIndent(std::int32_t inDepth);
};
