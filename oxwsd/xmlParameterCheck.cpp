/*
 * Checks that a request's path, query and body never name two different objects or give one
 * parameter twice. Reference texts are compared by reading them into oxObjReference, so a braced
 * reference and a REST object path can name the same object. findMembers walks a parameter's parts
 * down through the body's elements. The check functions throw oxErr_invalidArgument with the
 * parameter's name on a structure, a repeat or a disagreement. checkMembers serves both body
 * checks, with the agreement test passed in.
 */
#include "xmlParameterCheck.h"

#include <iterator>

#include "datastruct/oxObjReference.h"
#include "messages/oxErrorCodes.h"
#include "messages/oxException.h"
#include "util/oxStringUtils.h"
#include "util/oxXMLUtil.h"

namespace {

// The reference that a text names: a reference text, or a REST object path ("dnsZones/7").
// False for a text that names none.
bool readReference(const std::string& inText, oxObjReference& outRef, std::string& outName) {
    // Cleared first, so a failed read leaves nothing of an earlier reference behind.
    outRef = oxObjReference();
    outName.clear();
    try {
        // The REST path form is first turned into reference text, so both forms end in the same
        // braced parse.
        return oxObjReference::fromBracedString(oxObjReference::RESTPathToRef(inText.c_str()), outRef, outName);
    } catch (const oxException&) {
        return false;  // a text the reference lexer refuses (an open quote) names nothing
    }
}

// The text of a member that holds nothing but text; false for a structure.
bool memberText(const TiXmlElement& inMember, std::string& outText) {
    // A member with a child element is a structure. It never agrees, because checkMembers treats
    // false as a conflict.
    if (inMember.FirstChildElement()) return false;
    outText = oxXMLUtil::getText(&inMember, "");
    return true;
}

void addMembers(const TiXmlElement& inParent, const std::vector<std::string>& inParts, std::size_t inDepth,
                std::vector<const TiXmlElement*>& ioFound) {
    for (const TiXmlElement* theChild = inParent.FirstChildElement(); theChild;
         theChild = theChild->NextSiblingElement()) {
        // Every matching child is followed, not just the first. With parts {"zone","id"}, each
        // "id" under each "zone" is collected.
        if (!oxStringUtils::equalString(theChild->ValueStr(), inParts[inDepth], false)) continue;
        if (inDepth + 1 == inParts.size()) {
            ioFound.push_back(theChild);
        } else {
            addMembers(*theChild, inParts, inDepth + 1, ioFound);
        }
    }
}

}  // namespace

std::string xmlParameterCheck::repeatedName(const QueryMap& inQuery) {
    for (auto theEntry = inQuery.begin(); theEntry != inQuery.end();) {
        // upper_bound gives the first entry past this name under the map's own comparison. If the
        // next entry is not that one, the name has two or more values. For entries "a", "A", "b"
        // under a case-blind order, the next after "a" is "A", not "b", so "a" is returned.
        const auto theNext = inQuery.upper_bound(theEntry->first);
        if (std::next(theEntry) != theNext) return theEntry->first;
        theEntry = theNext;
    }
    return std::string();
}

void xmlParameterCheck::checkQueryOnce(const QueryMap& inQuery) {
    const std::string theRepeated = repeatedName(inQuery);
    if (!theRepeated.empty()) throw oxException(oxErr_invalidArgument, kRepeatedText, 'n', theRepeated);
}

bool xmlParameterCheck::namesPathValue(const std::string& inText, const std::string& inPathValue) {
    if (inText == inPathValue) return true;
    oxObjReference thePathRef, theRef;
    std::string thePathName, theName;
    // A path value that does not start with '{' only matches the identical text. The other text
    // may be braced or a REST path.
    if (inPathValue.empty() || inPathValue.front() != '{' || !readReference(inPathValue, thePathRef, thePathName) ||
        !readReference(inText, theRef, theName)) {
        return false;
    }
    // A type of obj_unknown on either side takes the other's type. The ids and names must still
    // match.
    const bool theTypesAgree =
        thePathRef.itsType == theRef.itsType || thePathRef.itsType == obj_unknown || theRef.itsType == obj_unknown;
    return theTypesAgree && thePathRef.itsId == theRef.itsId && thePathName == theName;
}

bool xmlParameterCheck::sameValue(const std::string& inA, const std::string& inB) {
    // namesPathValue reads references only when its second text is braced, so both orders are
    // tried to let either text be the braced one.
    return namesPathValue(inA, inB) || namesPathValue(inB, inA);
}

std::vector<const TiXmlElement*> xmlParameterCheck::findMembers(const TiXmlElement& inParent,
                                                                const std::vector<std::string>& inParts) {
    std::vector<const TiXmlElement*> theFound;
    // No parts give no members, which keeps inParts[0] from being read out of range.
    if (!inParts.empty()) addMembers(inParent, inParts, 0, theFound);
    return theFound;
}

TiXmlElement* xmlParameterCheck::onlyMember(TiXmlElement& inParent, const std::string& inPart,
                                            const std::string& inName) {
    TiXmlElement* theFound = nullptr;
    for (TiXmlElement* theChild = inParent.FirstChildElement(); theChild; theChild = theChild->NextSiblingElement()) {
        if (!oxStringUtils::equalString(theChild->ValueStr(), inPart, false)) continue;
        // Throws at the second match, before the rest of the children are looked at.
        if (theFound) throw oxException(oxErr_invalidArgument, kBodyRepeatedText, 'n', inName);
        theFound = theChild;
    }
    return theFound;
}

void xmlParameterCheck::checkBodyNamesPath(const std::vector<const TiXmlElement*>& inMembers,
                                           const std::string& inName, const std::string& inPathValue) {
    checkMembers(inMembers, inName, inPathValue, namesPathValue, kBodyConflictText);
}

void xmlParameterCheck::checkBodyAgreesWithQuery(const std::vector<const TiXmlElement*>& inMembers,
                                                 const std::string& inName, const std::string& inQueryValue) {
    checkMembers(inMembers, inName, inQueryValue, sameValue, kQueryBodyConflictText);
}

void xmlParameterCheck::checkMembers(const std::vector<const TiXmlElement*>& inMembers, const std::string& inName,
                                     const std::string& inValue, Agreement inAgrees, const char* inConflictText) {
    std::string theText;
    for (const TiXmlElement* theMember : inMembers) {
        // An empty member list passes, so a parameter the body does not give never conflicts.
        if (!memberText(*theMember, theText) || !inAgrees(theText, inValue)) {
            throw oxException(oxErr_invalidArgument, inConflictText, 'n', inName);
        }
    }
}

void xmlParameterCheck::checkQueryNamesPath(const std::string& inName, const std::string& inQueryValue,
                                            const std::string& inPathValue) {
    if (!namesPathValue(inQueryValue, inPathValue)) {
        throw oxException(oxErr_invalidArgument, kQueryConflictText, 'n', inName);
    }
}
