#pragma once
// XML writer that puts each event onto a net writer as the XML event stream:
// a tag byte (0 end, 1 document, 2 declaration, 3 comment, 4 start element,
// 5 end element, 6 attribute, 7 text, 8 unknown) and its NUL-ended texts.

#include "util/oxXMLWriter.h"

class TiXmlNode;
class oxNetWriter;

class oxXMLNetWriter : public oxXMLWriter {
public:
    explicit oxXMLNetWriter(oxNetWriter& ioWriter) : itsWriter(ioWriter) {}
    // Writes the end tag when endDocument has not; a refused write is swallowed here.
    ~oxXMLNetWriter() override;

    void writeDeclaration(const char* inVersion, const char* inEncoding, const char* inStandalone) override;
    // Writes the end tag once; every later event is ignored.
    void endDocument() override;
    void startElement(const char* inName) override;
    void endElement() override;
    void writeText(const char* inText, bool inAsCDATA) override;
    void writeAttribute(const char* inName, const char* inValue) override;
    void writeComment(const char* inText) override;
    void writeDocument(const char* inValue) override;
    void writeUnknown(const char* inText) override;

    // Writes every child of the node as events and then the end tag.
    static oxNetWriter& writeNetXML(oxNetWriter& ioWriter, const TiXmlNode* inNode);

    bool isEnded() const { return itsEnded; }

private:
    void putTag(unsigned char inTag);
    void putText(const char* inText);

    oxNetWriter& itsWriter;
    bool itsEnded = false;
};
