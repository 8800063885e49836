/*
 * Groups each parent's child elements by oxParameterName::key, building the map on the parent's
 * first lookup and caching it in itsChildren. named, only and find all reach it through
 * childrenOf. append keeps an index that already exists up to date.
 */
#include "requests/xmlMemberIndex.h"

#include "util/oxParameterName.h"
#include "util/oxStopCheck.h"

xmlMemberIndex::ByKey& xmlMemberIndex::childrenOf(TiXmlElement& inParent) {
    // try_emplace adds an empty map only for a parent not seen before, so each parent's children
    // are walked just once.
    const auto [theEntry, theNew] = itsChildren.try_emplace(&inParent);
    if (theNew) {
        for (TiXmlElement* theChild = inParent.FirstChildElement(); theChild;
             theChild = theChild->NextSiblingElement()) {
            oxStopCheck::step();
            theEntry->second[oxParameterName::key(theChild->ValueStr())].push_back(theChild);
        }
    }
    return theEntry->second;
}

const xmlMemberIndex::Members& xmlMemberIndex::named(TiXmlElement& inParent, const std::string& inPart) {
    const ByKey& theChildren = childrenOf(inParent);
    const auto theFound = theChildren.find(oxParameterName::key(inPart));
    // Returns itsNone, a member, so the caller always gets a reference that stays valid.
    return theFound == theChildren.end() ? itsNone : theFound->second;
}

TiXmlElement* xmlMemberIndex::only(TiXmlElement& inParent, const std::string& inPart, const std::string& inName) {
    const Members& theFound = named(inParent, inPart);
    if (theFound.size() > 1) oxParameterName::refuseRepeated(inName);
    return theFound.empty() ? nullptr : theFound.front();
}

const xmlMemberIndex::Members& xmlMemberIndex::find(TiXmlElement& inParent, const std::vector<std::string>& inParts) {
    if (inParts.empty()) return itsNone;
    TiXmlElement* theElement = &inParent;
    std::string theWay;
    // Every part but the last must lead to one element. For parts {"a","b","c"}, theWay is "a",
    // then "a:b", and a refusal names that path.
    for (std::size_t i = 0; i + 1 < inParts.size(); ++i) {
        theWay += (i == 0 ? "" : ":") + inParts[i];
        theElement = only(*theElement, inParts[i], theWay);
        if (!theElement) return itsNone;
    }
    return named(*theElement, inParts.back());
}

TiXmlElement* xmlMemberIndex::append(TiXmlElement& inParent, TiXmlElement* inChild) {
    TiXmlElement* theChild = inParent.LinkEndChild(inChild)->ToElement();
    const auto theIndexed = itsChildren.find(&inParent);
    // A parent not yet indexed is skipped, because its first lookup scans the appended child
    // anyway.
    if (theIndexed != itsChildren.end())
        theIndexed->second[oxParameterName::key(theChild->ValueStr())].push_back(theChild);
    return theChild;
}
