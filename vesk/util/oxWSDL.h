#pragma once
// The description of the web service: one TinyXML document holding the WSDL with the XML
// Schema of every request, response and data type, a lookup from "tns:" type names to
// their schema elements, and the registry of commands with their request and response
// elements.
//
// A model is built once (read from its net form, or declared in code) and then shared
// read-only between threads; the maps point into the document, which owns every node.
//
// Net form: the document's children as an XML event stream with its end tag, u32 command
// count, per command (name order) its name and namespace as texts, then a u32 (written 0,
// ignored when read).
//
// JSON-RPC and REST traffic is reshaped by the types (oxWSDLConvert.cpp): requests into
// the shape of the command's input type, answers marked with their JSON value types and,
// for REST, object references, object type names and property lists in their REST forms.

#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <set>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

#include <tinyxml.h>

#include "util/oxStringUtils.h"

class oxNetReader;
class oxNetWriter;
class oxXMLWriter;

class oxWSDL {
public:
    // Type flags: every type has exactly one.
    enum typeFlag : unsigned {
        type_unknown = 0,
        type_string = 1,
        type_hexStr = 2,
        type_ipOrHostname = 4,
        type_ipAddress = 8,
        type_int = 16,
        type_unsignedInt = 32,
        type_boolean = 64,
        type_dateTime = 128,
        type_uintString = 256,  // text in the schema, an unsigned number in JSON
        type_array = 512,       // a complex type holding one repeated element
        type_struct = 1024,     // any other complex type
    };

    struct commandInfo {
        std::string name;
        std::string nameSpace;  // empty: always included
        TiXmlElement* inputElem = nullptr;
        TiXmlElement* outputElem = nullptr;
    };

    // The service's own namespace; also the prefix of every soapAction.
    static constexpr const char* kServiceNamespace = "http://www.kestrane.com/webservices/";
    static constexpr const char* kSoapNamespace = "http://schemas.xmlsoap.org/wsdl/soap/";
    static constexpr const char* kSchemaNamespace = "http://www.w3.org/2001/XMLSchema";
    static constexpr const char* kSoap12Namespace = "http://schemas.xmlsoap.org/wsdl/soap12/";
    static constexpr const char* kHttpNamespace = "http://schemas.xmlsoap.org/wsdl/http/";
    static constexpr const char* kWSDLNamespace = "http://schemas.xmlsoap.org/wsdl/";

    // The default document: declaration, "wsdl:definitions" with its namespaces,
    // "wsdl:types" > "s:schema", and the simple types HexStr, IPOrHostname, IPAddress and
    // DateTime.
    oxWSDL();
    oxWSDL(const oxWSDL&) = delete;
    oxWSDL& operator=(const oxWSDL&) = delete;

    // Fills the model from its net form. Reader failures (and a command count that the
    // remaining bytes cannot hold) are raised and leave the model partly filled; a stream
    // nesting deeper than 512 levels is refused (oxException 2049).
    static oxNetReader& read(oxNetReader& ioReader, oxWSDL& outWSDL);
    // Writes the net form; with descriptions, a copy of the document carries each
    // element's description as its "description" attribute.
    static void write(oxNetWriter& ioWriter, const oxWSDL& inWSDL, bool inWithDescriptions);

    // Registers "tns:" + name as request and "tns:" + name + "Response" as response type.
    void addCommand(const std::string& inName, const std::string& inNameSpace);
    // Registers a command with the given lookup keys; a key that is not registered leaves
    // that element null. A name already registered keeps its first entry.
    void addCommand(const std::string& inName, const std::string& inInputKey, const std::string& inOutputKey,
                    const std::string& inNameSpace);

    // The request and response elements of the command of exactly that name; null when
    // the command or its type is unknown.
    TiXmlElement* getCommandInput(const std::string& inName) const;
    TiXmlElement* getCommandOutput(const std::string& inName) const;
    // Finds a command ignoring ASCII case and gives its name as registered.
    bool findCommandName(const std::string& inName, std::string& outName) const;
    // Looks up "tns:" + name with inAddPrefix, else the name itself (which then must begin
    // with "tns:"); null when unknown.
    TiXmlElement* findComplexType(const std::string& inName, bool inAddPrefix) const;
    // Looks the key up exactly; null when unknown.
    TiXmlElement* findType(const std::string& inKey) const;

    static std::string tnsName(const std::string& inName) { return "tns:" + inName; }
    // "s:string" for 1 and 256, the built-in name of the other simple flags, else "".
    static const char* typeToName(unsigned inFlag);
    // The flag of a built-in type name (ASCII case ignored); 0 for null or any other name.
    static unsigned nameToType(const char* inName);

    // ---- Declaring the schema in code ----
    // Every builder appends below the given parent, or below the schema without one, and
    // returns what it made. Named declarations are registered under "tns:" + name (a key
    // already taken keeps its element); named types of a non-empty namespace are filed
    // under it. Descriptions are constant texts kept with the element. Occurrence bounds
    // are written in decimal, -1 as "unbounded". A misuse is reported as an assertion and
    // building goes on with the fallback (the schema as parent, the first child as
    // container).

    // A top-level "s:element" (a request or response element).
    TiXmlElement* addTopElement(const std::string& inName, const char* inDescription);
    // An "s:element" of the named type ("s:" or "tns:" name). Below an "s:complexType" it
    // goes into the type's only child, or into a new "s:sequence" when the type is empty.
    TiXmlElement* addElement(const std::string& inName, const std::string& inComplexType, const char* inDescription,
                             TiXmlElement* inParentElem, bool inNillable, int inMinOccurs, int inMaxOccurs);
    // The same with the built-in type of a simple flag.
    TiXmlElement* addElement(const std::string& inName, unsigned inType, const char* inDescription,
                             TiXmlElement* inParentElem, bool inNillable, int inMinOccurs, int inMaxOccurs);
    // An "s:complexType", named unless the name is empty; only a named type is described,
    // registered and filed under its namespace.
    TiXmlElement* addComplexType(const std::string& inName, const char* inDescription, const std::string& inNameSpace,
                                 TiXmlElement* inParentElem);
    // An anonymous "s:complexType" below the parent.
    TiXmlElement* addComplexType(TiXmlElement* inParentElem);
    // A named type extending the registered base key ("tns:" name): "s:complexType" >
    // "s:complexContent" > "s:extension" > "s:sequence"; returns the sequence.
    TiXmlElement* addDerivedComplexType(const std::string& inName, const std::string& inBaseType,
                                        const char* inDescription, const std::string& inNameSpace);
    // A named "s:simpleType" with its description, registered and filed like a named
    // complex type, holding an "s:restriction" on the flag's type, which it returns.
    TiXmlElement* addSimpleType(const std::string& inName, unsigned inFlag, const char* inDescription,
                                const std::string& inNameSpace, TiXmlElement* inParent);
    // An "s:enumeration" value of a restriction.
    TiXmlElement* addEnumeration(const std::string& inValue, const char* inDescription, TiXmlElement* inParentElem);
    // An "s:choice" or an "s:any" (processContents "skip") in a sequence: a parent that is
    // no "s:sequence" stands for its only child, or gets a new sequence when empty.
    TiXmlElement* addChoice(TiXmlElement& inParent, int inMinOccurs, int inMaxOccurs);
    TiXmlElement* addAny(TiXmlElement& inParent, int inMinOccurs, int inMaxOccurs);

    // ---- The WSDL document ----
    // Fills outDoc with the complete WSDL 1.1 document of the commands whose namespace is
    // empty or in the set: the schema without the other commands' top-level elements,
    // messages, the port type, SOAP 1.1 and SOAP 1.2 bindings and the service, whose port
    // addresses are placeholders for the server that serves the document.
    void writeWSDL(const std::set<std::string>& inNameSpaces, TiXmlDocument& outDoc) const;
    // The document of writeWSDL for the commands without a namespace, as text.
    static std::string toString(const oxWSDL& inWSDL);

    // ---- Validating requests ----
    // Each throws oxException on the first violation: 2049 with a message naming the
    // element, 261 for what the schema cannot explain. Nothing is changed; requests nested
    // deeper than oxXMLUtil::kMaxNesting are refused (2049).
    // The element against the declaration registered under "tns:" + its name.
    void validate(const TiXmlElement* inElement, bool inCheckOrder) const;
    // The element's value against the simple declaration registered under its name.
    void validateValue(const TiXmlElement* inElement) const;
    // The element's children against a complex definition (names, order when asked,
    // occurrences, values), recursively.
    void validateComplexElement(const TiXmlElement* inElement, const TiXmlElement* inDefinition,
                                bool inCheckOrder) const;
    // The element's text against a simple type or a declaration of a built-in type.
    void validateSimpleElement(const TiXmlElement* inElement, const TiXmlElement* inDefinition) const;

    // ---- HTML documentation ----
    // Appends the "html" element of the API documentation page for the commands and types
    // whose namespace is empty or in the set. Texts and names are tree data: print the
    // tree with an encoding printer (toHTML does).
    static void writeHTMLDoc(const oxWSDL& inWSDL, const std::set<std::string>& inNameSpaces, TiXmlNode* outNode);
    // The page of writeHTMLDoc as HTML text with its document type, every text and
    // attribute value HTML-encoded.
    static std::string toHTML(const oxWSDL& inWSDL, const std::set<std::string>& inNameSpaces);
    // "table" with one "tr" per row and one cell per text: "th" in the first row when it
    // is the header, else "td".
    static void writeTable(const std::vector<std::vector<std::string>>& inRows, oxXMLWriter& ioWriter,
                           bool inFirstRowIsHeader);

    // A description is a constant text kept with the element (not an attribute).
    static void setDescription(TiXmlNode* ioNode, const char* inDescription);
    static const char* getDescription(const TiXmlNode* inNode);

    // ---- Reshaping by the types ----
    // Request forms: 1 JSON-RPC, 2 REST in JSON form, 3 REST in XML form (SOAP, 0, is
    // never reshaped).
    static constexpr int kFormJSONRPC = 1;
    static constexpr int kFormRESTJSON = 2;
    static constexpr int kFormRESTXML = 3;

    // Element name -> the "s:element" that declares children of that name.
    using ChildDecls = std::map<std::string, const TiXmlElement*>;

    // Maps the name of every "s:element" child of the parent to that element (a later one
    // of the same name replaces an earlier one); outName holds the last name read.
    static void collectChildDecls(std::string& outName, ChildDecls& ioChildDecls, const TiXmlElement* inParent);
    // The type flag of a declaration (0 when it cannot be resolved); for a complex type the
    // declarations of its children, those of a choice included, are added to ioChildDecls.
    static unsigned getType(const oxWSDL* inModel, const TiXmlElement* inDecl, ChildDecls& ioChildDecls);
    // A property of a JSON property list whose value the central server could not take as
    // it was sent (an object or an array where a text belongs): refused, never emptied.
    static constexpr const char* kPropertyValueText = "The property \"$n\" is not given as a name and a text value.";
    // A JSON property list given as a text (or with a text beside its properties).
    static constexpr const char* kPropertyListText = "The property list \"$n\" is given as a text.";
    // A member of a property list's object form whose name has a prefix.
    static constexpr const char* kPropertyPrefixText =
        "The property \"$n\" is named with a prefix: give it as a pair of a name and a value.";

    // Reshapes a JSON-RPC or REST command element into the shape of its declaration. A REST
    // object path that cannot be read raises ox::ex::InvalidArgument, and so do (293) a
    // property of a JSON property list that is no name with a text value
    // (kPropertyValueText), a property that such a list names twice
    // (oxParameterName::kRepeatedText) and a list given as a text (kPropertyListText). A
    // child is reshaped by the declaration of its same() name (oxParameterName). A long
    // reshaping asks oxStopCheck.
    static void convertRequest(TiXmlElement* ioElement, const oxWSDL* inModel, const TiXmlElement* inDecl, int inForm);
    // Throws 293 when a property list holds what is no property pair: a text of its own
    // (kPropertyListText), an entry named otherwise than "property", "item" or inItemName
    // (the schema's item name), or one that is not a "name" and perhaps a "value", each a
    // text (kPropertyValueText); or when two pairs name one property, ASCII case ignored
    // (oxParameterName::kRepeatedText): the central server would choose between the two
    // values. A list as SOAP clients send it is checked so as it comes.
    static void checkPropertyPairs(const TiXmlElement& inList, const std::string& inItemName = "");
    // Marks an answer element and its children with their JSON value types, by the
    // declaration; for REST also writes references, object types and property lists in
    // their REST forms. A reference text that cannot be read raises
    // ox::ex::UnexpectedDataError.
    static void convertResponse(TiXmlElement* ioElement, const oxWSDL* inModel, const TiXmlElement* inDecl, int inForm);

    // What the reshaping needs of one declaration (and the derived type an element names
    // with "xsi:type", or null), both elements of this model. Worked out once and kept: a
    // published model never changes. Safe to call from any number of threads.
    struct typeInfo {
        enum special { plain, objRef, objectType, arrayOfProperty };
        unsigned flags = type_unknown;
        // By the declaration's "type" attribute (ASCII case ignored).
        special kind = plain;
        ChildDecls childDecls;
        // childDecls by oxParameterName::key of their names (of names that share a key, the
        // first in name order).
        ChildDecls childDeclsByKey;
        // The declaration of the child element that a request or an answer names so: the
        // one declared under that very name, else the one of the same() name (local name,
        // ASCII case ignored), as the central server reads a command's elements. Null
        // when none is declared.
        const TiXmlElement* childDecl(const std::string& inName) const;
    };
    const typeInfo& getTypeInfo(const TiXmlElement* inDecl, const TiXmlElement* inDerived) const;

    const TiXmlDocument& getDocument() const { return itsWSDLDocument; }
    TiXmlElement* getDefinitions() const { return itsWSDLDefinitions; }
    TiXmlElement* getTypes() const { return itsWSDLTypes; }
    const std::map<std::string, commandInfo>& getCommands() const { return itsWSDLCommands; }
    const std::map<std::string, TiXmlElement*>& getTypeLookup() const { return itsWSDLTypeLookup; }
    const std::map<std::string, std::set<TiXmlElement*>>& getNamespaceTypes() const { return itsWSDLNamespaceTypes; }

private:
    // Description, lookup key (unless taken) and namespace of a named declaration.
    void registerNamedType(TiXmlElement* ioElement, const std::string& inName, const char* inDescription,
                           const std::string& inNameSpace);
    // An "s:complexType" or "s:simpleType" below the parent (the schema without one),
    // named, described, registered and filed when the name is not empty.
    TiXmlElement* addNamedType(const char* inTag, const std::string& inName, const char* inDescription,
                               const std::string& inNameSpace, TiXmlElement* inParentElem);
    void validateComplexElementAt(const TiXmlElement* inElement, const TiXmlElement* inDefinition, bool inCheckOrder,
                                  int inDepth) const;

    std::map<std::string, std::set<TiXmlElement*>> itsWSDLNamespaceTypes;
    std::map<std::string, TiXmlElement*> itsWSDLTypeLookup;
    std::map<std::string, commandInfo> itsWSDLCommands;
    std::set<std::string, oxStringUtils::NoCaseLess> itsWSDLCommandNames;
    TiXmlDocument itsWSDLDocument;
    TiXmlElement* itsWSDLDefinitions = nullptr;
    TiXmlElement* itsWSDLTypes = nullptr;

    // Filled on use by getTypeInfo; entries are never removed while the document lives.
    using TypeInfoKey = std::pair<const TiXmlElement*, const TiXmlElement*>;
    mutable std::shared_mutex itsTypeInfoMutex;
    mutable std::map<TypeInfoKey, std::unique_ptr<const typeInfo>> itsTypeInfos;
};

// The net form without descriptions.
oxNetWriter& operator<<(oxNetWriter& ioWriter, const oxWSDL& inWSDL);
oxNetReader& operator>>(oxNetReader& ioReader, oxWSDL& outWSDL);
// The text of oxWSDL::toString.
std::ostream& operator<<(std::ostream& ioStream, const oxWSDL& inWSDL);
