/*
 * Classifies the attributes of SOAP request elements, taken either from a TinyXML tree or from the
 * raw text of a start tag, as ids, references, encoded references, encoding roots or nil marks.
 * Scope keeps one stack of bindings per prefix plus a log of who declared what at which depth:
 * begin() unwinds that log, declare() pushes onto it, and qualified() and qualifiedElement() read
 * the top of each stack. roleOf adds a namespace-checked "root" test to markOf's prefix-blind name
 * test. standingOf folds every root attribute of an element into one Standing, which
 * commandRefusal and commandOf turn into a thrown refusal. readStartTag yields the same Attributes
 * shape as attributesOf, so standingOf serves both sources.
 */
#include "requests/xmlSOAPReferences.h"

#include "messages/oxErrorCodes.h"
#include "messages/oxException.h"
#include "util/oxLatin1.h"
#include "util/oxParameterName.h"
#include "util/oxXMLUtil.h"

namespace {

constexpr std::string_view kDefaultDeclaration = "xmlns";
constexpr std::string_view kDeclarationPrefix = "xmlns:";
constexpr std::string_view kXMLSpace = " \t\r\n";

bool isEncoding(std::string_view inNamespace) {
    return inNamespace == xmlSOAPReferences::kSOAP11Encoding || inNamespace == xmlSOAPReferences::kSOAP12Encoding;
}

// A value as the schema's types read it: the blanks around it collapse.
std::string_view collapsed(std::string_view inValue) {
    // Leading and trailing blanks are trimmed: "  true\n" gives "true", and an all-blank or empty
    // value gives an empty view, which no caller's comparison accepts.
    const size_t theFirst = inValue.find_first_not_of(kXMLSpace);
    return theFirst == std::string_view::npos
               ? std::string_view()
               : inValue.substr(theFirst, inValue.find_last_not_of(kXMLSpace) - theFirst + 1);
}

// A root's value as the schema's boolean reads it.
xmlSOAPReferences::Role rootRole(std::string_view inValue) {
    const std::string_view theValue = collapsed(inValue);
    // Comparison is case-sensitive: "TRUE" or an empty value falls through to unreadableRoot.
    if (theValue == "0" || theValue == "false") return xmlSOAPReferences::Role::notRoot;
    if (theValue == "1" || theValue == "true") return xmlSOAPReferences::Role::root;
    return xmlSOAPReferences::Role::unreadableRoot;
}

// XML's blanks: what separates the parts of a start tag.
bool isTagSpace(char inChar) { return std::string_view(" \t\n\r").find(inChar) != std::string_view::npos; }

// The characters of a name that the pass reads: a letter, "_" or ":" first, then also
// digits, "-" and "."; any other byte (one above 0x7F too) leaves the tag unread.
bool isNameStart(char inChar) {
    return (inChar >= 'a' && inChar <= 'z') || (inChar >= 'A' && inChar <= 'Z') || inChar == '_' || inChar == ':';
}
bool isNameCharacter(char inChar) {
    return isNameStart(inChar) || (inChar >= '0' && inChar <= '9') || inChar == '-' || inChar == '.';
}

}  // namespace

// --- Scope ---------------------------------------------------------------------------------

void xmlSOAPReferences::Scope::begin(int inDepth) {
    // Every declaration made at inDepth or deeper goes out of force. With itsDeclared
    // [(1,""),(3,"a")], begin(3) for a sibling pops "a" and keeps the depth-1 default. The
    // prefix's own stack is popped first because its key is read from itsDeclared.back(); any
    // outer binding of that prefix then shows again.
    while (!itsDeclared.empty() && itsDeclared.back().first >= inDepth) {
        itsInForce[itsDeclared.back().second].pop_back();
        itsDeclared.pop_back();
    }
    // declare() stamps this depth on each entry it records.
    itsDepth = inDepth;
}

bool xmlSOAPReferences::Scope::declare(std::string_view inName, std::string_view inValue) {
    std::string_view thePrefix;
    // Only "xmlns" and "xmlns:" followed by a non-empty name are declarations. Every other
    // attribute, "xmlns:" alone included, is ignored and counts as well-formed.
    if (inName != kDefaultDeclaration) {
        if (inName.size() <= kDeclarationPrefix.size() ||
            inName.substr(0, kDeclarationPrefix.size()) != kDeclarationPrefix) {
            return true;
        }
        thePrefix = inName.substr(kDeclarationPrefix.size());
    }
    // The value is kept as a view, so an empty binding is recorded too and hides any outer one for
    // that prefix.
    itsInForce[thePrefix].push_back(inValue);
    itsDeclared.emplace_back(itsDepth, thePrefix);
    // The default namespace may be reset to none; a prefix may not.
    return !inValue.empty() || thePrefix.empty();
}

bool xmlSOAPReferences::Scope::enter(const TiXmlElement& inElement, int inDepth) {
    begin(inDepth);
    bool theDeclared = true;
    for (const TiXmlAttribute* theAttribute = inElement.FirstAttribute(); theAttribute;
         theAttribute = theAttribute->Next()) {
        // declare() is called before the && so that it runs for every attribute, even after an
        // earlier one has returned false.
        theDeclared = declare(theAttribute->NameTStr(), theAttribute->ValueStr()) && theDeclared;
    }
    return theDeclared;
}

// Parent() walks innermost first and skips non-element nodes such as the document. Entering the
// ancestors in reverse gives them depths 1..n. For a command under Envelope/Body, Envelope gets 1,
// Body gets 2, and 3 is returned.
int xmlSOAPReferences::Scope::enterAncestorsOf(const TiXmlElement& inElement) {
    std::vector<const TiXmlElement*> theAncestors;
    for (const TiXmlNode* theNode = inElement.Parent(); theNode; theNode = theNode->Parent()) {
        if (const TiXmlElement* theElement = theNode->ToElement()) theAncestors.push_back(theElement);
    }
    int theDepth = 0;
    for (auto theAncestor = theAncestors.rbegin(); theAncestor != theAncestors.rend(); ++theAncestor) {
        enter(**theAncestor, ++theDepth);
    }
    return theDepth + 1;
}

const std::string_view* xmlSOAPReferences::Scope::find(std::string_view inPrefix) const {
    const auto theFound = itsInForce.find(inPrefix);
    // An empty stack left by begin() reads as undeclared. The pointer stays valid only until that
    // prefix's stack next changes.
    return theFound == itsInForce.end() || theFound->second.empty() ? nullptr : &theFound->second.back();
}

std::pair<std::string_view, std::string_view> xmlSOAPReferences::Scope::qualified(std::string_view inName) const {
    const size_t theColon = inName.find(':');
    // The empty prefix is the default namespace's, which no attribute is in.
    if (theColon == std::string_view::npos || theColon == 0) return {};
    // An undeclared prefix returns both parts empty, so a caller comparing the local name also
    // sees no match.
    const std::string_view* const theNamespace = find(inName.substr(0, theColon));
    if (!theNamespace) return {};
    return {*theNamespace, inName.substr(theColon + 1)};
}

std::pair<std::string_view, std::string_view> xmlSOAPReferences::Scope::qualifiedElement(
    std::string_view inName) const {
    // Prefixed names follow the attribute rule. An unprefixed name takes the default namespace,
    // which is empty when none is declared or it was reset with xmlns="".
    if (inName.find(':') != std::string_view::npos) return qualified(inName);
    const std::string_view* const theDefault = find(std::string_view());
    return {theDefault ? *theDefault : std::string_view(), inName};
}

// --- Roles ---------------------------------------------------------------------------------

xmlSOAPReferences::Role xmlSOAPReferences::markOf(std::string_view inName) {
    // A declaration binds a prefix: "xmlns:id" is no id.
    if (oxXMLUtil::isNamespaceDeclaration(inName)) return Role::other;
    const std::string_view theLocal = oxParameterName::localName(inName);
    if (theLocal == kIdName) return Role::id;
    if (theLocal == kReferenceName) return Role::reference;
    if (theLocal == kEncodedReferenceName) return Role::encodedReference;
    return Role::other;
}

xmlSOAPReferences::Role xmlSOAPReferences::roleOf(std::string_view inName, std::string_view inValue,
                                                  const Scope& inScope) {
    const Role theMark = markOf(inName);
    // A name-only role comes first, so "x:id" is an id whatever "x" is bound to.
    if (theMark != Role::other) return theMark;
    // Only a qualified "root" can be an encoding's: the look-up is for those alone.
    const size_t theColon = inName.find(':');
    // A textual test avoids a scope lookup for every other attribute. An unprefixed "root" is
    // never an encoding's.
    if (theColon == std::string_view::npos || inName.substr(theColon + 1) != "root") return Role::other;
    const auto [theNamespace, theName] = inScope.qualified(inName);
    // For example, enc:root=" 0 " with enc bound to the SOAP 1.1 encoding gives notRoot. If the
    // prefix is unbound, theName is empty and the result is other.
    if (theName == "root" && isEncoding(theNamespace)) return rootRole(inValue);
    return Role::other;
}

const TiXmlAttribute* xmlSOAPReferences::markedAs(const TiXmlElement& inElement, Role inRole) {
    for (const TiXmlAttribute* theAttribute = inElement.FirstAttribute(); theAttribute;
         theAttribute = theAttribute->Next()) {
        // Attributes are checked in document order, so when both "id" and "x:id" appear, the first
        // one written wins.
        if (markOf(theAttribute->NameTStr()) == inRole) return theAttribute;
    }
    return nullptr;
}

std::string xmlSOAPReferences::referenceOf(const TiXmlElement& inElement) {
    const TiXmlAttribute* const theReference = markedAs(inElement, Role::reference);
    // The value is copied, unlike idOf's pointer, which points into the attribute.
    return theReference ? theReference->ValueStr() : std::string();
}

const char* xmlSOAPReferences::idOf(const TiXmlElement& inElement) {
    const TiXmlAttribute* const theId = markedAs(inElement, Role::id);
    return theId ? theId->Value() : nullptr;
}

bool xmlSOAPReferences::isNilMark(std::string_view inName, const Scope& inScope) {
    // This cheap local-name test runs before the namespace lookup.
    if (oxParameterName::localName(inName) != "nil") return false;
    const auto [theNamespace, theName] = inScope.qualified(inName);
    return theName == "nil" && theNamespace == kSchemaInstance;
}

bool xmlSOAPReferences::marksNil(std::string_view inValue) {
    const std::string_view theValue = collapsed(inValue);
    // Case-sensitive after trimming: " 1 " marks nil, "True" does not.
    return theValue == "true" || theValue == "1";
}

void xmlSOAPReferences::attributesOf(const TiXmlElement& inElement, Attributes& outAttributes) {
    // Clearing lets a caller reuse one vector across elements. The pairs are views into the
    // element's attributes.
    outAttributes.clear();
    for (const TiXmlAttribute* theAttribute = inElement.FirstAttribute(); theAttribute;
         theAttribute = theAttribute->Next()) {
        outAttributes.emplace_back(theAttribute->NameTStr(), theAttribute->ValueStr());
    }
}

xmlSOAPReferences::Standing xmlSOAPReferences::standingOf(const Attributes& inAttributes, const Scope& inScope,
                                                          std::string_view* outRoot) {
    Standing theStanding = Standing::unmarked;
    for (const auto& [theName, theValue] : inAttributes) {
        const Role theRole = roleOf(theName, theValue, inScope);
        Standing theSaid = Standing::unreadable;
        if (theRole == Role::notRoot) {
            theSaid = Standing::notRoot;
        } else if (theRole == Role::root) {
            theSaid = Standing::rootMarked;
        } else if (theRole != Role::unreadableRoot) {
            // Non-root attributes neither change the standing nor outRoot, so outRoot ends up
            // holding the last root's value.
            continue;
        }
        if (outRoot) *outRoot = theValue;
        // Two roots that say otherwise are read either way.
        theStanding = theStanding == Standing::unmarked || theStanding == theSaid ? theSaid : Standing::unreadable;
    }
    return theStanding;
}

const char* xmlSOAPReferences::namedId(const TiXmlElement& inReference) {
    const TiXmlAttribute* const theReference = markedAs(inReference, Role::reference);
    const char* const theValue = theReference ? theReference->Value() : nullptr;
    // "#a1" gives "a1"; "a1" or an empty value gives null; "#" alone gives an empty string.
    return theValue && theValue[0] == '#' ? theValue + 1 : nullptr;
}

const char* xmlSOAPReferences::commandRefusal(const Attributes& inAttributes, const Scope& inScope,
                                              std::string_view& outRoot) {
    // Both unmarked and rootMarked accept the element.
    switch (standingOf(inAttributes, inScope, &outRoot)) {
        case Standing::notRoot:
            return kNotRootCommandText;
        case Standing::unreadable:
            return kRootText;
        default:
            return nullptr;
    }
}

TiXmlElement* xmlSOAPReferences::commandOf(const TiXmlElement& inBody) {
    TiXmlElement* const theCommand = const_cast<TiXmlElement&>(inBody).FirstChildElement();
    if (!theCommand) return nullptr;
    Scope theScope;
    // The command is entered at the depth after its ancestors, so a prefix it declares itself
    // resolves its own root attribute.
    theScope.enter(*theCommand, theScope.enterAncestorsOf(*theCommand));
    Attributes theAttributes;
    attributesOf(*theCommand, theAttributes);
    std::string_view theRoot;
    if (const char* theRefusal = commandRefusal(theAttributes, theScope, theRoot)) {
        // 'n' and 'r' fill the $n and $r of the refusal text with the element name and the root
        // value.
        throw oxException(oxErr_invalidArgument, theRefusal, 'n', oxLatin1::shown(theCommand->ValueStr()), 'r',
                          oxLatin1::shown(theRoot));
    }
    return theCommand;
}

void xmlSOAPReferences::refuseEmptyPrefix(const TiXmlElement& inElement) {
    std::string thePrefix;
    for (const TiXmlAttribute* theAttribute = inElement.FirstAttribute(); theAttribute;
         theAttribute = theAttribute->Next()) {
        const std::string& theName = theAttribute->NameTStr();
        // Only the first prefix declared with an empty namespace is named. If none is found, the
        // refusal is still thrown with an empty prefix.
        if (theAttribute->ValueStr().empty() && theName.size() > kDeclarationPrefix.size() &&
            theName.compare(0, kDeclarationPrefix.size(), kDeclarationPrefix) == 0) {
            thePrefix = theName.substr(kDeclarationPrefix.size());
            break;
        }
    }
    throw oxException(oxErr_invalidArgument, kEmptyPrefixText, 'n', oxLatin1::shown(inElement.ValueStr()), 'r',
                      oxLatin1::shown(thePrefix));
}

void xmlSOAPReferences::refuseEncodedReference(const TiXmlElement& inElement, const std::string& inReference) {
    throw oxException(oxErr_invalidArgument, kEncodedReferenceText, 'n', oxLatin1::shown(inElement.ValueStr()), 'r',
                      oxLatin1::shown(inReference));
}

// --- Start tags in a text ------------------------------------------------------------------

bool xmlSOAPReferences::readStartTag(std::string_view inTag, Attributes& outAttributes) {
    // On a false return, outAttributes keeps the pairs read before the failure.
    outAttributes.clear();
    // The element's name, then the attributes up to the tag's end.
    size_t theAt = 1;
    while (theAt < inTag.size() && !isTagSpace(inTag[theAt]) && inTag[theAt] != '/' && inTag[theAt] != '>') ++theAt;
    for (;;) {
        // The position before the blanks is recorded so that a missing separator between
        // attributes can be detected.
        const size_t theBlanks = theAt;
        while (theAt < inTag.size() && isTagSpace(inTag[theAt])) ++theAt;
        // Running off the end means the tag has no ">", so nothing is read.
        if (theAt >= inTag.size()) return false;
        // Trace of `<a x="1"/>`: the name ends at 2, "x" is read, "=" is at 4, the quote at 5
        // closes at 7, and "1" is stored. At 8 the "/" ends the tag with true.
        if (inTag[theAt] == '/' || inTag[theAt] == '>') return true;
        // XML separates attributes by blanks.
        if (theAt == theBlanks) return false;
        const size_t theNameStart = theAt;
        if (!isNameStart(inTag[theAt])) return false;
        while (theAt < inTag.size() && isNameCharacter(inTag[theAt])) ++theAt;
        const std::string_view theName = inTag.substr(theNameStart, theAt - theNameStart);
        while (theAt < inTag.size() && isTagSpace(inTag[theAt])) ++theAt;
        if (theAt >= inTag.size() || inTag[theAt] != '=') return false;
        ++theAt;
        while (theAt < inTag.size() && isTagSpace(inTag[theAt])) ++theAt;
        if (theAt >= inTag.size() || (inTag[theAt] != '"' && inTag[theAt] != '\'')) return false;
        // The closing quote must match the opening one, so a single-quoted value may contain '"'.
        const size_t theClose = inTag.find(inTag[theAt], theAt + 1);
        if (theClose == std::string_view::npos) return false;
        const std::string_view theValue = inTag.substr(theAt + 1, theClose - theAt - 1);
        // XML gives an entity's character and a blank for a line end or a tab, and holds no
        // "<" in a value: the text alone does not tell the value.
        if (theValue.find_first_of("&<\t\n\r") != std::string_view::npos) return false;
        // Both views point into inTag, so the text must outlive outAttributes.
        outAttributes.emplace_back(theName, theValue);
        theAt = theClose + 1;
    }
}
