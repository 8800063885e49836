#pragma once
// Whether a request names each object once. A REST path names the object its command acts
// on (and, for property definitions, the object type); the query and the body may name it
// again, in any of its forms, but never another object, and a parameter that the query and
// the body both give must agree. Whatever the daemon chose between two values, a filter in
// front of it may have read the other one, so it refuses (oxException 293) instead.
//
// The command is judged in the form in which it is relayed: after the query and the path
// have been merged into it and the WSDL model has reshaped it, with every element that the
// central server could read as a parameter, which it reads by local name in any ASCII case
// (oxParameterName).

#include <map>
#include <string>
#include <vector>

#include <tinyxml.h>

#include "protocols/oxHTTP.h"
#include "util/oxParameterName.h"

class oxWSDL;

class xmlParameterCheck {
public:
    xmlParameterCheck() = delete;

    static constexpr const char* kConflictText = "The request's \"$n\" names another object than the path.";
    static constexpr const char* kQueryConflictText = "The query's \"$n\" names another object than the path.";
    static constexpr const char* kQueryBodyConflictText = "The query and the body give \"$n\" different values.";
    static constexpr const char* kRepeatedText = "The query gives \"$n\" more than once.";
    static constexpr const char* kUnboundPrefixText =
        "The request's attribute \"$n\" has a prefix that it does not declare.";

    using QueryMap = oxHTTP::QueryMap;

    // The first name that the query gives more than once (ASCII case ignored, as the
    // query's names are); empty when there is none.
    static std::string repeatedName(const QueryMap& inQuery);
    // Throws 293 with kRepeatedText when the query gives a name more than once: whichever
    // value a route read, another reader may have taken the other one.
    static void checkQueryOnce(const QueryMap& inQuery);

    // Whether a text names what a value of the path names: the same text; when the path
    // value is a reference text, the same object (a reference without a type in one of them
    // takes the other's type); when it is an object type name, the same type by its type
    // or REST collection name in any case.
    static bool namesPathValue(const std::string& inText, const std::string& inPathValue);
    // Whether two texts of the client give the same value: the same text, or the same
    // object where one of them is a reference text.
    static bool sameValue(const std::string& inA, const std::string& inB);

    // Throws 293 with kQueryBodyConflictText unless every member is a text of the same value.
    static void checkBodyAgreesWithQuery(const std::vector<TiXmlElement*>& inMembers, const std::string& inName,
                                         const std::string& inQueryValue);
    // Throws 293 with kQueryConflictText unless the query's value names the path value.
    static void checkQueryNamesPath(const std::string& inName, const std::string& inQueryValue,
                                    const std::string& inPathValue);

    // --- The relayed command. inModel and inDecl (the command's input declaration) may be
    // null: the model then tells nothing, and only the command's own children are held to
    // being given once.

    // Throws 293 (oxParameterName::kRepeatedText) when the command gives a parameter twice:
    // two children of the command element, or of an element that the model declares a
    // structure, with the same() name, unless the model lets that element repeat; and when
    // a property list that the model declares holds anything but pairs that name each
    // property once (oxWSDL::checkPropertyPairs).
    static void checkGivenOnce(const TiXmlElement& inCommand, const oxWSDL* inModel, const TiXmlElement* inDecl);
    // Throws 293 (oxParameterName::kRepeatedText, naming the attribute) when an element of
    // the command (the command itself included) carries an attribute with the same() name
    // as a member of that element or of the element around it: one their children give, or
    // one the model declares for them. What the central server makes of an attribute beside
    // the element that the checks read is not for the daemon to guess. A namespace
    // declaration is read by its prefix ("xmlns:ref" as "ref"), in every form. The
    // attributes that the request's form writes itself name no member (inMarks). In JSON,
    // where the mapping writes the XML, an attribute whose prefix the command does not
    // declare is refused with kUnboundPrefixText. In SOAP, a reference of the SOAP 1.2
    // encoding (a "ref", whatever its prefix), which the daemon does not resolve (it resolves the
    // "href" multi-references before, and refuses these there already), is refused with
    // xmlSOAPReferences::kEncodedReferenceText: relayed, its element would go on without its
    // value.
    enum class FormMarks {
        none,
        // The JSON mapping wrote each element's JSON kind into its attribute "type".
        jsonKinds,
        // SOAP: the attributes of the schema-instance, SOAP encoding and envelope namespaces
        // (xsi:type, xsi:nil, enc:arrayType, env:encodingStyle) that SOAP stacks write on
        // parameters, by the namespace declarations in force, and the marks of references,
        // ids and roots (xmlSOAPReferences).
        soap
    };
    static void checkNoParameterAttributes(const TiXmlElement& inCommand, const oxWSDL* inModel,
                                           const TiXmlElement* inDecl, FormMarks inMarks);

    // Where a value of the path lies in the relayed command.
    struct PathPlace {
        // The element the value nests in (the command for a name without ":"); null when
        // the command holds no element on the way.
        TiXmlElement* parent = nullptr;
        // The elements there that the central server could read as the value: those with
        // the same() name as the name's last part, or every item when the parent is an
        // array (so declared by the model, or marked so by the JSON mapping).
        std::vector<TiXmlElement*> members;
        bool array = false;
    };
    // Finds the place of the path value inName, its parts compared by same(). Throws 293
    // when an element on the way is given twice or holds a text of its own (a value where
    // the path's object goes), and when a place that is no array holds the value twice.
    static PathPlace findPathPlace(TiXmlElement& inCommand, const std::string& inName, const oxWSDL* inModel,
                                   const TiXmlElement* inDecl);
    // Throws 293 with kConflictText (naming inName) unless every member is a text that names
    // the path value, and an array holds nothing beside its items.
    static void checkPathPlace(const PathPlace& inPlace, const std::string& inName, const std::string& inPathValue);
};
