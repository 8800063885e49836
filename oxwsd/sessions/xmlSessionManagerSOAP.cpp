// SOAP envelopes, faults and plain errors, the resolution of SOAP multi-references and
// the removal of namespace prefixes.

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "debug/oxAssert.h"
#include "messages/oxErrorCodes.h"
#include "messages/oxErrorMessage.h"
#include "messages/oxException.h"
#include "requests/xmlSOAPReferences.h"
#include "requests/xmlTreeGrowth.h"
#include "sessions/xmlSessionManager.h"
#include "util/oxLatin1.h"
#include "util/oxStopCheck.h"
#include "util/oxXMLShape.h"
#include "util/oxXMLTinyWriter.h"
#include "util/oxXMLUtil.h"

namespace {

// The next element after inElement and its subtree in document order, up to inRoot.
TiXmlElement* nextAfter(TiXmlElement* inElement, const TiXmlNode* inRoot, int& ioDepth) {
    for (TiXmlNode* theNode = inElement; theNode && theNode != inRoot; theNode = theNode->Parent(), --ioDepth) {
        if (TiXmlElement* theSibling = theNode->NextSiblingElement()) return theSibling;
    }
    return nullptr;
}

// The next element after inElement in document order: its first child element, else the
// next sibling element of it or of its nearest ancestor that has one, up to inRoot.
// ioDepth follows the element's depth below inRoot.
TiXmlElement* nextElement(TiXmlElement* inElement, const TiXmlNode* inRoot, int& ioDepth) {
    if (TiXmlElement* theChild = inElement->FirstChildElement()) {
        ++ioDepth;
        return theChild;
    }
    return nextAfter(inElement, inRoot, ioDepth);
}

[[noreturn]] void refuseMultiRefs() {
    throw oxException(oxErr_xmlParserBase + TiXmlBase::TIXML_ERROR, xmlTreeGrowth::Bounded::kLimitText);
}

using References = xmlSOAPReferences;

[[noreturn]] void refuseReference(const char* inText, const TiXmlElement& inReference) {
    throw oxException(oxErr_invalidArgument, inText, 'n', oxLatin1::shown(inReference.ValueStr()), 'r',
                      oxLatin1::shown(inReference.Attribute(References::kReferenceName)));
}

// Whether an element holds a text or an element (comments and processing instructions go
// before the command is relayed).
bool holdsContent(const TiXmlElement& inElement) {
    for (const TiXmlNode* theChild = inElement.FirstChild(); theChild; theChild = theChild->NextSibling()) {
        if (theChild->ToElement() || theChild->ToText()) return true;
    }
    return false;
}

// A reference stands for its target's content and holds none of its own: a text or an
// element beside the copies would make another value than either. Blanks alone are the
// formatting of an empty accessor, which SOAP stacks pass over: they go.
void checkEmptyReference(TiXmlElement& ioReference) {
    for (TiXmlNode* theChild = ioReference.FirstChild(); theChild;) {
        TiXmlNode* const theNext = theChild->NextSibling();
        if (oxXMLUtil::isBlankText(*theChild)) ioReference.RemoveChild(theChild);
        theChild = theNext;
    }
    if (holdsContent(ioReference)) {
        throw oxException(oxErr_invalidArgument, xmlSessionManager::kReferenceWithContentText, 'n',
                          oxLatin1::shown(ioReference.ValueStr()));
    }
}

// Where references lead. A reference stands for the content of the element whose id it
// names; when that element is a reference itself, for the content of the element at the
// end of that chain. Each link's end is found once, so that a chain costs its length once
// however many references lead through it.
class ReferenceEnds {
public:
    using Targets = std::map<std::string, TiXmlElement*>;
    explicit ReferenceEnds(const Targets& inTargets) : itsTargets(inTargets) {}

    // The element whose content the reference stands for. A reference that names no
    // element of the request (itself or at a link of its chain), and a chain that comes
    // back to itself, are refused with 293.
    const TiXmlElement& endOf(const TiXmlElement& inReference) {
        std::vector<const TiXmlElement*> theLinks;
        const TiXmlElement* theEnd = nullptr;
        for (const TiXmlElement* theFrom = &inReference; !theEnd;) {
            const char* const theId = References::namedId(*theFrom);
            const auto theTarget = theId ? itsTargets.find(theId) : itsTargets.end();
            if (theTarget == itsTargets.end()) refuseReference(xmlSessionManager::kUnresolvedReferenceText, *theFrom);
            const TiXmlElement* const theElement = theTarget->second;
            if (const auto theKnown = itsEnds.find(theElement); theKnown != itsEnds.end()) {
                // A link of this very chain has no end yet: the chain comes back to it.
                if (!theKnown->second) refuseReference(xmlSessionManager::kReferenceCycleText, *theFrom);
                theEnd = theKnown->second;
            } else if (!References::isReference(*theElement)) {
                theEnd = theElement;
            } else {
                itsEnds.emplace(theElement, nullptr);
                theLinks.push_back(theElement);
                theFrom = theElement;
            }
        }
        for (const TiXmlElement* theLink : theLinks) itsEnds[theLink] = theEnd;
        return *theEnd;
    }

private:
    const Targets& itsTargets;
    // The end of each link (a target that is a reference); null while it is followed.
    std::map<const TiXmlElement*, const TiXmlElement*> itsEnds;
};

void writeCodeElement(oxXMLTinyWriter& ioWriter, const char* inName, uint16_t inCode, bool inTyped) {
    ioWriter.startElement(inName);
    if (inTyped) ioWriter.writeAttribute("type", "int");
    ioWriter.writeText(std::to_string(inCode).c_str(), false);
    ioWriter.endElement();
}

}  // namespace

void xmlSessionManager::writeTextElement(oxXMLTinyWriter& ioWriter, const char* inName, const std::string& inText) {
    ioWriter.startElement(inName);
    ioWriter.writeText(inText.c_str(), false);
    ioWriter.endElement();
}

void xmlSessionManager::writeEnvelope(TiXmlNode* ioDocument, const std::string& inPrefix,
                                      const std::string& inNamespace, int inRequestForm) {
    oxXMLTinyWriter theWriter(ioDocument);
    theWriter.writeDeclaration("1.0", "utf-8", nullptr);
    theWriter.startElement((inPrefix + ":Envelope").c_str());
    if (inRequestForm == 0) {
        theWriter.writeAttribute(("xmlns:" + inPrefix).c_str(), inNamespace.c_str());
        theWriter.writeAttribute("xmlns:xsi", kSchemaInstanceNamespace);
        theWriter.writeAttribute("xmlns:xsd", kSchemaNamespace);
    }
    theWriter.startElement((inPrefix + ":Body").c_str());
}

void xmlSessionManager::writeFault(TiXmlNode* ioDocument, const oxErrorMessage& inError, const std::string& inPrefix,
                                   int inRequestForm, bool inServersFault) {
    TiXmlElement* theEnvelope = ioDocument ? ioDocument->FirstChildElement((inPrefix + ":Envelope").c_str()) : nullptr;
    TiXmlElement* theBody = theEnvelope ? theEnvelope->FirstChildElement((inPrefix + ":Body").c_str()) : nullptr;
    if (!theBody) return;

    oxXMLTinyWriter theWriter(theBody);
    if (inRequestForm == 0) {
        theWriter.startElement((inPrefix + ":Fault").c_str());
        writeTextElement(theWriter, "faultcode", inPrefix + (inServersFault ? ":Server" : ":Client"));
        writeTextElement(theWriter, "faultstring", inError.getText());
        theWriter.startElement("detail");
        theWriter.startElement("oxfaultdetails");
        writeTextElement(theWriter, "message", inError.getText());
        writeCodeElement(theWriter, "errorcode", inError.getErrorValue(), false);
        theWriter.endElement();
        theWriter.endElement();
        theWriter.endElement();
    } else {
        theWriter.startElement("error");
        writeCodeElement(theWriter, "code", inError.getErrorValue(), true);
        writeTextElement(theWriter, "message", inError.getText());
        theWriter.endElement();
    }
}

void xmlSessionManager::resolveMultiRefs(TiXmlNode* ioDocument, const TiXmlElement* inCommand, bool inSOAP12,
                                         uint64_t inBodyBytes, xmlTreeGrowth& ioGrowth) {
    if (!ioDocument) return;
    TiXmlElement* const theFirst = ioDocument->FirstChildElement();
    // The command, the elements that hold it and those it holds stay where they are: a
    // parameter that carries an id is still the command's parameter.
    const TiXmlElement* const theCommand = inCommand;
    std::set<const TiXmlNode*> theKept;
    for (const TiXmlNode* theNode = theCommand; theNode; theNode = theNode->Parent()) theKept.insert(theNode);

    // First walk: the elements that carry an id (the last of equal ids, for the removal of
    // those that no reference names), the ids that more than one element carries, the ids of
    // the command and the elements around it, and the references. A reference as the client
    // sent it holds nothing; one of the SOAP 1.2 encoding is not resolved.
    std::map<std::string, TiXmlElement*> theCache;
    std::set<std::string> theSharedIds;
    std::set<std::string> theKeptIds;
    std::vector<const TiXmlElement*> theReferences;
    References::Scope theScope;
    int theDepth = 1;
    for (TiXmlElement* elem = theFirst; elem; elem = nextElement(elem, ioDocument, theDepth)) {
        oxStopCheck::step();
        // XML 1.0's namespaces know no undeclared prefix: readers take one otherwise.
        if (!theScope.enter(*elem, theDepth)) References::refuseEmptyPrefix(*elem);
        const char* theId = nullptr;
        for (const TiXmlAttribute* theAttribute = elem->FirstAttribute(); theAttribute;
             theAttribute = theAttribute->Next()) {
            switch (References::roleOf(theAttribute->NameTStr(), theAttribute->ValueStr(), theScope)) {
                case References::Role::id:
                    theId = theAttribute->Value();
                    break;
                case References::Role::reference:
                    if (inSOAP12) refuseReference(References::kSOAP12HrefText, *elem);
                    checkEmptyReference(*elem);
                    theReferences.push_back(elem);
                    break;
                case References::Role::encodedReference:
                    References::refuseEncodedReference(*elem, theAttribute->ValueStr());
                default:
                    break;
            }
        }
        if (!theId) continue;
        OX_ASSERT(theCache.find(elem->Attribute("id")) == theCache.end());
        if (theCache.count(theId) != 0) theSharedIds.insert(theId);
        theCache[theId] = elem;
        if (theKept.count(elem) != 0) theKeptIds.insert(theId);
    }
    // A reference stands for a value: one that names the command, or an element that holds
    // it, would make the command a value of itself, or of another command that a reader
    // could take for it. One that names an id of two elements is read as either by one
    // SOAP stack or another (the first, the last).
    for (const TiXmlElement* theReference : theReferences) {
        const char* const theId = References::namedId(*theReference);
        if (!theId) continue;
        if (theKeptIds.count(theId) != 0) refuseReference(kCommandReferenceText, *theReference);
        if (theSharedIds.count(theId) != 0) refuseReference(kSharedIdReferenceText, *theReference);
    }
    // Every reference leads to an element of the request before anything is copied:
    // nothing is relayed that the daemon did not resolve.
    ReferenceEnds theEnds(theCache);
    for (const TiXmlElement* theReference : theReferences) theEnds.endOf(*theReference);
    if (theCache.empty()) return;

    // Second walk, over the tree as it came: the elements that leave. An element with an id
    // leaves with its subtree (an id inside it goes with it), but for the command, the
    // elements that hold it and those it holds, which stay: references to them get copies
    // of them all the same.
    std::set<const TiXmlNode*> theCached;
    for (const auto& theEntry : theCache) theCached.insert(theEntry.second);
    std::vector<TiXmlElement*> theRemovals;
    theDepth = 1;
    for (TiXmlElement* elem = theFirst; elem;) {
        oxStopCheck::step();
        if (elem == theCommand) {
            elem = nextAfter(elem, ioDocument, theDepth);
        } else if (elem->Attribute(References::kIdName) && theCached.count(elem) != 0 && theKept.count(elem) == 0) {
            theRemovals.push_back(elem);
            elem = nextAfter(elem, ioDocument, theDepth);
        } else {
            elem = nextElement(elem, ioDocument, theDepth);
        }
    }

    // Third walk: every reference receives copies of the children of the element at its
    // end. The walk goes on into the copies, so references inside them are resolved as
    // well; each copy is charged to the request before it is made, bounded in depth, and
    // the copies together in bytes by the body's size.
    uint64_t theCopiesLeft = kFreeCopyBytes + kCopyBytesPerByte * inBodyBytes;
    theDepth = 1;
    for (TiXmlElement* elem = theFirst; elem; elem = nextElement(elem, ioDocument, theDepth)) {
        oxStopCheck::step();
        if (!References::isReference(*elem)) continue;
        // Every reference came empty: one that holds something now is a copy of one resolved
        // before, which carries its target's content already.
        if (holdsContent(*elem)) continue;
        const TiXmlElement& theTarget = theEnds.endOf(*elem);
        // The children as they are now: the target may be this element or hold it.
        std::vector<const TiXmlNode*> theChildren;
        for (const TiXmlNode* theChild = theTarget.FirstChild(); theChild; theChild = theChild->NextSibling()) {
            theChildren.push_back(theChild);
        }
        for (const TiXmlNode* theChild : theChildren) {
            int theCopyDepth = 0;
            const uint64_t theBytes = oxXMLShape::copyBytes(theChild, theCopyDepth);
            if (theDepth + theCopyDepth > oxXMLUtil::kMaxNesting || theBytes > theCopiesLeft) refuseMultiRefs();
            theCopiesLeft -= theBytes;
            ioGrowth.grow(theBytes);
            elem->LinkEndChild(theChild->Clone());
        }
    }

    for (TiXmlElement* theElement : theRemovals) theElement->Parent()->RemoveChild(theElement);
}

void xmlSessionManager::stripPrefixes(TiXmlNode* ioNode) {
    for (TiXmlNode* theNode = ioNode; theNode;) {
        if (theNode->Type() == TiXmlNode::TINYXML_ELEMENT) {
            const char* theName = theNode->Value();
            if (const char* theColon = std::strrchr(theName, ':')) theNode->SetValue(std::string(theColon + 1));
        }
        if (TiXmlNode* theChild = theNode->FirstChild()) {
            theNode = theChild;
            continue;
        }
        while (theNode != ioNode && !theNode->NextSibling()) theNode = theNode->Parent();
        theNode = theNode != ioNode ? theNode->NextSibling() : nullptr;
    }
}
