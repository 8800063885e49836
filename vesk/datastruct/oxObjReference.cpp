/*
 * Converts object references between a type and id pair, the braced text "{#type-#id}", REST paths
 * such as "collection/id", and the type names held in three columns of kObjectType. Each column
 * has a name-to-type map, built once on first use. fromString and fromBracedString split a text
 * into a reference and an optional name. refToRESTPath and RESTPathToRef translate between the
 * braced and path forms using a stream lexer in which a few characters are single tokens.
 */
#include "datastruct/oxObjReference.h"

#include "debug/oxAssert.h"
#include "parser/oxStreamLexer.h"
#include "util/oxIPv6.h"

#include <array>

#include <fmt/format.h>

namespace {

// isKnownType accepts only rows of kObjectType, so every table lookup below is bounded by it.
constexpr std::uint32_t kLastObjectType = kObjectTypeCount - 1;
// Row 15 is left out of every name map and is shown as "Unknown" among display names.
constexpr std::uint32_t kPlaceholderType = 15;

bool isKnownType(std::uint32_t inType) { return inType <= kLastObjectType; }

// Looks a name up in a column's map; outType is written only when found.
bool lookUp(int inIndex, const std::string& inName, std::uint32_t& outType) {
    // Indexes outside 0 to 2 throw std::out_of_range from std::array::at in getNameMap.
    const oxObjReference::NameMap& theMap = oxObjReference::getNameMap(inIndex);
    const auto theEntry = theMap.find(inName);
    if (theEntry == theMap.end()) return false;
    outType = theEntry->second;
    return true;
}

// The names come out in the map's own iteration order.
std::vector<std::string> namesOf(int inIndex) {
    std::vector<std::string> theNames;
    for (const auto& theEntry : oxObjReference::getNameMap(inIndex)) theNames.push_back(theEntry.first);
    return theNames;
}

// A decimal object type of at most 42.
bool parseTypeNumber(const std::string& inText, std::uint32_t& outType) {
    std::uint32_t theType = 0;
    if (!oxStringUtils::toUInt32(inText.c_str(), theType) || !isKnownType(theType)) return false;
    outType = theType;
    return true;
}

// The text begins with "{" once the characters that the lexer skips are passed: such a
// path is never converted, so no lexer needs to be built for it.
bool startsWithBrace(const char* inText) {
    while (*inText == ' ' || *inText == '\t' || *inText == '\r' || *inText == '\n') ++inText;
    return *inText == '{';
}

// Escapes and quote stripping are turned off so that backslashes and quotes stay inside words.
// Each listed character then ends any word and stands as its own token.
void makeSingleCharTokens(oxStreamLexer& ioLexer, const char* inChars) {
    ioLexer.itsEscapes = false;
    ioLexer.itsStripQuotes = false;
    for (; *inChars != '\0'; ++inChars) {
        ioLexer.itsCharClass[static_cast<unsigned char>(*inChars)] = oxCustomStreamLexer::classSingleChar;
    }
}

// The REST path is an address ("10.0.0.1") or a range ("10.0.0.0/24").
bool isAddressPath(const char* inPath) {
    std::vector<std::string> theFields;
    oxStringUtils::split(inPath, theFields, '/', true);
    oxIPv6 theAddress;
    if (theFields.empty() || theFields.size() > 2 || !theAddress.fromString(theFields[0])) return false;
    return theFields.size() == 1 || oxStringUtils::isDigits(theFields[1].c_str());
}

}  // namespace

// ==================================================================== value and text

oxObjReference::oxObjReference(const std::string& inText) {
    oxObjReference theRef;
    std::string theName;
    // Only a text that parses without naming anything sets the value. Otherwise the object stays
    // as default-constructed.
    if (fromString(inText, theRef, theName) && theName.empty()) *this = theRef;
}

std::string oxObjReference::toString() const {
    // A null reference always prints as "{#0-#0}". Otherwise, for example, type 4 and id 17 give
    // "{#4-#17}".
    if (isNull()) return "{#0-#0}";
    return fmt::format("{{#{}-#{}}}", itsType, itsId);
}

// ==================================================================== names by type

const char* oxObjReference::getTypeName(std::uint32_t inType) {
    return isKnownType(inType) ? kObjectType[inType][kObjectTypeNameColumn] : "Unknown";
}

const char* oxObjReference::getTypeRESTName(std::uint32_t inType) {
    return isKnownType(inType) ? kObjectType[inType][kObjectTypeRESTColumn] : "unknown";
}

std::string oxObjReference::getTypeDisplayName(std::uint32_t inType, bool inPlural) {
    // Plurals add "s", obj_ipAddress adds "es", and obj_suite stays unchanged.
    if (inType == obj_unknown || inType == kPlaceholderType || !isKnownType(inType)) return "Unknown";
    std::string theName = kObjectType[inType][kObjectTypeDisplayColumn];
    if (!inPlural || inType == obj_suite) return theName;
    return theName + (inType == obj_ipAddress ? "es" : "s");
}

// ==================================================================== types by name

oxObjReference::NameMap oxObjReference::buildNameMap(int inIndex) {
    NameMap theMap;
    for (std::uint32_t theRow = 0; theRow < kObjectTypeCount; ++theRow) {
        if (theRow == kPlaceholderType) continue;
        const char* theName = kObjectType[theRow][inIndex];
        // A name repeated within one column is reported as a failed check, and the later row then
        // replaces the earlier one in the map.
        if (theMap.find(theName) != theMap.end()) {
            oxAssert::fail(__FILE__, __LINE__, "result.find(kObjectType[i][inIndex]) == result.end()", nullptr);
        }
        theMap[theName] = theRow;
    }
    return theMap;
}

const oxObjReference::NameMap& oxObjReference::getNameMap(int inIndex) {
    // Built once under the language's thread-safe static initialisation.
    static const std::array<NameMap, 3> kMaps = {buildNameMap(0), buildNameMap(1), buildNameMap(2)};
    return kMaps.at(static_cast<std::size_t>(inIndex));
}

bool oxObjReference::typeNameToType(const std::string& inName, std::uint32_t& outType) {
    return lookUp(kObjectTypeNameColumn, inName, outType);
}

std::uint32_t oxObjReference::typeNameToType(const std::string& inName) {
    // An unknown name gives obj_unknown, because the lookup leaves theType untouched when the name
    // is not found.
    std::uint32_t theType = obj_unknown;
    typeNameToType(inName, theType);
    return theType;
}

bool oxObjReference::displayNameToType(const std::string& inName, std::uint32_t& outType) {
    return lookUp(kObjectTypeDisplayColumn, inName, outType);
}

bool oxObjReference::RESTNameToType(const std::string& inName, std::uint32_t& outType) {
    return lookUp(kObjectTypeRESTColumn, inName, outType);
}

bool oxObjReference::typeNameToRESTName(const std::string& inTypeName, std::string& outRESTName) {
    std::uint32_t theType = 0;
    if (!typeNameToType(inTypeName, theType)) return false;
    // Both conversions go through the type index, so each succeeds only for a name in its own
    // column.
    outRESTName = kObjectType[theType][kObjectTypeRESTColumn];
    return true;
}

bool oxObjReference::RESTNameToTypeName(const std::string& inRESTName, std::string& outTypeName) {
    std::uint32_t theType = 0;
    if (!RESTNameToType(inRESTName, theType)) return false;
    outTypeName = kObjectType[theType][kObjectTypeNameColumn];
    return true;
}

std::vector<std::string> oxObjReference::getAllTypeNames() { return namesOf(kObjectTypeNameColumn); }

std::vector<std::string> oxObjReference::getAllRESTNames() { return namesOf(kObjectTypeRESTColumn); }

std::vector<std::string> oxObjReference::getAllDisplayNames() { return namesOf(kObjectTypeDisplayColumn); }

std::size_t oxObjReference::makeReferences(std::uint32_t inType, const std::vector<std::uint32_t>& inIds,
                                           std::vector<oxObjReference>& outRefs) {
    // Any earlier content of outRefs is dropped, so the count returned is the number of ids given.
    outRefs.clear();
    outRefs.reserve(inIds.size());
    for (const std::uint32_t theId : inIds) outRefs.emplace_back(inType, theId);
    return outRefs.size();
}

// ==================================================================== reference texts and REST paths

std::string oxObjReference::refToRESTPath(const std::string& inText) {
    // A text that does not parse is returned unchanged. For example, "{#4-#17}" and "{#4-17}" both
    // become the REST name of type 4 followed by "/17".
    if (inText.empty() || inText.front() != '{' || inText.back() != '}') return inText;

    // Only the opening brace is dropped; the closing one must still arrive as a token.
    oxStreamLexer theLexer(inText.substr(1));
    makeSingleCharTokens(theLexer, "#-}");
    const auto theNext = [&theLexer](int inToken) { return theLexer.nextToken() == inToken; };

    if (!theNext('#') || !theNext(oxCustomStreamLexer::tokenText)) return inText;
    std::uint32_t theType = 0;
    // The type has to be plain digits and a known row, so a name such as "{Host-1}" is left as it
    // is.
    if (!oxStringUtils::isDigits(theLexer.currTokenText()) || !parseTypeNumber(theLexer.currTokenText(), theType)) {
        return inText;
    }
    if (!theNext('-')) return inText;
    // The "#" before the id is optional.
    if (theLexer.nextToken() == '#') theLexer.nextToken();
    if (theLexer.currToken() != oxCustomStreamLexer::tokenText) return inText;
    const std::string theId = theLexer.currTokenText();
    // Nothing may follow the closing brace.
    if (!theNext('}') || !theNext(oxCustomStreamLexer::tokenEndOfFile)) return inText;
    return std::string(getTypeRESTName(theType)) + "/" + theId;
}

// A null or empty path gives an empty text, and a text that already begins with "{" is returned
// unchanged.
std::string oxObjReference::RESTPathToRef(const char* inPath) {
    if (inPath == nullptr || *inPath == '\0') return std::string();
    if (startsWithBrace(inPath)) return inPath;

    oxStreamLexer theLexer(inPath);
    makeSingleCharTokens(theLexer, "~{/");
    std::string theResult = "{";

    // First part: a collection name, a type number, an address or range, or a name.
    int theToken = theLexer.nextToken();
    // A leading "~" marks the first word as a name, so it is never read as a collection, a number
    // or an address.
    const bool theFirstIsName = theToken == '~';
    if (theFirstIsName) theToken = theLexer.nextToken();
    if (theToken == oxCustomStreamLexer::tokenText) {
        const std::string theWord = theLexer.currTokenText();
        std::uint32_t theType = 0;
        const bool theIsCollection = RESTNameToType(theWord, theType);
        const bool theIsNumber = oxStringUtils::isDigits(theWord.c_str());
        if (!theIsCollection && !theFirstIsName && !theIsNumber && oxIPv6().fromString(theWord) &&
            isAddressPath(inPath)) {
            return "{-" + std::string(inPath) + "}";
        }
        theToken = theLexer.nextToken();
        // A collection name followed by "/" becomes the type number, as does a bare number. Any
        // other word is copied as it stands.
        if (theIsCollection && theToken == '/') {
            theResult += '#';
            theResult += std::to_string(theType);
        } else if (!theFirstIsName && theIsNumber) {
            theResult += "#" + theWord;
        } else {
            // A name; a bare collection name is the id part of a one-part path too.
            theResult += theWord;
        }
    }

    if (theToken == '/') {
        // Second part: the rest of the path is one token, "/" included.
        theResult += "-";
        theLexer.itsCharClass[static_cast<unsigned char>('/')] = 0;
        theToken = theLexer.nextToken();
        bool theAppended = false;
        // In the second part "~" marks a name, which is copied without "#". An all-digit word gets
        // "#", and any other word is copied as a name.
        if (theToken == '~') {
            if (theLexer.nextToken() == oxCustomStreamLexer::tokenText) {
                theResult += theLexer.currTokenText();
                theAppended = true;
            }
        } else if (theToken == oxCustomStreamLexer::tokenText) {
            const std::string theWord = theLexer.currTokenText();
            theResult += oxStringUtils::isDigits(theWord.c_str()) ? "#" + theWord : theWord;
            theAppended = true;
        }
        theLexer.nextToken();
        if (theAppended) theLexer.nextToken();
    } else if (theResult.size() > 1) {
        theResult = "{-" + theResult.substr(1);
    }
    // The whole path must have been read.
    OX_ASSERT(theLexer.currToken() == oxStreamLexer::tokenEndOfFile);
    return theResult + "}";
}

// The text is split at its first "-". A type part is either "#n" for a known number or a type
// name, and an empty type part leaves the type unset. An id part without "#" becomes the name. For
// example, "{-abc}" yields the name "abc", and "{#4-#17}" yields type 4 with id 17.
bool oxObjReference::fromBracedString(const std::string& inText, oxObjReference& outRef, std::string& outName) {
    if (inText.size() < 3 || inText.front() != '{' || inText.back() != '}') return false;
    const std::size_t theDash = inText.find('-');
    if (theDash == std::string::npos) return false;
    const std::string theTypePart = inText.substr(1, theDash - 1);
    const std::string theIdPart = inText.substr(theDash + 1, inText.size() - theDash - 2);

    if (!theTypePart.empty()) {
        if (theTypePart.front() == '#') {
            if (!parseTypeNumber(theTypePart.substr(1), outRef.itsType)) return false;
        } else if (!typeNameToType(theTypePart, outRef.itsType)) {
            return false;
        }
    }
    if (theIdPart.empty()) return true;
    if (theIdPart.front() != '#') {
        outName = theIdPart;
        return true;
    }
    std::uint32_t theId = 0;
    if (oxStringUtils::toUInt32(theIdPart.c_str() + 1, theId)) {
        outRef.itsId = theId;
        return true;
    }
    // A malformed "#" id also undoes the type already read, so a failure never returns a
    // half-filled reference.
    outRef.itsType = obj_unknown;
    return false;
}

// Both outputs are reset first, and an empty text means a null reference with no name. Only braced
// texts can fail. A text without "/", or whose first part is neither a REST name nor a known type
// number, becomes the name as a whole.
bool oxObjReference::fromString(const std::string& inText, oxObjReference& outRef, std::string& outName) {
    outRef = oxObjReference();
    outName.clear();
    if (inText.empty()) return true;
    if (inText.front() == '{') return fromBracedString(inText, outRef, outName);

    const std::size_t theSlash = inText.find('/');
    if (theSlash == std::string::npos) {
        outName = inText;
        return true;
    }
    const std::string theFirst = inText.substr(0, theSlash);
    if (!RESTNameToType(theFirst, outRef.itsType) && !parseTypeNumber(theFirst, outRef.itsType)) {
        outName = inText;
        return true;
    }
    const std::string theRest = inText.substr(theSlash + 1);
    std::uint32_t theId = 0;
    // The rest is taken as an id only if it is a number. Otherwise it is a name, and one leading
    // "~" is dropped, so "~x" gives "x".
    if (oxStringUtils::toUInt32(theRest.c_str(), theId)) {
        outRef.itsId = theId;
    } else {
        outName = (!theRest.empty() && theRest.front() == '~') ? theRest.substr(1) : theRest;
    }
    return true;
}
