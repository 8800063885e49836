// The schema builders of oxWSDL and the WSDL 1.1 document made from a model.

#include "util/oxWSDL.h"

#include <ostream>
#include <string>

#include "debug/oxAssert.h"
#include "util/oxXMLUtil.h"

namespace {

// Transport URI written into both SOAP bindings.
constexpr const char* kHttpTransport = "http://schemas.xmlsoap.org/soap/http";

TiXmlElement* appendElement(TiXmlNode* ioParent, const char* inName) {
    return ioParent->LinkEndChild(new TiXmlElement(inName))->ToElement();
}

void setOccurs(TiXmlElement* ioElement, int inMinOccurs, int inMaxOccurs) {
    // Example: (0, -1) writes minOccurs="0" and maxOccurs="unbounded"; (1, 1) writes "1" and "1".
    // Only -1 is mapped; any other negative is written as its number.
    ioElement->SetAttribute("minOccurs", std::to_string(inMinOccurs));
    ioElement->SetAttribute("maxOccurs", inMaxOccurs == -1 ? std::string("unbounded") : std::to_string(inMaxOccurs));
}

// Where members of a type go: a sequence stands for itself; any other parent for its only
// child element, or for a new "s:sequence" when it has no child yet.
TiXmlElement* memberContainer(TiXmlElement& inParent) {
    // A parent with more than one child is reported, and its first child element is used anyway.
    OX_ASSERT_TEXT(inParent.NoChildren() || (inParent.FirstChild() == inParent.LastChild()),
                   "parent.NoChildren() || (parent.FirstChild() == parent.LastChild())");
    // A single child that is no element, such as a comment, gives no element here, so a new
    // sequence is appended beside it.
    if (TiXmlElement* theChild = inParent.FirstChildElement()) return theChild;
    return appendElement(&inParent, "s:sequence");
}

// The "name" attribute of a command's request or response element; the fallback when the
// command was registered without that element.
std::string elementName(const TiXmlElement* inElement, const std::string& inFallback) {
    // A null element and an element without a name attribute both take the fallback.
    const char* theName = inElement ? inElement->Attribute("name") : nullptr;
    return theName ? std::string(theName) : inFallback;
}

// "wsdl:operation" of a binding: the SOAP operation with its soapAction and literal
// bodies for input and output, in the binding's own SOAP namespace prefix.
void writeBindingOperation(TiXmlElement* ioBinding, const std::string& inName, const std::string& inPrefix) {
    TiXmlElement* theOperation = appendElement(ioBinding, "wsdl:operation");
    theOperation->SetAttribute("name", inName);
    // The prefix picks the SOAP 1.1 or 1.2 tags, e.g. "soap12" gives "soap12:operation" and
    // "soap12:body".
    TiXmlElement* theSoapOperation = appendElement(theOperation, (inPrefix + ":operation").c_str());
    // The action is the service namespace followed directly by the command name.
    theSoapOperation->SetAttribute("soapAction", oxWSDL::kServiceNamespace + inName);
    theSoapOperation->SetAttribute("style", "document");
    for (const char* theDirection : {"wsdl:input", "wsdl:output"})
        appendElement(appendElement(theOperation, theDirection), (inPrefix + ":body").c_str())
            ->SetAttribute("use", "literal");
}

void writeServicePort(TiXmlElement* ioService, const char* inName, const std::string& inPrefix) {
    TiXmlElement* thePort = appendElement(ioService, "wsdl:port");
    thePort->SetAttribute("name", inName);
    // The binding reference is tns: plus the port name, so each port must share its name with a
    // binding written by writeWSDL.
    thePort->SetAttribute("binding", oxWSDL::tnsName(inName));
    std::string theLocation(oxWSDL::kServiceNamespace);
    // The address is the service namespace without its final character.
    theLocation.pop_back();
    appendElement(thePort, (inPrefix + ":address").c_str())->SetAttribute("location", theLocation);
}

}  // namespace

// ---- Builders ----

TiXmlElement* oxWSDL::addTopElement(const std::string& inName, const char* inDescription) {
    OX_ASSERT(!inName.empty());
    // This is only reported: the element is still appended, and registerNamedType keeps the
    // element that already holds the key.
    OX_ASSERT_TEXT(!findType(tnsName(inName)), "itsWSDLTypeLookup.find(\"tns:\" + inName) == itsWSDLTypeLookup.end()");
    TiXmlElement* theElement = appendElement(itsWSDLTypes, "s:element");
    theElement->SetAttribute("name", inName);
    // An empty namespace keeps top-level elements out of itsWSDLNamespaceTypes.
    registerNamedType(theElement, inName, inDescription, "");
    return theElement;
}

TiXmlElement* oxWSDL::addElement(const std::string& inName, const std::string& inComplexType, const char* inDescription,
                                 TiXmlElement* inParentElem, bool inNillable, int inMinOccurs, int inMaxOccurs) {
    OX_ASSERT(!inName.empty());
    OX_ASSERT_TEXT(
        oxStringUtils::startsWith(inComplexType, "s:", true) || oxStringUtils::startsWith(inComplexType, "tns:", true),
        "oxStringUtils::startsWith(inComplexType, \"s:\", true) || "
        "oxStringUtils::startsWith(inComplexType, \"tns:\", true) --- " +
            inComplexType);
    // Without a parent the element goes directly under the schema, and as a top-level declaration
    // its key should still be free.
    TiXmlElement* theContainer = itsWSDLTypes;
    if (!inParentElem) {
        OX_ASSERT_TEXT(inParentElem || !findType(tnsName(inName)),
                       "inParentElem || (itsWSDLTypeLookup.find(\"tns:\" + inName) == itsWSDLTypeLookup.end())");
    } else if (inParentElem->ValueStr() == "s:complexType") {
        OX_ASSERT(inParentElem->NoChildren() || (inParentElem->FirstChild() == inParentElem->LastChild()));
        // A complex type's single child, usually a sequence, holds the members; an empty type gets
        // a new sequence first.
        theContainer = inParentElem->FirstChildElement();
        if (!theContainer) theContainer = appendElement(inParentElem, "s:sequence");
    } else {
        // Any other parent, such as a sequence or a choice, takes the element directly.
        theContainer = inParentElem;
    }
    TiXmlElement* theElement = appendElement(theContainer, "s:element");
    theElement->SetAttribute("name", inName);
    setOccurs(theElement, inMinOccurs, inMaxOccurs);
    if (inNillable) theElement->SetAttribute("nillable", "true");
    // The type is written exactly as given, prefix included.
    theElement->SetAttribute("type", inComplexType);
    // Every element, nested ones too, is entered under tns: plus its name unless that key is
    // taken, and is never filed under a namespace.
    registerNamedType(theElement, inName, inDescription, "");
    return theElement;
}

TiXmlElement* oxWSDL::addElement(const std::string& inName, unsigned inType, const char* inDescription,
                                 TiXmlElement* inParentElem, bool inNillable, int inMinOccurs, int inMaxOccurs) {
    OX_ASSERT((inType != type_unknown) && !(inType & (type_array | type_struct)));
    // type_uintString maps to s:string, so the schema shows such an element as a plain string.
    return addElement(inName, std::string(typeToName(inType)), inDescription, inParentElem, inNillable, inMinOccurs,
                      inMaxOccurs);
}

TiXmlElement* oxWSDL::addNamedType(const char* inTag, const std::string& inName, const char* inDescription,
                                   const std::string& inNameSpace, TiXmlElement* inParentElem) {
    // Only top-level named types are checked for a free key; a nested type may repeat a name, and
    // the lookup then keeps the earlier element.
    OX_ASSERT_TEXT(inParentElem || inName.empty() || !findType(tnsName(inName)),
                   "inParentElem || inName.empty() || (itsWSDLTypeLookup.find(\"tns:\" + inName) == "
                   "itsWSDLTypeLookup.end()) --- " +
                       inName);
    TiXmlElement* theType = appendElement(inParentElem ? inParentElem : itsWSDLTypes, inTag);
    // Anonymous types get no name, description, lookup entry or namespace entry.
    if (!inName.empty()) {
        theType->SetAttribute("name", inName);
        registerNamedType(theType, inName, inDescription, inNameSpace);
    }
    return theType;
}

TiXmlElement* oxWSDL::addComplexType(const std::string& inName, const char* inDescription,
                                     const std::string& inNameSpace, TiXmlElement* inParentElem) {
    return addNamedType("s:complexType", inName, inDescription, inNameSpace, inParentElem);
}

TiXmlElement* oxWSDL::addComplexType(TiXmlElement* inParentElem) {
    return addComplexType("", nullptr, "", inParentElem);
}

TiXmlElement* oxWSDL::addDerivedComplexType(const std::string& inName, const std::string& inBaseType,
                                            const char* inDescription, const std::string& inNameSpace) {
    // The base must be a full key beginning with tns:, since findComplexType is called without
    // adding the prefix.
    OX_ASSERT_TEXT(findComplexType(inBaseType, false), "findComplexType(base, false)");
    // Derived types are always placed at top level under the schema.
    TiXmlElement* theType = addComplexType(inName, inDescription, inNameSpace, nullptr);
    TiXmlElement* theExtension = appendElement(appendElement(theType, "s:complexContent"), "s:extension");
    theExtension->SetAttribute("base", inBaseType);
    return appendElement(theExtension, "s:sequence");
}

TiXmlElement* oxWSDL::addSimpleType(const std::string& inName, unsigned inFlag, const char* inDescription,
                                    const std::string& inNameSpace, TiXmlElement* inParent) {
    TiXmlElement* theType = addNamedType("s:simpleType", inName, inDescription, inNameSpace, inParent);
    TiXmlElement* theRestriction = appendElement(theType, "s:restriction");
    // Callers add enumerations to the returned restriction; the constructor's four types restrict
    // s:string.
    theRestriction->SetAttribute("base", typeToName(inFlag));
    return theRestriction;
}

TiXmlElement* oxWSDL::addEnumeration(const std::string& inValue, const char* inDescription,
                                     TiXmlElement* inParentElem) {
    OX_ASSERT(inParentElem);
    // A missing parent is reported, and the value then lands directly in the schema.
    TiXmlElement* theEnumeration = appendElement(inParentElem ? inParentElem : itsWSDLTypes, "s:enumeration");
    theEnumeration->SetAttribute("value", inValue);
    // An enumeration's description only rides on the node; it is never registered or filed.
    setDescription(theEnumeration, inDescription);
    return theEnumeration;
}

TiXmlElement* oxWSDL::addChoice(TiXmlElement& inParent, int inMinOccurs, int inMaxOccurs) {
    // Example: an empty complex type gets a new sequence and the choice goes inside it; a sequence
    // passed in takes the choice itself.
    TiXmlElement* theContainer = inParent.ValueStr() == "s:sequence" ? &inParent : memberContainer(inParent);
    TiXmlElement* theChoice = appendElement(theContainer, "s:choice");
    setOccurs(theChoice, inMinOccurs, inMaxOccurs);
    return theChoice;
}

TiXmlElement* oxWSDL::addAny(TiXmlElement& inParent, int inMinOccurs, int inMaxOccurs) {
    TiXmlElement* theContainer = inParent.ValueStr() == "s:sequence" ? &inParent : memberContainer(inParent);
    TiXmlElement* theAny = appendElement(theContainer, "s:any");
    setOccurs(theAny, inMinOccurs, inMaxOccurs);
    theAny->SetAttribute("processContents", "skip");
    return theAny;
}

// ---- The WSDL document ----

void oxWSDL::writeWSDL(const std::set<std::string>& inNameSpaces, TiXmlDocument& outDoc) const {
    // Works on a copy, so the model's document is never changed.
    outDoc = itsWSDLDocument;

    std::vector<const commandInfo*> theIncluded;
    std::set<std::string> theCommandsToRemove;
    for (const auto& [theName, theInfo] : itsWSDLCommands) {
        // Commands with no namespace or with one in the set are written; their order follows
        // itsWSDLCommands, which is by name.
        if (theInfo.nameSpace.empty() || inNameSpaces.count(theInfo.nameSpace)) {
            theIncluded.push_back(&theInfo);
            continue;
        }
        // The request and response elements of an excluded command are dropped from the copied
        // schema, matched by their name attribute.
        for (const TiXmlElement* theElement : {theInfo.inputElem, theInfo.outputElem})
            if (const char* theElementName = theElement ? theElement->Attribute("name") : nullptr)
                theCommandsToRemove.insert(theElementName);
    }
    if (!theCommandsToRemove.empty()) {
        TiXmlElement* theWSDLTypes =
            oxXMLUtil::findElement(outDoc.FirstChildElement("wsdl:definitions"), "wsdl:types/s:schema");
        OX_ASSERT(theWSDLTypes);
        std::size_t noOfCommandsRemoved = 0;
        // Only direct s:element children of the schema are scanned.
        TiXmlElement* theChild = theWSDLTypes ? theWSDLTypes->FirstChildElement("s:element") : nullptr;
        while (theChild) {
            // The next sibling is fetched before RemoveChild, so the walk never touches the
            // removed node.
            TiXmlElement* theNext = theChild->NextSiblingElement("s:element");
            const char* theChildName = theChild->Attribute("name");
            if (theChildName && theCommandsToRemove.count(theChildName)) {
                theWSDLTypes->RemoveChild(theChild);
                ++noOfCommandsRemoved;
            }
            theChild = theNext;
        }
        // Reports a collected name that had no top-level element in the copy.
        OX_ASSERT(theCommandsToRemove.size() == noOfCommandsRemoved);
    }

    // The definitions element is expected to be the document's last child, after the declaration.
    TiXmlElement* theRoot = outDoc.LastChild() ? outDoc.LastChild()->ToElement() : nullptr;
    OX_ASSERT(theRoot);
    if (!theRoot) return;

    for (const commandInfo* theCommand : theIncluded) {
        // The fallbacks are the command name and the name plus Response, matching the default keys
        // that addCommand uses.
        const std::pair<const char*, std::string> theMessages[] = {
            {"SoapIn", elementName(theCommand->inputElem, theCommand->name)},
            {"SoapOut", elementName(theCommand->outputElem, theCommand->name + "Response")}};
        for (const auto& [theSuffix, theElementName] : theMessages) {
            TiXmlElement* theMessage = appendElement(theRoot, "wsdl:message");
            // Message names are the command name plus SoapIn or SoapOut; the port type below
            // refers to them by these names.
            theMessage->SetAttribute("name", theCommand->name + theSuffix);
            TiXmlElement* thePart = appendElement(theMessage, "wsdl:part");
            thePart->SetAttribute("name", "parameters");
            thePart->SetAttribute("element", tnsName(theElementName));
        }
    }

    TiXmlElement* thePortType = appendElement(theRoot, "wsdl:portType");
    thePortType->SetAttribute("name", "ServiceSoap");
    for (const commandInfo* theCommand : theIncluded) {
        TiXmlElement* theOperation = appendElement(thePortType, "wsdl:operation");
        theOperation->SetAttribute("name", theCommand->name);
        appendElement(theOperation, "wsdl:input")->SetAttribute("message", tnsName(theCommand->name + "SoapIn"));
        appendElement(theOperation, "wsdl:output")->SetAttribute("message", tnsName(theCommand->name + "SoapOut"));
    }

    // Both bindings share the one port type and differ only in the SOAP prefix.
    for (const auto& [theBindingName, thePrefix] :
         {std::pair<const char*, std::string>{"ServiceSoap", "soap"}, {"ServiceSoap12", "soap12"}}) {
        TiXmlElement* theBinding = appendElement(theRoot, "wsdl:binding");
        theBinding->SetAttribute("name", theBindingName);
        theBinding->SetAttribute("type", "tns:ServiceSoap");
        appendElement(theBinding, (thePrefix + ":binding").c_str())->SetAttribute("transport", kHttpTransport);
        for (const commandInfo* theCommand : theIncluded)
            writeBindingOperation(theBinding, theCommand->name, thePrefix);
    }

    TiXmlElement* theService = appendElement(theRoot, "wsdl:service");
    theService->SetAttribute("name", "Service");
    // The port names equal the binding names, so the tns: reference written by writeServicePort
    // resolves.
    writeServicePort(theService, "ServiceSoap", "soap");
    writeServicePort(theService, "ServiceSoap12", "soap12");
}

std::string oxWSDL::toString(const oxWSDL& inWSDL) {
    TiXmlDocument theDocument;
    // An empty set keeps only the commands without a namespace.
    inWSDL.writeWSDL({}, theDocument);
    std::string theText;
    oxXMLUtil::printDocument(&theDocument, theText);
    return theText;
}

std::ostream& operator<<(std::ostream& ioStream, const oxWSDL& inWSDL) { return ioStream << oxWSDL::toString(inWSDL); }
