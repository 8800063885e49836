// The data fields of a resource record: reading and replacing fields, the domain-name
// fields of each data-format class, and making them relative to an origin and back.

#include "datastruct/oxResourceRecord.h"

#include "util/oxStringUtils.h"
#include "util/oxValueText.h"

#include <algorithm>

namespace {

// Reads, replaces and rewrites the fields of a record's data text, where field n starts after the
// n-th kDataSeperator. getField, setDataField and the local helpers find a field by counting
// separators, and isNameField and hasNameFields pick the name-bearing fields by the type's data
// class. makeDataRelative and makeRelativeTo cut the origin from those fields, qualifyData and
// getDataField add it back, and equalData compares two data texts while ignoring that difference.
// normalizeDurations rewrites duration texts in the TTL, and in SOA fields from
// kSOATimerFirstField on, as decimal seconds.
constexpr std::int32_t kSOATimerFirstField = 3;

// Start of field inIndex, npos when the data has fewer fields.
std::size_t fieldStart(const std::string& inData, int inIndex) {
    if (inIndex < 0) return std::string::npos;
    std::size_t thePos = 0;
    // Skips inIndex separators: for "a\tb\tc" and index 2 the tabs at 1 and 3 give start 4, while
    // index 3 runs out of tabs and gives npos. Index 0 is 0 even for empty data.
    for (int i = 0; i < inIndex; ++i) {
        thePos = inData.find(kDataSeperator, thePos);
        if (thePos == std::string::npos) return thePos;
        ++thePos;
    }
    return thePos;
}

// Length of the field that starts at inStart.
std::size_t fieldLength(const std::string& inData, std::size_t inStart) {
    const std::size_t theEnd = inData.find(kDataSeperator, inStart);
    // A field with no separator after it runs to the end of the data, so the last field needs no
    // trailing separator.
    return (theEnd == std::string::npos ? inData.size() : theEnd) - inStart;
}

// Applies stripOrigin to field inIndex in place; true when it cut.
bool stripField(std::string& ioData, int inIndex, const std::string& inOrigin) {
    const std::size_t theStart = fieldStart(ioData, inIndex);
    if (theStart == std::string::npos) return false;
    const std::size_t theLength = fieldLength(ioData, theStart);
    // Only this one field is handed to stripOrigin, so the cut cannot reach a neighbouring field
    // and the rest of the data keeps its bytes.
    std::string theField = ioData.substr(theStart, theLength);
    if (!oxResourceRecord::stripOrigin(inOrigin, theField)) return false;
    ioData.replace(theStart, theLength, theField);
    return true;
}

// NAPTR keeps flags, services and regular expression without their quotes.
void unquoteNAPTRStrings(std::string& ioData) {
    std::vector<std::string> theFields;
    oxStringUtils::split(ioData, theFields, kDataSeperator);
    bool theChanged = false;
    // Only fields 2 to 4 are looked at, and data with fewer fields simply has fewer checked; the
    // text is rejoined only when a quote was removed.
    for (std::size_t i = 2; i <= 4 && i < theFields.size(); ++i) {
        if (!oxStringUtils::isQuoted(theFields[i])) continue;
        theFields[i] = oxStringUtils::removeQuotes(theFields[i]);
        theChanged = true;
    }
    if (theChanged) ioData = oxStringUtils::join(theFields, kDataSeperator);
}

bool isNAPTRString(int inCode, int inIndex) {
    // qualifyData uses this to quote again the same three NAPTR fields that unquoteNAPTRStrings
    // unquotes.
    return inCode == oxResourceRecord::kTypeNAPTR && inIndex >= 2 && inIndex <= 4;
}

// The duration text as decimal seconds, when it is one and not already a plain number.
bool durationInSeconds(const std::string& inText, std::string& outSeconds) {
    // Empty text and plain digits return false and leave outSeconds untouched, so callers rewrite
    // only texts that are not already seconds.
    if (inText.empty() || oxStringUtils::isDigits(inText.c_str())) return false;
    std::int32_t theSeconds = 0;
    if (!oxValueText::parseDuration(inText.c_str(), inText.size(), theSeconds)) return false;
    outSeconds = std::to_string(theSeconds);
    return true;
}

}  // namespace

// ==================================================================== fields of a data text

std::string oxResourceRecord::getField(const std::string& inData, int inIndex) {
    const std::size_t theStart = fieldStart(inData, inIndex);
    // A missing field reads as the empty string, the same as a present but empty one.
    if (theStart == std::string::npos) return std::string();
    return inData.substr(theStart, fieldLength(inData, theStart));
}

bool oxResourceRecord::isFieldEmpty(const std::string& inData, int inIndex) {
    const std::size_t theStart = fieldStart(inData, inIndex);
    return theStart == std::string::npos || fieldLength(inData, theStart) == 0;
}

std::uint32_t oxResourceRecord::getFieldCount(const std::string& inData) {
    // Separators plus one, so empty data counts as one field and "a\tb\t" as three.
    return static_cast<std::uint32_t>(std::count(inData.begin(), inData.end(), kDataSeperator)) + 1;
}

bool oxResourceRecord::isNameField(int inCode, int inIndex) {
    // Name fields depend only on the data class: classes 2 and 4 treat every field as a name,
    // class 3 all but the first, the others one or two fixed positions, and any other class none.
    switch (getDataClass(inCode)) {
        case 2:
        case 4:
            return true;
        case 3:
            return inIndex != 0;
        case 8:
            return inIndex == 0 || inIndex == 1;
        case 10:
            return inIndex == 3;
        case 13:
            return inIndex == 5;
        case 19:
            return inIndex == 7;
        case 21:
            return inIndex == 0;
        default:
            return false;
    }
}

// writeData asks this to decide whether the data goes through qualifyData.
bool oxResourceRecord::hasNameFields(int inCode) {
    switch (getDataClass(inCode)) {
        case 2:
        case 3:
        case 4:
        case 8:
        case 10:
        case 13:
        case 19:
        case 22:
        case 23:
            return true;
        default:
            return false;
    }
}

bool oxResourceRecord::makeDataRelative(const std::string& inOrigin, int inCode, std::string& ioData) {
    // An empty origin or the root "." leaves the data unchanged and returns false.
    if (inOrigin.empty() || inOrigin == ".") return false;
    switch (getDataClass(inCode)) {
        case 2:
        case 3:
        case 10:
            // The suffix is found after a "." or a TAB, so this cuts the last field.
            stripOrigin(inOrigin, ioData);
            return true;
        case 4:
        case 8:
            // The two fields are cut independently, and these classes return true even when
            // neither field ended in the origin.
            stripField(ioData, 0, inOrigin);
            stripField(ioData, 1, inOrigin);
            return true;
        case 13:
            // The unquoting stays in place even when field 5 holds no origin and false is
            // returned.
            unquoteNAPTRStrings(ioData);
            return stripOriginFromField(ioData, inOrigin, 5);
        case 19:
            return stripOriginFromField(ioData, inOrigin, 7);
        case 21:
            return stripOriginFromField(ioData, inOrigin, 0);
        default:
            return false;
    }
}

bool oxResourceRecord::stripOriginFromField(std::string& ioData, const std::string& inOrigin, int inIndex) {
    std::vector<std::string> theFields;
    oxStringUtils::split(ioData, theFields, kDataSeperator);
    // An out-of-range index or a failed cut returns false with ioData untouched; only a successful
    // cut rejoins the fields.
    if (inIndex < 0 || static_cast<std::size_t>(inIndex) >= theFields.size()) return false;
    if (!stripOrigin(inOrigin, theFields[static_cast<std::size_t>(inIndex)])) return false;
    ioData = oxStringUtils::join(theFields, kDataSeperator);
    return true;
}

bool oxResourceRecord::qualifyData(const std::string& inOrigin, int inCode, std::string& ioData) {
    if (inOrigin.empty()) return false;
    // Works from a copy and builds a new text field by field, since the fields grow while being
    // qualified.
    const std::string theData = ioData;
    std::string theResult;
    bool theChanged = false;
    std::size_t theStart = 0;
    for (int theIndex = 0;; ++theIndex) {
        const std::size_t theLength = fieldLength(theData, theStart);
        std::string theField = theData.substr(theStart, theLength);
        // With origin "example.com", "mail" becomes "mail.example.com", "mail." stays, and an
        // empty name field becomes "example.com"; origin "@" only fills empty name fields with
        // "@".
        if (isNameField(inCode, theIndex)) {
            if (theField.empty()) {
                theField = inOrigin;
                theChanged = true;
            } else if (theField.back() != '.' && inOrigin != "@") {
                theField += "." + inOrigin;
                theChanged = true;
            }
        } else if (isNAPTRString(inCode, theIndex)) {
            theField = oxStringUtils::quote(theField);
            // A NAPTR string field counts as a change whenever it is present.
            theChanged = true;
        }
        theResult += theField;
        theStart += theLength;
        // The loop ends only at the end of the data, so "a\t" is read as "a" and a final empty
        // field, and empty data as one empty field.
        if (theStart >= theData.size()) break;
        theResult += kDataSeperator;
        ++theStart;
    }
    ioData = theResult;
    return theChanged;
}

std::string oxResourceRecord::splitLongStrings(const std::string& inData, std::size_t inMaxLength) {
    std::vector<std::string> theFields;
    // Each field is cut by splitBySize with inMaxLength, and every piece becomes a field of its
    // own in the joined result.
    oxStringUtils::split(inData, theFields, kDataSeperator, true);
    std::vector<std::string> thePieces;
    for (const std::string& theField : theFields) {
        for (std::string& thePiece : oxStringUtils::splitBySize(theField, inMaxLength)) {
            thePieces.push_back(std::move(thePiece));
        }
    }
    return oxStringUtils::join(thePieces, kDataSeperator);
}

bool oxResourceRecord::equalData(const std::string& inOrigin, int inCode, const char* inLhs, const char* inRhs,
                                 bool inCaseSensitive) {
    const auto theSame = [inCaseSensitive](char inA, char inB) {
        return inCaseSensitive ? inA == inB : oxStringUtils::toUpper(inA) == oxStringUtils::toUpper(inB);
    };
    const auto theStartsWithOrigin = [&](const char* inText) {
        for (const char theChar : inOrigin) {
            if (*inText == '\0' || !theSame(*inText, theChar)) return false;
            ++inText;
        }
        return true;
    };
    const char* p = inLhs;
    const char* q = inRhs;
    int theField = 0;
    // Runs until both texts end; a mismatch outside a name field means unequal, with fields
    // counted by the separators seen in inLhs.
    while (*p != '\0' || *q != '\0') {
        if (!theSame(*p, *q)) {
            if (!isNameField(inCode, theField)) return false;
            // A name may be written relative, as "@" or qualified with the origin.
            if (*p == '@') ++p;
            if (*q == '@') ++q;
            // With origin "example.com", "mail" and "mail.example.com" first differ at '.'; the
            // ".example.com" on the right is skipped, both reach the end and compare equal. "@"
            // against "example.com" matches the same way.
            if (*p == '.' && theStartsWithOrigin(p + 1)) {
                p += 1 + inOrigin.size();
            } else if (*q == '.' && theStartsWithOrigin(q + 1)) {
                q += 1 + inOrigin.size();
            } else if (theStartsWithOrigin(p)) {
                p += inOrigin.size();
            } else if (theStartsWithOrigin(q)) {
                q += inOrigin.size();
            }
            if (!theSame(*p, *q)) return false;
            // Both texts ended together, so nothing is left to compare.
            if (*p == '\0') return true;
        }
        if (*p == kDataSeperator) ++theField;
        ++p;
        ++q;
    }
    return true;
}

bool oxResourceRecord::isActiveDirectoryName(int inCode, const std::string& inName) {
    // Only A, AAAA, NS and SRV types are checked; every other type returns false.
    switch (inCode) {
        case kTypeA:
        case kTypeAAAA:
            return inName.empty() || oxStringUtils::startsWith(inName, "DomainDnsZones") ||
                   oxStringUtils::startsWith(inName, "ForestDnsZones");
        case kTypeNS:
            return oxStringUtils::equalString(inName, "_msdcs");
        case kTypeSRV:
            for (const char* thePrefix : {"_gc.", "_kerberos.", "_kpasswd.", "_ldap.", "_msdcs."}) {
                if (oxStringUtils::startsWith(inName, thePrefix)) return true;
            }
            return false;
        default:
            return false;
    }
}

// ==================================================================== fields of the record

std::string oxResourceRecord::getDataField(int inIndex, bool inAbsolute) const {
    const std::string theField = getField(itsData, inIndex);
    // makeAbsolute is applied only to name fields; other fields come back as stored.
    return inAbsolute && isNameField(itsType, inIndex) ? makeAbsolute(theField) : theField;
}

std::string oxResourceRecord::getDataField(int inIndex, const std::string& inOrigin) const {
    const std::string theField = getField(itsData, inIndex);
    // Name fields are qualified with inOrigin through qualifyName; other fields are returned as
    // stored.
    return isNameField(itsType, inIndex) ? oxStringUtils::qualifyName(theField, inOrigin) : theField;
}

void oxResourceRecord::setDataField(int inIndex, const std::string& inValue) {
    if (inIndex < 0) return;
    std::size_t theStart = 0;
    for (int i = 0; i < inIndex; ++i) {
        // For data "a" and index 3 the first search fails, three separators are appended to give
        // "a\t\t\t", and the value goes in at position 4.
        const std::size_t theTab = itsData.find(kDataSeperator, theStart);
        if (theTab == std::string::npos) {
            // Missing fields are created empty at the end.
            itsData.append(static_cast<std::size_t>(inIndex - i), kDataSeperator);
            theStart = itsData.size();
            break;
        }
        theStart = theTab + 1;
    }
    std::string theValue = inValue;
    // In a collection, name values are stored relative to its domain name, which getDataField and
    // qualifyData can add back.
    if (itsCollection && isNameField(itsType, inIndex)) stripOrigin(itsCollection->getDomainName(), theValue);
    itsData.replace(theStart, fieldLength(itsData, theStart), theValue);
}

bool oxResourceRecord::makeDataRelative() {
    // Without a collection there is no origin, so nothing changes and false is returned.
    return itsCollection && makeDataRelative(itsCollection->getDomainName(), itsType, itsData);
}

bool oxResourceRecord::makeRelativeTo(const std::string& inOrigin) {
    // Both steps run before their results are combined, so the data is made relative even when the
    // name was cut.
    const bool theNameCut = stripOrigin(inOrigin, itsName);
    const bool theDataChanged = makeDataRelative(inOrigin, itsType, itsData);
    return theDataChanged || theNameCut;
}

void oxResourceRecord::normalizeDurations() {
    std::string theSeconds;
    if (durationInSeconds(itsTTL, theSeconds)) itsTTL = theSeconds;
    if (itsType != kTypeSOA || itsData.empty()) return;
    const auto theCount = static_cast<int>(getFieldCount(itsData));
    for (int theIndex = kSOATimerFirstField; theIndex < theCount; ++theIndex) {
        // The count is taken once; setDataField replaces an existing field here, so the number of
        // fields stays the same during the loop.
        if (durationInSeconds(getField(itsData, theIndex), theSeconds)) setDataField(theIndex, theSeconds);
    }
}
