#pragma once
// Which element of a SOAP request is its Envelope and which its Body, decided here alone for
// every reader of the request (the pass that finds the session a body names before the
// tree is built, and request dispatch on the tree).
//
// Request dispatch reads them by their names: the root "<prefix>:Envelope" and its child
// "<prefix>:Body" with the same prefix. A standard SOAP reader reads them by namespace: the
// root "Envelope" in the SOAP 1.1 or 1.2 envelope namespace and its child "Body" in the
// same namespace, whatever the prefix. A request is read where both readings agree; where
// they could differ it is refused (293), never read one way:
// - a root "<prefix>:Envelope" whose prefix is not declared, or is bound to another
//   namespace than SOAP 1.1's or 1.2's envelope namespace;
// - a child of the Envelope that is a Body by one reading and not by the other (its prefix
//   rebound to another namespace, a SOAP Body under another prefix or in the default
//   namespace, a Body of the other SOAP version's namespace);
// - a second Body;
// - a prefix that nothing declares on the Envelope, on one of its children or on the
//   command: a namespace reader refuses the document;
// - a reference (an "href") on the Envelope, on one of its children (the Header, the Body)
//   or on the command: its content would come from elsewhere, so that the command, or its
//   parameters, would be made by the resolution of references rather than sent.
// A root that is no "<prefix>:Envelope" (an "Envelope" without a prefix included) holds no
// command. The envelope's version is the namespace its prefix is bound to.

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
    static constexpr const char* kBodyReadingText =
        "The request's \"$n\" in the namespace \"$r\" is the envelope's Body by its name or by its namespace, but not "
        "by both.";
    static constexpr const char* kSecondBodyText = "The request's envelope holds more than one Body.";
    static constexpr const char* kEnvelopeReferenceText =
        "The request's \"$n\" refers to \"$r\": the Envelope, its Header, its Body and the command are no references.";

    // How an element reads as the Envelope, or as the Envelope's Body: not at all, by both
    // readings, or by one of them only (refused).
    enum class Reading { no, yes, either };

    // The root element of that name, its declarations in force in inScope. outPrefix is
    // the prefix of "<prefix>:Envelope", outNamespace the namespace bound to it.
    static Reading readEnvelope(std::string_view inName, const xmlSOAPReferences::Scope& inScope,
                                std::string_view& outPrefix, std::string_view& outNamespace);
    // A child of the Envelope of that prefix and namespace, its declarations in force.
    static Reading readBody(std::string_view inName, std::string_view inPrefix, std::string_view inNamespace,
                            const xmlSOAPReferences::Scope& inScope);

    // The name has a prefix that no declaration in force binds (an empty declaration binds
    // none; "xml" is bound by XML itself).
    static bool isUndeclared(std::string_view inName, const xmlSOAPReferences::Scope& inScope);

    // Reads the root of a parsed request: the prefix of its answer and its version.
    explicit xmlSOAPEnvelope(TiXmlDocument& inRequest);

    // The prefix before a root's ":Envelope" (ASCII case ignored); false when the root's
    // name has none.
    bool prefix(std::string& outPrefix) const;
    // The root's prefix is bound to SOAP 1.2's envelope namespace.
    bool isSOAP12() const { return itsSOAP12; }
    // The Body's first element (xmlSOAPReferences::commandOf), where both readings find one
    // Body; null when the request holds no command. Throws 293 where the readings differ,
    // for a reference on the Envelope, its children or the command, and as commandOf.
    TiXmlElement* command() const;

private:
    TiXmlElement* itsRoot;
    bool itsSOAP12 = false;
};
