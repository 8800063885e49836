/*
 * Turns a TinyXML tree, or a tagged event stream from an oxNetReader, into calls on the writer's
 * virtual operations. writeNode and writeChildren walk the tree depth-first and count the depth as
 * they go. A node at kMaxNesting or deeper emits nothing and makes the result false, but its
 * siblings are still written. replay reads one-byte tags, each followed by its operands, until it
 * reads a zero tag. The two element helpers write nothing for an empty text or an unset reference.
 */
#include "util/oxXMLWriter.h"

#include <string>

#include <tinyxml.h>

#include "datastruct/oxObjReference.h"
#include "netobjects/oxNetReader.h"
#include "util/oxXMLUtil.h"

bool oxXMLWriter::writeNode(const TiXmlNode& inNode) { return writeNodeAt(inNode, 0); }

bool oxXMLWriter::writeNode(const TiXmlNode* inNode) { return inNode ? writeNodeAt(*inNode, 0) : true; }

bool oxXMLWriter::writeChildren(const TiXmlNode& inNode) { return writeChildrenAt(inNode, 0); }

bool oxXMLWriter::writeChildren(const TiXmlNode* inNode) { return inNode ? writeChildrenAt(*inNode, 0) : true; }

bool oxXMLWriter::writeChildrenAt(const TiXmlNode& inNode, int inDepth) {
    bool theComplete = true;
    for (const TiXmlNode* theChild = inNode.FirstChild(); theChild; theChild = theChild->NextSibling())
        theComplete = writeNodeAt(*theChild, inDepth) && theComplete;
    return theComplete;
}

bool oxXMLWriter::writeNodeAt(const TiXmlNode& inNode, int inDepth) {
    // Depth starts at 0 for the node given to writeNode. With kMaxNesting at 3, for example, nodes
    // at depths 0 to 2 are written and any child of a depth-2 node is dropped.
    if (inDepth >= oxXMLUtil::kMaxNesting) return false;
    const TiXmlElement* theElement = nullptr;
    switch (inNode.Type()) {
        case TiXmlNode::TINYXML_DOCUMENT:
            writeDocument(inNode.Value());
            break;
        case TiXmlNode::TINYXML_ELEMENT:
            theElement = inNode.ToElement();
            startElement(theElement->Value());
            for (const TiXmlAttribute* theAttr = theElement->FirstAttribute(); theAttr; theAttr = theAttr->Next())
                writeAttribute(theAttr->Name(), theAttr->Value());
            break;
        case TiXmlNode::TINYXML_COMMENT:
            writeComment(inNode.Value());
            break;
        case TiXmlNode::TINYXML_TEXT:
            writeText(inNode.Value(), inNode.ToText()->CDATA());
            break;
        case TiXmlNode::TINYXML_DECLARATION: {
            const TiXmlDeclaration* theDeclaration = inNode.ToDeclaration();
            writeDeclaration(theDeclaration->Version(), theDeclaration->Encoding(), theDeclaration->Standalone());
            break;
        }
        default:
            writeUnknown(inNode.Value());
            break;
    }
    // Children are replayed for every node kind, so a document's children follow its writeDocument
    // event.
    const bool theComplete = writeChildrenAt(inNode, inDepth + 1);
    // Only an element opened anything above, so only an element is closed here, after all its
    // children.
    if (theElement) endElement();
    return theComplete;
}

void oxXMLWriter::writeTextElement(const char* inName, const std::string& inText) {
    if (inText.empty()) return;
    startElement(inName);
    writeText(inText.c_str(), false);
    endElement();
}

void oxXMLWriter::writeRefElement(const char* inName, const oxObjReference& inRef) {
    // A type outside 1 to 42, or a null id, writes nothing at all.
    if (inRef.itsType < 1 || inRef.itsType > 42 || inRef.itsId == oxObjReference::kNullId) return;
    writeTextElement(inName, inRef.toString());
}

void oxXMLWriter::replay(oxNetReader& ioReader) {
    int theDepth = 0;
    for (;;) {
        unsigned char theTag = 0;
        ioReader.getData(&theTag, 1);
        switch (theTag) {
            // A zero tag is the loop's only normal exit; otherwise it stops only when the reader
            // or the nesting check throws.
            case 0:
                return;  // what follows belongs to the enclosing object
            case 1:
                writeDocument(ioReader.getConstString());
                break;
            case 2: {
                const char* theVersion = ioReader.getConstString();
                const char* theEncoding = ioReader.getConstString();
                const char* theStandalone = ioReader.getConstString();
                writeDeclaration(theVersion, theEncoding, theStandalone);
                break;
            }
            case 3:
                writeComment(ioReader.getConstString());
                break;
            case 4: {
                const char* theName = ioReader.getConstString();
                // theDepth counts the open elements, and the check comes before startElement, so
                // an element past the limit never reaches the writer.
                if (++theDepth > oxXMLUtil::kMaxNesting) oxXMLUtil::throwNestingTooDeep();
                startElement(theName);
                break;
            }
            case 5:
                // An end tag with no open element is still passed on; only the counter is kept
                // from going below zero.
                if (theDepth > 0) --theDepth;
                endElement();
                break;
            case 6: {
                const char* theName = ioReader.getConstString();
                const char* theValue = ioReader.getConstString();
                writeAttribute(theName, theValue);
                break;
            }
            case 7: {
                // The CDATA flag is one byte read before the text, and any nonzero byte means
                // CDATA.
                unsigned char theCDATA = 0;
                ioReader.getData(&theCDATA, 1);
                writeText(ioReader.getConstString(), theCDATA != 0);
                break;
            }
            case 8:
                writeUnknown(ioReader.getConstString());
                break;
            default:
                break;  // unknown tags carry no operands and are skipped
        }
    }
}
