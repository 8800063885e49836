#pragma once
// XML writer that builds a TinyXML tree below a given node.

#include "util/oxXMLWriter.h"

class TiXmlNode;
class oxNetReader;

class oxXMLTinyWriter : public oxXMLWriter {
public:
    // The node (a document or an element) under which the next node is appended.
    // Ending that node moves to its parent (null for a document), unless
    // inStopAtStart is set: then ending it leaves the writer without a current node.
    explicit oxXMLTinyWriter(TiXmlNode* inNode, bool inStopAtStart = false)
        : itsCurrent(inNode), itsStart(inNode), itsStopAtStart(inStopAtStart) {}
    ~oxXMLTinyWriter() override = default;

    void writeDeclaration(const char* inVersion, const char* inEncoding, const char* inStandalone) override;
    void endDocument() override {}
    void startElement(const char* inName) override;
    void endElement() override;
    void writeText(const char* inText, bool inAsCDATA) override;
    void writeAttribute(const char* inName, const char* inValue) override;
    void writeComment(const char* inText) override;
    void writeDocument(const char* inValue) override;
    void writeUnknown(const char* inText) override;

    // Appends the nodes of an XML event stream under ioNode. Events past the end of
    // ioNode itself are read and discarded.
    static void readNetXML(oxNetReader& ioReader, TiXmlNode* ioNode);

    TiXmlNode* current() const { return itsCurrent; }

private:
    TiXmlNode* itsCurrent;  // null: every event is ignored
    TiXmlNode* itsStart;
    bool itsStopAtStart;
};
