/*
 * Implements the record type table lookups and the core of oxResourceRecord: construction and
 * copying, setters that keep names relative to the owning collection's domain name, origin
 * stripping and qualifying, predicates, equality, ordering and hashing. Type lookups go through
 * two indexes over kRecordTypes, one by name and one by code, built lazily on first use. A record
 * tied to a collection holds its owner name and data relative to that collection's domain name. So
 * the constructor and the name and data setters strip the origin, while makeAbsolute puts it back.
 * Comments and empty lines are compared by their comment text alone.
 */
#include "datastruct/oxResourceRecord.h"

#include "debug/oxAssert.h"
#include "util/oxStringUtils.h"
#include "util/oxValueText.h"

#include <map>
#include <optional>
#include <string_view>

namespace {

// Codes 1 through 104 count as records; the pseudo-types (0, 300 to 302 and 400) fall outside this
// range.
constexpr std::int32_t kFirstRecordCode = 1;
constexpr std::int32_t kLastRecordCode = 104;

using NameIndex = std::map<std::string_view, const oxRecordTypeRow*, oxStringUtils::NoCaseLess>;
using CodeIndex = std::map<std::uint32_t, const oxRecordTypeRow*>;

// Both indexes are built once, on first use, under thread-safe static initialisation.
const NameIndex& nameIndex() {
    // Keys are string_views into the table's static names, so they stay valid. The NoCaseLess
    // order lets "mx" find the "MX" row.
    static const NameIndex kIndex = [] {
        NameIndex theIndex;
        for (const oxRecordTypeRow& theRow : kRecordTypes) theIndex[theRow.name] = &theRow;
        return theIndex;
    }();
    return kIndex;
}

const CodeIndex& codeIndex() {
    static const CodeIndex kIndex = [] {
        CodeIndex theIndex;
        // emplace keeps the first row when two rows share a code.
        for (const oxRecordTypeRow& theRow : kRecordTypes) theIndex.emplace(theRow.code, &theRow);
        return theIndex;
    }();
    return kIndex;
}

const oxRecordTypeRow* rowOfCode(std::int32_t inCode) {
    const CodeIndex& theIndex = codeIndex();
    // A negative code wraps to a large unsigned value, for example -1 to 4294967295, which matches
    // no row, so the result is nullptr.
    const auto theEntry = theIndex.find(static_cast<std::uint32_t>(inCode));
    return theEntry == theIndex.end() ? nullptr : theEntry->second;
}

bool isRecordCode(std::int32_t inCode) { return inCode >= kFirstRecordCode && inCode <= kLastRecordCode; }

bool isCommentOrEmptyCode(std::int32_t inCode) {
    return inCode == oxResourceRecord::kComment || inCode == oxResourceRecord::kEmptyLine;
}

// Standard byte-wise order of two texts that differ ignoring case; nullopt when they do not.
std::optional<bool> lessWhenDifferent(const std::string& inA, const std::string& inB) {
    // Texts equal ignoring case give nullopt, so the caller moves on to the next field. Otherwise
    // the order is case-sensitive: "a" against "B" gives false, because 'B' (0x42) sorts before
    // 'a' (0x61).
    if (oxStringUtils::equalString(inA, inB, false)) return std::nullopt;
    return inA < inB;
}

// A setter may be handed the record's own field; then there is nothing to store.
void storeText(std::string& ioField, const std::string& inValue) {
    if (&ioField != &inValue) ioField = inValue;
}

void hashByte(std::uint32_t& ioHash, std::uint8_t inByte) {
    // One FNV-1a step: XOR the byte in, then multiply by the 32-bit FNV prime, wrapping modulo
    // 2^32.
    ioHash ^= inByte;
    ioHash *= 16777619u;
}

void hashText(std::uint32_t& ioHash, const char* inText) {
    // Each character is folded to lower case, so names differing only in case hash alike, which
    // fits the case-insensitive isSameRecord.
    for (; *inText != '\0'; ++inText) hashByte(ioHash, static_cast<std::uint8_t>(oxStringUtils::toLower(*inText)));
}

}  // namespace

void oxResourceRecord::reportAssertion(int inLine, const char* inCheck) {
    oxAssert::fail("shared/vesk/datastruct/oxResourceRecord.cpp", inLine, inCheck, nullptr);
}

// ==================================================================== type table

std::int32_t oxResourceRecord::getTypeCode(const char* inName) {
    // A null name gives the same answer as a name that no row has.
    if (inName == nullptr) return kComment;
    const NameIndex& theIndex = nameIndex();
    const auto theEntry = theIndex.find(std::string_view(inName));
    return theEntry == theIndex.end() ? kComment : static_cast<std::int32_t>(theEntry->second->code);
}

const char* oxResourceRecord::getTypeName(std::int32_t inCode) {
    // Table rows are tried first, then the pseudo-types. A code in neither, such as 200, gives "".
    if (const oxRecordTypeRow* theRow = rowOfCode(inCode)) return theRow->name;
    switch (inCode) {
        case kComment:
            return "Comment";
        case kDirectiveTTL:
            return "$TTL";
        case kDirectiveInclude:
            return "$INCLUDE";
        case kDirectiveGenerate:
            return "$GENERATE";
        case kEmptyLine:
            return "EmptyLine";
        default:
            return "";
    }
}

std::uint32_t oxResourceRecord::getDataClass(std::int32_t inCode) {
    const oxRecordTypeRow* theRow = rowOfCode(inCode);
    // Pseudo-types and unlisted codes all get kUnknownDataClass (33).
    return theRow ? theRow->dataClass : kUnknownDataClass;
}

std::int32_t oxResourceRecord::fromWireType(std::uint16_t inType) {
    // Internal codes 104 (DLV) and 105 (CAA) stand for wire types 32769 and 257. Every other wire
    // value passes through unchanged.
    if (inType == 32769) return kTypeDLV;
    if (inType == 257) return kTypeCAA;
    return inType;
}

std::uint16_t oxResourceRecord::toWireType(std::int32_t inCode) {
    if (inCode == kTypeDLV) return 32769;
    if (inCode == kTypeCAA) return 257;
    // Other codes keep their low 16 bits: 300 stays 300, and -1 becomes 65535.
    return static_cast<std::uint16_t>(inCode & 0xFFFF);
}

std::vector<std::string> oxResourceRecord::getTypeNames() {
    std::vector<std::string> theNames;
    // Names come out in table order, "EmptyLine" included.
    theNames.reserve(kRecordTypeCount);
    for (const oxRecordTypeRow& theRow : kRecordTypes) theNames.emplace_back(theRow.name);
    return theNames;
}

bool oxResourceRecord::isDNSSECType(std::int32_t inCode) {
    // These codes are DS, RRSIG, NSEC, DNSKEY, NSEC3 and NSEC3PARAM in kRecordTypes, plus DLV.
    switch (inCode) {
        case 43:
        case 46:
        case 47:
        case 48:
        case 50:
        case 51:
        case kTypeDLV:
            return true;
        default:
            return false;
    }
}

// ==================================================================== construction

oxResourceRecord::oxResourceRecord(oxRecordCollection* inCollection, std::int32_t inRef, const std::string& inName,
                                   const std::string& inTTL, std::int32_t inType, const std::string& inData,
                                   const std::string& inComment, std::int32_t inAging, bool inEnabled)
    : itsRef(inRef),
      itsName(inName),
      itsType(inType),
      itsTTL(inTTL),
      itsData(inData),
      itsComment(inComment),
      itsAging(static_cast<std::uint32_t>(inAging)),
      itsEnabled(inEnabled),
      itsCollection(inCollection) {
    // Name and data are made relative only when the collection has a non-empty domain name. The
    // TXT split then runs on the already relative data.
    if (itsCollection && !itsCollection->getDomainName().empty()) {
        stripOrigin(itsCollection->getDomainName(), itsName);
        makeDataRelative();
    }
    if (itsType == kTypeTXT) itsData = splitLongStrings(itsData, kMaxStringLength);
}

oxResourceRecord::oxResourceRecord(oxRecordCollection* inCollection, const std::string& inName,
                                   const std::string& inTTL, std::int32_t inType, const std::string& inData,
                                   const std::string& inComment, std::int32_t inAging, bool inEnabled)
    : oxResourceRecord(inCollection, -1, inName, inTTL, inType, inData, inComment, inAging, inEnabled) {}

oxResourceRecord::oxResourceRecord(const oxResourceRecord& inOther) {
    // A copy belongs to no collection and is not multi-line.
    copyFields(inOther);
}

oxResourceRecord& oxResourceRecord::operator=(const oxResourceRecord& inOther) {
    if (this == &inOther) return *this;
    copyFields(inOther);
    itsCollection = inOther.itsCollection;
    itsMultiLine = inOther.itsMultiLine;
    return *this;
}

void oxResourceRecord::copyFields(const oxResourceRecord& inOther) {
    // The collection link and the multi-line flag are left to the caller, so the copy constructor
    // and assignment can treat them differently.
    itsReserved = inOther.itsReserved;
    itsRef = inOther.itsRef;
    itsName = inOther.itsName;
    itsType = inOther.itsType;
    itsTTL = inOther.itsTTL;
    itsData = inOther.itsData;
    itsComment = inOther.itsComment;
    itsAging = inOther.itsAging;
    itsEnabled = inOther.itsEnabled;
    itsProperties = inOther.itsProperties;
}

// ==================================================================== setters

void oxResourceRecord::setTTL(const std::string& inTTL) { storeText(itsTTL, inTTL); }

void oxResourceRecord::setComment(const std::string& inComment) { storeText(itsComment, inComment); }

void oxResourceRecord::setType(std::int32_t inType) {
    // The data is held relative by rules that depend on the type. Changing the type of a record in
    // a collection therefore reports an assertion, yet the new type is still stored.
    if (itsCollection) reportAssertion(__LINE__, "!itsCollection");
    itsType = inType;
}

void oxResourceRecord::setName(const std::string& inName) {
    storeText(itsName, inName);
    // Unlike the constructor, this strips even when the domain name is empty, in which case
    // stripOrigin uses ".".
    if (itsCollection) stripOrigin(itsCollection->getDomainName(), itsName);
}

void oxResourceRecord::setData(const std::string& inData) {
    storeText(itsData, inData);
    // Relativising uses the current itsType, so the type must be set before the data.
    if (itsCollection) makeDataRelative(itsCollection->getDomainName(), itsType, itsData);
}

// ==================================================================== owner name and origin

bool oxResourceRecord::stripOrigin(const std::string& inDomainName, std::string& ioName) {
    // The temporary "." lives as long as the reference bound to it.
    const std::string& theSuffix = inDomainName.empty() ? std::string(".") : inDomainName;
    const char* theBegin = ioName.data();
    const char* theEnd = theBegin + ioName.size();
    const char* theCut = oxStringUtils::findDomainSuffix(theBegin, theEnd, theSuffix, true, false);
    // findDomainSuffix returns the end pointer when the suffix is not found at a label boundary;
    // the name then stays untouched.
    if (theCut == theEnd) return false;
    ioName.erase(static_cast<std::size_t>(theCut - theBegin));
    return true;
}

bool oxResourceRecord::makeRelative(std::string& ioName) const {
    // Without a collection nothing is stripped, and the result is false.
    return itsCollection && stripOrigin(itsCollection->getDomainName(), ioName);
}

std::string oxResourceRecord::makeAbsolute(const std::string& inName) const {
    if (!itsCollection) return inName;
    // A name ending in "." is already absolute.
    if (!inName.empty() && inName.back() == '.') return inName;
    const std::string& theDomain = itsCollection->getDomainName();
    if (theDomain.empty()) reportAssertion(__LINE__, "!itsCollection->getDomainName().empty()");
    if (inName.empty()) return theDomain;
    if (!theDomain.empty() && theDomain.front() == '.') return inName + theDomain;
    return inName + "." + theDomain;
}

// ==================================================================== predicates and values

bool oxResourceRecord::isRecord() const { return isRecordCode(itsType); }

bool oxResourceRecord::isDirective() const {
    return itsType == kDirectiveTTL || itsType == kDirectiveInclude || itsType == kDirectiveGenerate;
}

bool oxResourceRecord::isCommentOrEmptyLine() const { return isCommentOrEmptyCode(itsType); }

bool oxResourceRecord::isAddressRecord() const { return itsType == kTypeA || itsType == kTypeAAAA; }

bool oxResourceRecord::isWildcard() const {
    // Only real record codes can be wildcards; a comment named "*" is not.
    return (itsName == "*" || oxStringUtils::startsWith(itsName, "*.")) && isRecordCode(itsType);
}

bool oxResourceRecord::isBlank(bool inIgnoreComment) const {
    return itsName.empty() && itsTTL.empty() && itsData.empty() && isCommentOrEmptyCode(itsType) &&
           (inIgnoreComment || itsComment.empty());
}

bool oxResourceRecord::matchesName(const std::string& inName, bool inIncludeAddressRecords) const {
    if (!isRecordCode(itsType)) return false;
    if (isAddressRecord() && !inIncludeAddressRecords) return false;
    // An empty owner name matches any asked name, even an empty one. A non-empty owner name never
    // matches an empty asked name.
    if (itsName.empty()) return true;
    if (inName.empty()) return false;
    return oxStringUtils::equalString(itsName, inName, false);
}

std::int32_t oxResourceRecord::getTTLSeconds() const {
    std::int32_t theSeconds = -1;
    // A failed parse gives -1 whatever parseDuration left in theSeconds.
    if (!oxValueText::parseDuration(itsTTL.c_str(), itsTTL.size(), theSeconds)) return -1;
    return theSeconds;
}

oxIPv6 oxResourceRecord::getAddress() const { return isAddressRecord() ? oxIPv6(itsData) : oxIPv6(); }

bool oxResourceRecord::isEqual(const oxResourceRecord& inOther, bool inCaseSensitive, bool inIgnoreComment,
                               bool inIgnoreEnabled, bool inIgnoreTTL) const {
    // A comment and an empty line are equal when their comment texts match exactly. Type, name and
    // data are not compared.
    if (isCommentOrEmptyCode(itsType)) {
        return isCommentOrEmptyCode(inOther.itsType) && itsComment == inOther.itsComment;
    }
    if (itsType != inOther.itsType) return false;
    if (!oxStringUtils::equalString(itsName, inOther.itsName, inCaseSensitive)) return false;
    if (!oxStringUtils::equalString(itsData, inOther.itsData, inCaseSensitive)) return false;
    if (!inIgnoreTTL && !oxStringUtils::equalString(itsTTL, inOther.itsTTL, inCaseSensitive)) return false;
    // The comment is always compared ignoring case, whatever inCaseSensitive says.
    if (!inIgnoreComment && !oxStringUtils::equalString(itsComment, inOther.itsComment, false)) return false;
    return inIgnoreEnabled || itsEnabled == inOther.itsEnabled;
}

bool oxResourceRecord::isSameRecord(const oxResourceRecord& inOther) const {
    if (isCommentOrEmptyCode(itsType)) {
        return isCommentOrEmptyCode(inOther.itsType) && itsComment == inOther.itsComment;
    }
    // TTL and comment are ignored, and name and data are compared ignoring case.
    return itsType == inOther.itsType && oxStringUtils::equalString(itsName, inOther.itsName, false) &&
           oxStringUtils::equalString(itsData, inOther.itsData, false) && itsEnabled == inOther.itsEnabled;
}

bool oxResourceRecord::operator<(const oxResourceRecord& inOther) const {
    // Fields are ordered as name, type, data, TTL, comment, then enabled before disabled. Two
    // records whose texts differ only in case, and whose other fields match, are therefore neither
    // less than the other.
    if (const auto theLess = lessWhenDifferent(itsName, inOther.itsName)) return *theLess;
    if (itsType != inOther.itsType) return itsType < inOther.itsType;
    if (const auto theLess = lessWhenDifferent(itsData, inOther.itsData)) return *theLess;
    if (const auto theLess = lessWhenDifferent(itsTTL, inOther.itsTTL)) return *theLess;
    if (const auto theLess = lessWhenDifferent(itsComment, inOther.itsComment)) return *theLess;
    return itsEnabled && !inOther.itsEnabled;
}

std::uint32_t oxResourceRecord::hash() const { return hash(itsName.c_str(), itsType, itsData.c_str()); }

std::uint32_t oxResourceRecord::hash(const char* inName, std::int32_t inCode, const char* inData) {
    // This is the FNV-1a 32-bit offset basis.
    std::uint32_t theHash = 2166136261u;
    hashText(theHash, inName);
    hashText(theHash, inData);
    const auto theCode = static_cast<std::uint32_t>(inCode);
    // Only the low 16 bits of the code are hashed. WINS (65281) contributes the bytes 0xFF and
    // 0x01.
    hashByte(theHash, static_cast<std::uint8_t>((theCode >> 8) & 0xFF));
    hashByte(theHash, static_cast<std::uint8_t>(theCode & 0xFF));
    return theHash;
}
