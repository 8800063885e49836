#pragma once
// Event interface for producing XML: a producer calls the declaration, element,
// attribute, text and comment operations in document order and the concrete writer
// turns them into output (a TinyXML tree, indented text, or the XML event stream).

#include <string>

class TiXmlNode;
class oxNetReader;
class oxObjReference;

class oxXMLWriter {
public:
    virtual ~oxXMLWriter() = default;

    // Null arguments stand for the writer's defaults.
    virtual void writeDeclaration(const char* inVersion, const char* inEncoding, const char* inStandalone) = 0;
    virtual void endDocument() = 0;
    virtual void startElement(const char* inName) = 0;
    virtual void endElement() = 0;
    virtual void writeText(const char* inText, bool inAsCDATA) = 0;
    virtual void writeAttribute(const char* inName, const char* inValue) = 0;
    virtual void writeComment(const char* inText) = 0;
    virtual void writeDocument(const char* inValue) = 0;
    virtual void writeUnknown(const char* inText) = 0;

    // Replays a node and its subtree as events. False when the subtree nests deeper than
    // oxXMLUtil::kMaxNesting: the events of the deeper part are left out.
    bool writeNode(const TiXmlNode& inNode);
    bool writeNode(const TiXmlNode* inNode);  // null: nothing, true
    // Replays every child of the node, the node itself not.
    bool writeChildren(const TiXmlNode& inNode);
    bool writeChildren(const TiXmlNode* inNode);  // null: nothing, true

    // <name>text</name>; an empty text writes nothing.
    void writeTextElement(const char* inName, const std::string& inText);
    // <name>{#type-#id}</name> for a reference to a known object type (1 to 42) with an id.
    void writeRefElement(const char* inName, const oxObjReference& inRef);

    // Reads an XML event stream up to and including its end tag and calls this writer's
    // operations. Reader errors (std::out_of_range) pass; a stream nesting deeper than
    // oxXMLUtil::kMaxNesting throws oxException 2049.
    void replay(oxNetReader& ioReader);

private:
    bool writeNodeAt(const TiXmlNode& inNode, int inDepth);
    bool writeChildrenAt(const TiXmlNode& inNode, int inDepth);
};
