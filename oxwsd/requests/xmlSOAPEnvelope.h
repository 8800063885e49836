#pragma once
// Which element of a SOAP request is its Envelope and which its Body, decided here alone for
// every reader of the request (the pass that finds the session a body names before the
// tree is built, and request dispatch on the tree).
//
// They are read as SOAP stacks read them, by namespace and local name: the root "Envelope"
// in the SOAP 1.1 or 1.2 envelope namespace and its child "Body" in the same namespace,
// whatever the prefix of either, or none (a prefix is only a spelling of its namespace: the
// default namespace, as Go's encoding/xml writes it, and a second prefix bound to the
// envelope's namespace, as suds writes the Body, are read alike). The Envelope's namespace is
// the request's SOAP version. Refused (293), never read one way:
// - a root "Envelope" in another namespace, in none, or under a prefix that nothing
//   declares (a root of another local name holds no command);
// - a child of the Envelope named "Body" that is not in the Envelope's namespace (another
//   namespace, none, the other SOAP version's), which a reader that goes by the name alone
//   would take for the Body; a second Body;
// - what SOAP forbids and its stacks refuse: an attribute without a namespace on a SOAP 1.1
//   Envelope (a namespace declaration is none), and an element after a SOAP 1.2 Body;
// - a prefix that nothing declares on the Envelope, on one of its children or on the
//   command: a namespace reader refuses the document;
// - a reference (an "href" or a "ref", whatever its prefix) on the Envelope, on one of its
//   children (the Header, the Body) or on the command: its content would come from
//   elsewhere, so that the command, or its parameters, would be made by the resolution of
//   references rather than sent.

#include <string>
#include <string_view>

#include <tinyxml.h>

#include "requests/xmlSOAPReferences.h"

class xmlSOAPEnvelope {
public:
    static constexpr std::string_view kSOAP11Namespace = "http://schemas.xmlsoap.org/soap/envelope/";
    static constexpr std::string_view kSOAP12Namespace = "http://www.w3.org/2003/05/soap-envelope";

    static constexpr const char* kUndeclaredPrefixText = "The request's \"$n\" has a prefix that it does not declare.";
    static constexpr const char* kEnvelopeNamespaceText =
        "The request's \"$n\" is in the namespace \"$r\", which is no SOAP envelope's.";
    static constexpr const char* kBodyNamespaceText =
        "The request's \"$n\" in the namespace \"$r\" is named as a Body, but only a Body in the Envelope's "
        "namespace is one.";
    static constexpr const char* kSecondBodyText = "The request's envelope holds more than one Body.";
    static constexpr const char* kEnvelopeReferenceText =
        "The request's \"$n\" refers to \"$r\": the Envelope, its Header, its Body and the command are no references.";
    static constexpr const char* kUnqualifiedAttributeText =
        "The request's SOAP 1.1 Envelope carries the attribute \"$n\" without a namespace, which SOAP 1.1 does not "
        "allow.";
    static constexpr const char* kAfterBodyText =
        "The request's SOAP 1.2 envelope holds \"$n\" after its Body, which SOAP 1.2 does not allow.";

    // How an element reads as the Envelope, or as the Envelope's Body: not at all (another
    // local name), as it, or as an element of its name in a namespace that is not its
    // (refused).
    enum class Reading { no, yes, foreign };

    // The root element of that name, its declarations in force in inScope. outNamespace is
    // the namespace it is in.
    static Reading readEnvelope(std::string_view inName, const xmlSOAPReferences::Scope& inScope,
                                std::string_view& outNamespace);
    // A child of the Envelope of the namespace inEnvelope, its declarations in force.
    static Reading readBody(std::string_view inName, std::string_view inEnvelope,
                            const xmlSOAPReferences::Scope& inScope);
    // The first attribute that the Envelope of the namespace cannot carry (SOAP 1.1's: one
    // without a namespace); null when it carries none.
    static const std::string_view* refusedAttribute(std::string_view inEnvelope,
                                                    const xmlSOAPReferences::Attributes& inAttributes);

    // The name has a prefix that no declaration in force binds (an empty declaration binds
    // none; "xml" is bound by XML itself).
    static bool isUndeclared(std::string_view inName, const xmlSOAPReferences::Scope& inScope);

    // Reads the root of a parsed request: the prefix of its answer and its version.
    explicit xmlSOAPEnvelope(TiXmlDocument& inRequest);

    // The prefix that the answer's envelope takes: the one of the root "Envelope", when it
    // has one that an answer may bind to a SOAP namespace (none reserved by XML, nor "xsi"
    // or "xsd", which the answer binds to the schema's namespaces) and can write (of ASCII
    // characters); false when it has none.
    bool prefix(std::string& outPrefix) const;
    // The root is an Envelope in SOAP 1.2's envelope namespace.
    bool isSOAP12() const { return itsSOAP12; }
    // The Body's first element (xmlSOAPReferences::commandOf), where the Envelope holds one
    // Body; null when the request holds no command. Throws 293 as the class says and as
    // commandOf.
    TiXmlElement* command() const;

private:
    TiXmlElement* itsRoot;
    bool itsSOAP12 = false;
};
