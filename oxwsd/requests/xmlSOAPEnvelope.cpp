/*
 * Decides which element of a parsed request is its Envelope, which its Body and which its command,
 * by namespace and local name rather than by the spelling of a prefix. readNamed serves both
 * readEnvelope and readBody, which differ only in the namespace test they pass to it. The
 * constructor reads the root once to learn the version. command() walks from the root to the
 * Envelope's children and then to the command, entering each element into a Scope at depths 1, 2
 * and 3 so that its prefixes resolve against the declarations in force. Each element on that path
 * is checked for an undeclared prefix and a reference before the next is read; any refusal is an
 * oxException with oxErr_invalidArgument.
 */
#include "requests/xmlSOAPEnvelope.h"

#include <utility>

#include "messages/oxErrorCodes.h"
#include "messages/oxException.h"
#include "util/oxLatin1.h"
#include "util/oxStopCheck.h"
#include "util/oxStringUtils.h"
#include "util/oxXMLUtil.h"

namespace {

using References = xmlSOAPReferences;

constexpr std::string_view kEnvelopeName = "Envelope";
constexpr std::string_view kBodyName = "Body";
constexpr std::string_view kXMLPrefix = "xml";
// The prefixes that the answer's envelope binds to the schema's namespaces.
constexpr std::string_view kAnswerPrefixes[] = {"xsi", "xsd"};

bool isEnvelopeNamespace(std::string_view inNamespace) {
    return inNamespace == xmlSOAPEnvelope::kSOAP11Namespace || inNamespace == xmlSOAPEnvelope::kSOAP12Namespace;
}

// A name's prefix (empty for none) and local name, as a namespace reader splits it.
std::pair<std::string_view, std::string_view> splitName(std::string_view inName) {
    // Only the first colon splits: "a:b:c" gives prefix "a" and local name "b:c", which matches
    // neither "Envelope" nor "Body".
    const size_t theColon = inName.find(':');
    if (theColon == std::string_view::npos) return {std::string_view(), inName};
    return {inName.substr(0, theColon), inName.substr(theColon + 1)};
}

// How an element of that local name reads: not at all under another name, else as the
// element when it is in the namespace inIs says and its prefix is declared.
template <typename Is>
xmlSOAPEnvelope::Reading readNamed(std::string_view inName, std::string_view inLocal,
                                   const xmlSOAPReferences::Scope& inScope, std::string_view& outNamespace, Is inIs) {
    // An element whose local name matches is never ignored: it reads as yes or as foreign, so a
    // misplaced Envelope or Body is refused rather than skipped.
    if (splitName(inName).second != inLocal) return xmlSOAPEnvelope::Reading::no;
    outNamespace = inScope.qualifiedElement(inName).first;
    // An undeclared prefix makes the element foreign even when its namespace would pass, so
    // callers can refuse it as undeclared first.
    const bool theIs = !xmlSOAPEnvelope::isUndeclared(inName, inScope) && inIs(outNamespace);
    return theIs ? xmlSOAPEnvelope::Reading::yes : xmlSOAPEnvelope::Reading::foreign;
}

// The element is a reference: what it holds would come from another element.
void refuseReference(const TiXmlElement& inElement) {
    // Attributes are tried in document order, and the first whose mark is a reference or an
    // encoded reference is named in the refusal.
    for (const TiXmlAttribute* theAttribute = inElement.FirstAttribute(); theAttribute;
         theAttribute = theAttribute->Next()) {
        const References::Role theRole = References::markOf(theAttribute->NameTStr());
        if (theRole != References::Role::reference && theRole != References::Role::encodedReference) continue;
        throw oxException(oxErr_invalidArgument, xmlSOAPEnvelope::kEnvelopeReferenceText, 'n',
                          oxLatin1::shown(inElement.ValueStr()), 'r', oxLatin1::shown(theAttribute->ValueStr()));
    }
}

// The element's name has a prefix that no declaration in force binds: a namespace reader
// refuses the document.
void refuseUndeclared(const TiXmlElement& inElement, const xmlSOAPReferences::Scope& inScope) {
    if (xmlSOAPEnvelope::isUndeclared(inElement.ValueStr(), inScope)) {
        throw oxException(oxErr_invalidArgument, xmlSOAPEnvelope::kUndeclaredPrefixText, 'n',
                          oxLatin1::shown(inElement.ValueStr()));
    }
}

}  // namespace

xmlSOAPEnvelope::Reading xmlSOAPEnvelope::readEnvelope(std::string_view inName, const xmlSOAPReferences::Scope& inScope,
                                                       std::string_view& outNamespace) {
    return readNamed(inName, kEnvelopeName, inScope, outNamespace, isEnvelopeNamespace);
}

xmlSOAPEnvelope::Reading xmlSOAPEnvelope::readBody(std::string_view inName, std::string_view inEnvelope,
                                                   const xmlSOAPReferences::Scope& inScope) {
    std::string_view theNamespace;
    return readNamed(inName, kBodyName, inScope, theNamespace,
                     [inEnvelope](std::string_view inNamespace) { return inNamespace == inEnvelope; });
}

const std::string_view* xmlSOAPEnvelope::refusedAttribute(std::string_view inEnvelope,
                                                          const xmlSOAPReferences::Attributes& inAttributes) {
    // Only a SOAP 1.1 Envelope is limited here; any other namespace returns null at once.
    if (inEnvelope != kSOAP11Namespace) return nullptr;
    for (const auto& theAttribute : inAttributes) {
        const std::string_view& theName = theAttribute.first;
        if (theName.find(':') == std::string_view::npos && !oxXMLUtil::isNamespaceDeclaration(theName)) {
            // The result points into inAttributes, so it is valid only while that container lives;
            // command() uses it at once.
            return &theName;
        }
    }
    return nullptr;
}

bool xmlSOAPEnvelope::isUndeclared(std::string_view inName, const xmlSOAPReferences::Scope& inScope) {
    const size_t theColon = inName.find(':');
    if (theColon == std::string_view::npos) return false;
    const std::string_view thePrefix = inName.substr(0, theColon);
    // The "xml" prefix is bound by XML itself and needs no declaration.
    if (thePrefix == kXMLPrefix) return false;
    // An empty declaration binds no prefix.
    const std::string_view* const theNamespace = thePrefix.empty() ? nullptr : inScope.find(thePrefix);
    return !theNamespace || theNamespace->empty();
}

// An empty document leaves itsRoot null; itsSOAP12 then stays false and command() returns null.
xmlSOAPEnvelope::xmlSOAPEnvelope(TiXmlDocument& inRequest) : itsRoot(inRequest.RootElement()) {
    if (!itsRoot) return;
    References::Scope theScope;
    theScope.enter(*itsRoot, 1);
    std::string_view theNamespace;
    // A foreign Envelope only leaves itsSOAP12 false here; command() is what refuses it.
    itsSOAP12 =
        readEnvelope(itsRoot->ValueStr(), theScope, theNamespace) == Reading::yes && theNamespace == kSOAP12Namespace;
}

bool xmlSOAPEnvelope::prefix(std::string& outPrefix) const {
    if (!itsRoot) return false;
    const auto [thePrefix, theLocal] = splitName(itsRoot->ValueStr());
    // An Envelope in the default namespace has no prefix to reuse, so the result is false.
    if (theLocal != kEnvelopeName || thePrefix.empty()) return false;
    // XML reserves the prefixes that begin with "xml" for itself.
    if (oxStringUtils::compare(thePrefix.substr(0, kXMLPrefix.size()), kXMLPrefix, false) == 0) return false;
    for (const std::string_view theTaken : kAnswerPrefixes) {
        if (thePrefix == theTaken) return false;
    }
    // The answer's writer puts out the names of attributes in ASCII: a prefix beyond it
    // would make its declaration no name of XML.
    if (!oxStringUtils::isASCII(thePrefix)) return false;
    outPrefix.assign(thePrefix);
    return true;
}

TiXmlElement* xmlSOAPEnvelope::command() const {
    if (!itsRoot) return nullptr;
    // The scope is rebuilt on each call, so command() keeps no state between calls.
    References::Scope theScope;
    theScope.enter(*itsRoot, 1);
    std::string_view theNamespace;
    switch (readEnvelope(itsRoot->ValueStr(), theScope, theNamespace)) {
        case Reading::no:
            return nullptr;
        case Reading::foreign:
            // For a foreign Envelope, an undeclared prefix is reported in preference to the
            // namespace refusal.
            refuseUndeclared(*itsRoot, theScope);
            throw oxException(oxErr_invalidArgument, kEnvelopeNamespaceText, 'n', oxLatin1::shown(itsRoot->ValueStr()),
                              'r', oxLatin1::shown(theNamespace));
        case Reading::yes:
            break;
    }
    refuseReference(*itsRoot);
    References::Attributes theAttributes;
    References::attributesOf(*itsRoot, theAttributes);
    if (const std::string_view* theRefused = refusedAttribute(theNamespace, theAttributes)) {
        throw oxException(oxErr_invalidArgument, kUnqualifiedAttributeText, 'n', oxLatin1::shown(*theRefused));
    }
    TiXmlElement* theBody = nullptr;
    for (TiXmlElement* theChild = itsRoot->FirstChildElement(); theChild; theChild = theChild->NextSiblingElement()) {
        oxStopCheck::step();
        // Each child's declarations are entered at depth 2 before its name is read, so a Body's
        // own xmlns can put it in the Envelope's namespace.
        theScope.enter(*theChild, 2);
        refuseUndeclared(*theChild, theScope);
        refuseReference(*theChild);
        const Reading theReading = readBody(theChild->ValueStr(), theNamespace, theScope);
        if (theReading == Reading::foreign) {
            throw oxException(oxErr_invalidArgument, kBodyNamespaceText, 'n', oxLatin1::shown(theChild->ValueStr()),
                              'r', oxLatin1::shown(theScope.qualifiedElement(theChild->ValueStr()).first));
        }
        // A second Body is refused before the SOAP 1.2 rule below, so under SOAP 1.2 it gets the
        // second-Body text.
        if (theReading == Reading::yes && theBody) throw oxException(oxErr_invalidArgument, kSecondBodyText);
        // Once a Body has been seen, any later child is refused under SOAP 1.2; under SOAP 1.1
        // later children stand.
        if (theBody && theNamespace == kSOAP12Namespace) {
            throw oxException(oxErr_invalidArgument, kAfterBodyText, 'n', oxLatin1::shown(theChild->ValueStr()));
        }
        if (theReading == Reading::yes) theBody = theChild;
    }
    TiXmlElement* const theCommand = theBody ? References::commandOf(*theBody) : nullptr;
    if (!theCommand) return nullptr;
    // After the loop, depth 2 holds the last child's declarations, which under SOAP 1.1 need not
    // be the Body's; the Body is entered again before the command is resolved.
    theScope.enter(*theBody, 2);
    theScope.enter(*theCommand, 3);
    refuseUndeclared(*theCommand, theScope);
    refuseReference(*theCommand);
    return theCommand;
}
