#pragma once
// The child elements of a request's elements by the name the central server reads them by
// (oxParameterName::key: the local name, ASCII case ignored), so that many parameters of
// the query looked up in a large command cost what the query and the command's bytes do,
// not their product. An element's children are indexed at its first lookup; children
// appended through append() join its index. Meanwhile nothing else may add, remove or
// rename (but in the same() name) a child of an indexed element.

#include <string>
#include <unordered_map>
#include <vector>

#include <tinyxml.h>

class xmlMemberIndex {
public:
    using Members = std::vector<TiXmlElement*>;

    // The children of inParent with the same() name as inPart, in document order.
    const Members& named(TiXmlElement& inParent, const std::string& inPart);
    // The one child of inParent with the same() name as inPart, or null. Throws 293
    // (oxParameterName::kRepeatedText, naming inName) when there are more.
    TiXmlElement* only(TiXmlElement& inParent, const std::string& inPart, const std::string& inName);
    // The elements that a parameter name's parts lead to from inParent, each part compared
    // as same() does. An element on the way that inParent's tree gives twice is refused as
    // only() refuses it (naming the parts up to it).
    const Members& find(TiXmlElement& inParent, const std::vector<std::string>& inParts);
    // Appends inChild (the tree owns it then) to inParent; returns it.
    TiXmlElement* append(TiXmlElement& inParent, TiXmlElement* inChild);

private:
    using ByKey = std::unordered_map<std::string, Members>;
    ByKey& childrenOf(TiXmlElement& inParent);

    std::unordered_map<const TiXmlElement*, ByKey> itsChildren;
    const Members itsNone{};
};
