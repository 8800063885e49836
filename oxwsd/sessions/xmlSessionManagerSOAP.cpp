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
#include "util/oxParameterName.h"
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
                      oxLatin1::shown(References::referenceOf(inReference)));
}

// Whether an element holds a text or an element (comments and processing instructions go
// before the command is relayed).
bool holdsContent(const TiXmlElement& inElement) {
    for (const TiXmlNode* theChild = inElement.FirstChild(); theChild; theChild = theChild->NextSibling()) {
        if (theChild->ToElement() || theChild->ToText()) return true;
    }
    return false;
}

// Drops the element's children that are blank text.
void dropBlanks(TiXmlElement& ioElement) {
    for (TiXmlNode* theChild = ioElement.FirstChild(); theChild;) {
        TiXmlNode* const theNext = theChild->NextSibling();
        if (oxXMLUtil::isBlankText(*theChild)) ioElement.RemoveChild(theChild);
        theChild = theNext;
    }
}

// What an element of the request says of itself to SOAP's references: its id, its
// reference and its nil mark (of the schema instance, by the declarations in force, that
// marks it nil). Refused with 293: two ids or two references on one element, which readers
// may take either of; a reference of the SOAP 1.2 encoding; an "href" in SOAP 1.2; and a
// reference that holds a value of its own (content, or a nil mark of any value). Blanks
// alone in a reference are the formatting of an empty accessor, which SOAP stacks pass
// over: they go.
struct Marks {
    Marks(TiXmlElement& ioElement, const References::Scope& inScope, bool inSOAP12) {
        const TiXmlAttribute* theNilMark = nullptr;
        for (const TiXmlAttribute* theAttribute = ioElement.FirstAttribute(); theAttribute;
             theAttribute = theAttribute->Next()) {
            const std::string& theName = theAttribute->NameTStr();
            switch (References::roleOf(theName, theAttribute->ValueStr(), inScope)) {
                case References::Role::id:
                    take(id, *theAttribute, ioElement);
                    break;
                case References::Role::reference:
                    if (inSOAP12) refuseReference(References::kSOAP12HrefText, ioElement);
                    take(reference, *theAttribute, ioElement);
                    break;
                case References::Role::encodedReference:
                    References::refuseEncodedReference(ioElement, theAttribute->ValueStr());
                default:
                    if (References::isNilMark(theName, inScope)) theNilMark = theAttribute;
                    break;
            }
        }
        if (reference) dropBlanks(ioElement);
        if (reference && (theNilMark || holdsContent(ioElement))) {
            throw oxException(oxErr_invalidArgument, xmlSessionManager::kReferenceWithContentText, 'n',
                              oxLatin1::shown(ioElement.ValueStr()));
        }
        if (theNilMark && References::marksNil(theNilMark->ValueStr())) nil = theNilMark;
    }

    const TiXmlAttribute* id = nullptr;
    const TiXmlAttribute* reference = nullptr;
    const TiXmlAttribute* nil = nullptr;

private:
    static void take(const TiXmlAttribute*& ioMark, const TiXmlAttribute& inAttribute, const TiXmlElement& inElement) {
        if (ioMark) {
            throw oxException(oxErr_invalidArgument, xmlSessionManager::kTwoMarksText, 'n',
                              oxLatin1::shown(inElement.ValueStr()), 'r',
                              oxLatin1::shown(std::string(oxParameterName::localName(inAttribute.NameTStr()))));
        }
        ioMark = &inAttribute;
    }
};

// The prefix of a nil mark.
std::string prefixOf(const TiXmlAttribute& inNil) {
    const std::string& theName = inNil.NameTStr();
    return theName.substr(0, theName.find(':'));
}

// The reference declares the prefix of the nil mark it is to take for another namespace than
// the schema instance's: it cannot carry the mark as written. Refused with 293.
void checkNilPrefix(const TiXmlElement& inReference, const TiXmlElement& inTarget, const TiXmlAttribute& inNil) {
    const std::string* const theDeclared = inReference.Attribute("xmlns:" + prefixOf(inNil));
    if (theDeclared && *theDeclared != References::kSchemaInstance) {
        throw oxException(oxErr_invalidArgument, xmlSessionManager::kNilPrefixText, 'n',
                          oxLatin1::shown(inReference.ValueStr()), 'r', oxLatin1::shown(inTarget.ValueStr()));
    }
}

// The reference takes the nil mark of the target at its end, as the client wrote it, so
// that the central server reads the null that a nil written on the reference gives. Where
// the mark's prefix is not bound to the schema instance at the reference (inScope), the
// reference declares it (checkNilPrefix allowed it).
void carryNil(TiXmlElement& ioReference, const TiXmlAttribute& inNil, const References::Scope& inScope) {
    const std::string thePrefix = prefixOf(inNil);
    const std::string_view* const theBound = inScope.find(thePrefix);
    if (!theBound || *theBound != References::kSchemaInstance) {
        ioReference.SetAttribute("xmlns:" + thePrefix, std::string(References::kSchemaInstance));
    }
    ioReference.SetAttribute(inNil.NameTStr(), inNil.ValueStr());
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

    // First walk: the elements that carry an id, each id carried by one element alone, the
    // ids of the command and the elements around it, the targets marked nil, and the
    // references. A reference as the client sent it holds nothing; one of the SOAP 1.2
    // encoding is not resolved.
    std::map<std::string, TiXmlElement*> theCache;
    std::set<std::string> theKeptIds;
    std::map<const TiXmlElement*, const TiXmlAttribute*> theNils;
    std::vector<const TiXmlElement*> theReferences;
    References::Scope theScope;
    int theDepth = 1;
    for (TiXmlElement* elem = theFirst; elem; elem = nextElement(elem, ioDocument, theDepth)) {
        oxStopCheck::step();
        // XML 1.0's namespaces know no undeclared prefix: readers take one otherwise.
        if (!theScope.enter(*elem, theDepth)) References::refuseEmptyPrefix(*elem);
        const Marks theMarks(*elem, theScope, inSOAP12);
        if (theMarks.reference) theReferences.push_back(elem);
        if (!theMarks.id) continue;
        const std::string& theId = theMarks.id->ValueStr();
        // One id, one element: SOAP stacks differ on which of two a reference names.
        if (!theCache.emplace(theId, elem).second) {
            throw oxException(oxErr_invalidArgument, kSharedIdText, 'n', oxLatin1::shown(elem->ValueStr()), 'r',
                              oxLatin1::shown(theId));
        }
        if (theMarks.nil) theNils.emplace(elem, theMarks.nil);
        if (theKept.count(elem) != 0) theKeptIds.insert(theId);
    }
    // A reference stands for a value: one that names the command, or an element that holds
    // it, would make the command a value of itself, or of another command that a reader
    // could take for it.
    for (const TiXmlElement* theReference : theReferences) {
        const char* const theId = References::namedId(*theReference);
        if (theId && theKeptIds.count(theId) != 0) refuseReference(kCommandReferenceText, *theReference);
    }
    // Every reference leads to an element of the request before anything is copied:
    // nothing is relayed that the daemon did not resolve.
    ReferenceEnds theEnds(theCache);
    for (const TiXmlElement* theReference : theReferences) {
        const TiXmlElement& theEnd = theEnds.endOf(*theReference);
        if (const auto theNil = theNils.find(&theEnd); theNil != theNils.end()) {
            checkNilPrefix(*theReference, theEnd, *theNil->second);
        }
    }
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
        } else if (theCached.count(elem) != 0 && theKept.count(elem) == 0) {
            theRemovals.push_back(elem);
            elem = nextAfter(elem, ioDocument, theDepth);
        } else {
            elem = nextElement(elem, ioDocument, theDepth);
        }
    }

    // Third walk: every reference receives copies of the children of the element at its
    // end, and its nil mark when that element is marked nil. The walk goes on into the
    // copies, so references inside them are resolved as well; each copy is charged to the
    // request before it is made, bounded in depth, and the copies together in bytes by the
    // body's size.
    uint64_t theCopiesLeft = kFreeCopyBytes + kCopyBytesPerByte * inBodyBytes;
    References::Scope theCopyScope;
    theDepth = 1;
    for (TiXmlElement* elem = theFirst; elem; elem = nextElement(elem, ioDocument, theDepth)) {
        oxStopCheck::step();
        theCopyScope.enter(*elem, theDepth);
        if (!References::isReference(*elem)) continue;
        // Every reference came empty: one that holds something now is a copy of one resolved
        // before, which carries its target's content already.
        if (holdsContent(*elem)) continue;
        const TiXmlElement& theTarget = theEnds.endOf(*elem);
        if (const auto theNil = theNils.find(&theTarget); theNil != theNils.end()) {
            carryNil(*elem, *theNil->second, theCopyScope);
        }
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
