#include "requests/xmlSOAPEnvelope.h"

#include "messages/oxErrorCodes.h"
#include "messages/oxException.h"
#include "util/oxLatin1.h"
#include "util/oxStopCheck.h"
#include "util/oxStringUtils.h"

namespace {

using References = xmlSOAPReferences;

constexpr std::string_view kEnvelopeSuffix = ":Envelope";
constexpr std::string_view kBodySuffix = ":Body";
constexpr std::string_view kBodyName = "Body";
constexpr std::string_view kXMLPrefix = "xml";

bool isEnvelopeNamespace(std::string_view inNamespace) {
    return inNamespace == xmlSOAPEnvelope::kSOAP11Namespace || inNamespace == xmlSOAPEnvelope::kSOAP12Namespace;
}

// The element is a reference: what it holds would come from another element.
void refuseReference(const TiXmlElement& inElement) {
    if (const char* theReference = inElement.Attribute(References::kReferenceName)) {
        throw oxException(oxErr_invalidArgument, xmlSOAPEnvelope::kEnvelopeReferenceText, 'n',
                          oxLatin1::shown(inElement.ValueStr()), 'r', oxLatin1::shown(theReference));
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
                                                       std::string_view& outPrefix, std::string_view& outNamespace) {
    if (inName.size() < kEnvelopeSuffix.size() ||
        inName.substr(inName.size() - kEnvelopeSuffix.size()) != kEnvelopeSuffix) {
        return Reading::no;
    }
    outPrefix = inName.substr(0, inName.size() - kEnvelopeSuffix.size());
    const std::string_view* const theNamespace = outPrefix.empty() ? nullptr : inScope.find(outPrefix);
    outNamespace = theNamespace ? *theNamespace : std::string_view();
    return isEnvelopeNamespace(outNamespace) ? Reading::yes : Reading::either;
}

xmlSOAPEnvelope::Reading xmlSOAPEnvelope::readBody(std::string_view inName, std::string_view inPrefix,
                                                   std::string_view inNamespace,
                                                   const xmlSOAPReferences::Scope& inScope) {
    const bool theNamed = inName.size() == inPrefix.size() + kBodySuffix.size() &&
                          inName.substr(0, inPrefix.size()) == inPrefix &&
                          inName.substr(inPrefix.size()) == kBodySuffix;
    const auto [theNamespace, theLocal] = inScope.qualifiedElement(inName);
    // A Body of either version's namespace: a reader of the other version, or one that
    // takes both, may read it.
    const bool theQualified = theLocal == kBodyName && isEnvelopeNamespace(theNamespace);
    if (theNamed && theQualified && theNamespace == inNamespace) return Reading::yes;
    return theNamed || theQualified ? Reading::either : Reading::no;
}

bool xmlSOAPEnvelope::isUndeclared(std::string_view inName, const xmlSOAPReferences::Scope& inScope) {
    const size_t theColon = inName.find(':');
    if (theColon == std::string_view::npos) return false;
    const std::string_view thePrefix = inName.substr(0, theColon);
    if (thePrefix == kXMLPrefix) return false;
    // An empty declaration binds no prefix.
    const std::string_view* const theNamespace = thePrefix.empty() ? nullptr : inScope.find(thePrefix);
    return !theNamespace || theNamespace->empty();
}

xmlSOAPEnvelope::xmlSOAPEnvelope(TiXmlDocument& inRequest) : itsRoot(inRequest.RootElement()) {
    std::string thePrefix;
    if (!prefix(thePrefix)) return;
    const std::string* const theNamespace = itsRoot->Attribute("xmlns:" + thePrefix);
    itsSOAP12 = theNamespace && *theNamespace == kSOAP12Namespace;
}

bool xmlSOAPEnvelope::prefix(std::string& outPrefix) const {
    if (!itsRoot || !oxStringUtils::endsWith(itsRoot->ValueStr(), std::string(kEnvelopeSuffix), false)) return false;
    outPrefix = itsRoot->ValueStr().substr(0, itsRoot->ValueStr().size() - kEnvelopeSuffix.size());
    return true;
}

TiXmlElement* xmlSOAPEnvelope::command() const {
    if (!itsRoot) return nullptr;
    References::Scope theScope;
    theScope.enter(*itsRoot, 1);
    std::string_view thePrefix;
    std::string_view theNamespace;
    switch (readEnvelope(itsRoot->ValueStr(), theScope, thePrefix, theNamespace)) {
        case Reading::no:
            return nullptr;
        case Reading::either:
            refuseUndeclared(*itsRoot, theScope);
            throw oxException(oxErr_invalidArgument, kEnvelopeNamespaceText, 'n', oxLatin1::shown(itsRoot->ValueStr()),
                              'r', oxLatin1::shown(theNamespace));
        case Reading::yes:
            break;
    }
    refuseReference(*itsRoot);
    TiXmlElement* theBody = nullptr;
    for (TiXmlElement* theChild = itsRoot->FirstChildElement(); theChild; theChild = theChild->NextSiblingElement()) {
        oxStopCheck::step();
        theScope.enter(*theChild, 2);
        refuseUndeclared(*theChild, theScope);
        refuseReference(*theChild);
        switch (readBody(theChild->ValueStr(), thePrefix, theNamespace, theScope)) {
            case Reading::no:
                break;
            case Reading::either:
                throw oxException(oxErr_invalidArgument, kBodyReadingText, 'n', oxLatin1::shown(theChild->ValueStr()),
                                  'r', oxLatin1::shown(theScope.qualifiedElement(theChild->ValueStr()).first));
            case Reading::yes:
                if (theBody) throw oxException(oxErr_invalidArgument, kSecondBodyText);
                theBody = theChild;
                break;
        }
    }
    TiXmlElement* const theCommand = theBody ? References::commandOf(*theBody) : nullptr;
    if (!theCommand) return nullptr;
    theScope.enter(*theBody, 2);
    theScope.enter(*theCommand, 3);
    refuseUndeclared(*theCommand, theScope);
    refuseReference(*theCommand);
    return theCommand;
}
