#pragma once
// One line of a DNS zone as the platform holds it: owner name, TTL text, type code, the
// record data as one text of TAB-separated fields, comment, aging value, enabled flag and
// the record's reference number at the central server. Comment lines, empty lines and the
// "$TTL", "$INCLUDE" and "$GENERATE" directives are records of their own pseudo-types.
//
// While a record belongs to a collection (its zone), its owner name and the domain-name
// fields of its data are held relative to the collection's domain name.

#include "datastruct/oxRecordCollection.h"
#include "util/oxIPv6.h"
#include "util/oxProperties.h"

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

class TiXmlElement;
class oxNetReader;
class oxNetWriter;
class oxXMLWriter;

// The marker text of a pseudo SOA record, for users of this header (the library itself
// does not read it). Internal linkage: every including unit has its own copy.
static const std::string kPseudoSOA = "[[pseudo SOA]]";

// One row of the record type table: type code, data-format class, type name.
struct oxRecordTypeRow {
    std::uint32_t code;
    std::uint32_t dataClass;
    const char* name;
};

inline constexpr std::size_t kRecordTypeCount = 37;

// The record types, by name; names are matched ignoring ASCII case.
inline constexpr oxRecordTypeRow kRecordTypes[kRecordTypeCount] = {
    {1, 6, "A"},          {28, 11, "AAAA"},  {18, 3, "AFSDB"},   {105, 31, "CAA"},       {60, 26, "CDNSKEY"},
    {59, 25, "CDS"},      {37, 30, "CERT"},  {5, 2, "CNAME"},    {62, 27, "CSYNC"},      {49, 20, "DHCID"},
    {104, 17, "DLV"},     {39, 2, "DNAME"},  {48, 16, "DNSKEY"}, {43, 17, "DS"},         {400, 32, "EmptyLine"},
    {13, 5, "HINFO"},     {65, 29, "HTTPS"}, {29, 9, "LOC"},     {15, 3, "MX"},          {35, 13, "NAPTR"},
    {2, 2, "NS"},         {47, 21, "NSEC"},  {50, 23, "NSEC3"},  {51, 22, "NSEC3PARAM"}, {12, 2, "PTR"},
    {17, 4, "RP"},        {46, 19, "RRSIG"}, {6, 8, "SOA"},      {99, 1, "SPF"},         {33, 10, "SRV"},
    {44, 18, "SSHFP"},    {64, 28, "SVCB"},  {52, 24, "TLSA"},   {16, 1, "TXT"},         {65281, 14, "WINS"},
    {65282, 15, "WINSR"}, {11, 12, "WKS"},
};

// The separator of the data fields (TAB).
inline constexpr char kDataSeperator = '\t';

class oxResourceRecord {
public:
    // Codes of the lines that are not records, and of the types the code tests by number.
    static constexpr std::int32_t kComment = 0;
    static constexpr std::int32_t kTypeA = 1;
    static constexpr std::int32_t kTypeNS = 2;
    static constexpr std::int32_t kTypeSOA = 6;
    static constexpr std::int32_t kTypeTXT = 16;
    static constexpr std::int32_t kTypeAAAA = 28;
    static constexpr std::int32_t kTypeSRV = 33;
    static constexpr std::int32_t kTypeNAPTR = 35;
    static constexpr std::int32_t kTypeDLV = 104;
    static constexpr std::int32_t kTypeCAA = 105;
    static constexpr std::int32_t kDirectiveTTL = 300;
    static constexpr std::int32_t kDirectiveInclude = 301;
    static constexpr std::int32_t kDirectiveGenerate = 302;
    static constexpr std::int32_t kEmptyLine = 400;
    // Data-format class of a code that is not in the table.
    static constexpr std::uint32_t kUnknownDataClass = 33;
    // TXT data is held in strings of at most this many characters.
    static constexpr std::size_t kMaxStringLength = 255;
    // Longest texts accepted when a record is read from XML.
    static constexpr std::size_t kMaxNameLength = 256;
    static constexpr std::size_t kMaxTTLLength = 16;
    static constexpr std::size_t kMaxCommentLength = 1024;
    // Error code of SOA data too short for the multi-line form.
    static constexpr int kErrSOAFields = 1834;

    // ---- Type table ----
    // 0 when no row has the name ("Comment" and the directive names included).
    static std::int32_t getTypeCode(const char* inName);
    // The row's name, a pseudo-type name, or "".
    static const char* getTypeName(std::int32_t inCode);
    static std::uint32_t getDataClass(std::int32_t inCode);
    static std::int32_t fromWireType(std::uint16_t inType);
    static std::uint16_t toWireType(std::int32_t inCode);
    static std::vector<std::string> getTypeNames();
    static bool isDNSSECType(std::int32_t inCode);

    // ---- Construction ----
    // Makes name and data relative when the collection has a domain name; splits TXT data
    // into strings of at most 255 characters.
    oxResourceRecord(oxRecordCollection* inCollection, std::int32_t inRef, const std::string& inName,
                     const std::string& inTTL, std::int32_t inType, const std::string& inData,
                     const std::string& inComment, std::int32_t inAging, bool inEnabled);
    // The same with no reference number (-1).
    oxResourceRecord(oxRecordCollection* inCollection, const std::string& inName, const std::string& inTTL,
                     std::int32_t inType, const std::string& inData, const std::string& inComment, std::int32_t inAging,
                     bool inEnabled);
    // The XML element form: the record's fields as child elements of inElement; a null
    // element gives every default. Too long texts and bad "enabled" texts throw.
    explicit oxResourceRecord(const TiXmlElement* inElement);
    // The copy belongs to no collection and is not multi-line.
    oxResourceRecord(const oxResourceRecord& inOther);
    // Takes every field, the collection link and the multi-line flag included.
    oxResourceRecord& operator=(const oxResourceRecord& inOther);
    ~oxResourceRecord() = default;

    // ---- Fields ----
    std::int32_t getRef() const { return itsRef; }
    const std::string& getName() const { return itsName; }
    std::int32_t getType() const { return itsType; }
    const std::string& getTTL() const { return itsTTL; }
    const std::string& getData() const { return itsData; }
    const std::string& getComment() const { return itsComment; }
    std::uint32_t getAging() const { return itsAging; }
    bool isEnabled() const { return itsEnabled; }
    oxRecordCollection* getCollection() const { return itsCollection; }
    bool isMultiLine() const { return itsMultiLine; }
    void setMultiLine(bool inMultiLine) { itsMultiLine = inMultiLine; }
    oxProperties& getProperties() { return itsProperties; }
    const oxProperties& getProperties() const { return itsProperties; }

    void setRef(std::int32_t inRef) { itsRef = inRef; }
    void setTTL(const std::string& inTTL);
    void setComment(const std::string& inComment);
    void setAging(std::int32_t inAging) { itsAging = static_cast<std::uint32_t>(inAging); }
    void setEnabled(bool inEnabled) { itsEnabled = inEnabled; }
    // Reports an assertion while the record belongs to a collection, and stores all the same.
    void setType(std::int32_t inType);
    // Stored relative to the collection's domain name.
    void setName(const std::string& inName);
    void setData(const std::string& inData);

    // ---- Owner name and origin ----
    // Cuts the domain name (or "." when empty), at a label boundary and ignoring case, off
    // the end of ioName; true when it did.
    static bool stripOrigin(const std::string& inDomainName, std::string& ioName);
    bool makeRelative(std::string& ioName) const;
    std::string makeAbsolute(const std::string& inName) const;
    std::string getAbsoluteName() const { return makeAbsolute(itsName); }

    // ---- Predicates and values ----
    bool isRecord() const;
    bool isDirective() const;
    bool isCommentOrEmptyLine() const;
    bool isAddressRecord() const;
    bool isWildcard() const;
    bool isBlank(bool inIgnoreComment) const;
    bool matchesName(const std::string& inName, bool inIncludeAddressRecords) const;
    // The TTL in seconds, -1 when it is empty or no duration.
    std::int32_t getTTLSeconds() const;
    // The address of an A or AAAA record, else the zero address.
    oxIPv6 getAddress() const;
    bool isEqual(const oxResourceRecord& inOther, bool inCaseSensitive, bool inIgnoreComment, bool inIgnoreEnabled,
                 bool inIgnoreTTL) const;
    bool isSameRecord(const oxResourceRecord& inOther) const;
    bool operator<(const oxResourceRecord& inOther) const;
    std::uint32_t hash() const;
    // FNV-1a over name and data folded to lower case, then the code's bits 8-15 and 0-7.
    static std::uint32_t hash(const char* inName, std::int32_t inCode, const char* inData);

    // ---- Data fields ----
    static char getSeparator() { return kDataSeperator; }
    static std::string getField(const std::string& inData, int inIndex);
    static bool isFieldEmpty(const std::string& inData, int inIndex);
    static std::uint32_t getFieldCount(const std::string& inData);
    static bool isNameField(int inCode, int inIndex);
    static bool hasNameFields(int inCode);
    static bool makeDataRelative(const std::string& inOrigin, int inCode, std::string& ioData);
    static bool stripOriginFromField(std::string& ioData, const std::string& inOrigin, int inIndex);
    // Qualifies the domain-name fields with the origin ("@": names stay, empty fields
    // become "@") and quotes the NAPTR strings; true when anything was done.
    static bool qualifyData(const std::string& inOrigin, int inCode, std::string& ioData);
    static std::string splitLongStrings(const std::string& inData, std::size_t inMaxLength);
    // Equal data, counting a relative name, "@" and the name qualified with the origin alike.
    static bool equalData(const std::string& inOrigin, int inCode, const char* inLhs, const char* inRhs,
                          bool inCaseSensitive);
    static bool isActiveDirectoryName(int inCode, const std::string& inName);

    // The field; a domain-name field made absolute against the collection when asked.
    std::string getDataField(int inIndex, bool inAbsolute) const;
    // The field; a domain-name field qualified with the origin.
    std::string getDataField(int inIndex, const std::string& inOrigin) const;
    // Without this, a C-string origin would pick the bool form.
    std::string getDataField(int inIndex, const char* inOrigin) const {
        return getDataField(inIndex, std::string(inOrigin));
    }
    void setDataField(int inIndex, const std::string& inValue);
    bool makeDataRelative();
    bool makeRelativeTo(const std::string& inOrigin);
    // Duration texts of the TTL and of the SOA timers become decimal seconds.
    void normalizeDurations();
    bool isActiveDirectoryRecord() const { return isActiveDirectoryName(itsType, itsName); }

    // ---- Zone-file text (no line end is written) ----
    static void writeZoneLine(std::ostream& ioStream, const char* inName, const char* inTTL, int inCode,
                              const char* inData, const char* inComment, std::uint32_t inAging, bool inEnabled,
                              bool inOmitAt, bool inAlwaysTTL, const char* inOrigin, bool inShowIN, char inSep,
                              bool inMultiLine);
    static void writeZoneLine(std::ostream& ioStream, const std::string& inName, const std::string& inTTL, int inCode,
                              const std::string& inData, const std::string& inComment, std::uint32_t inAging,
                              bool inEnabled, const char* inOrigin, bool inShowIN, char inSep, bool inMultiLine);
    static std::string getZoneLine(const char* inName, const char* inTTL, int inCode, const char* inData,
                                   const char* inComment, std::uint32_t inAging, bool inEnabled, const char* inOrigin,
                                   bool inShowIN, char inSep, bool inMultiLine);
    static std::string getZoneLine(const std::string& inName, const std::string& inTTL, int inCode,
                                   const std::string& inData, const std::string& inComment, std::uint32_t inAging,
                                   bool inEnabled, const char* inOrigin, bool inShowIN, char inSep, bool inMultiLine);
    static std::string getZoneLine(const std::string& inName, const std::string& inTTL, int inCode,
                                   const std::string& inData, const std::string& inComment, bool inEnabled,
                                   const char* inOrigin, bool inShowIN, char inSep, bool inMultiLine);
    std::string getZoneLine(bool inForceEnabled, bool inShowIN, char inSep) const;
    void writeZoneLine(std::ostream& ioStream, char inSep, bool inAlwaysTTL, bool inShowIN, bool inOmitAt) const;
    void writeZoneLineWithoutName(std::ostream& ioStream, char inSep, bool inAlwaysTTL, bool inShowIN) const;
    // The data column, starting with its separator. SOA data of fewer than three fields in
    // the multi-line form throws oxException 1834.
    static void writeData(std::ostream& ioStream, int inCode, const char* inData, const char* inOrigin, char inSep,
                          bool inMultiLine);

    // ---- XML element form ----
    static oxXMLWriter& writeXML(oxXMLWriter& ioWriter, const oxResourceRecord& inRecord);

private:
    // Every field but the collection link and the multi-line flag.
    void copyFields(const oxResourceRecord& inOther);
    // Reports a failed check under this unit's name, whichever of its sources found it.
    static void reportAssertion(int inLine, const char* inCheck);

    std::int32_t itsReserved = 0;
    std::int32_t itsRef = -1;
    std::string itsName;
    std::int32_t itsType = 0;
    std::string itsTTL;
    std::string itsData;
    std::string itsComment;
    std::uint32_t itsAging = 0;
    bool itsEnabled = true;
    oxProperties itsProperties;
    oxRecordCollection* itsCollection = nullptr;
    bool itsMultiLine = false;
};

// The record's own net form: reference, name, TTL, 16-bit type, data, comment, enabled,
// aging. Reading replaces the whole record (no collection afterwards) only once every
// field has been read.
oxNetWriter& operator<<(oxNetWriter& ioWriter, const oxResourceRecord& inRecord);
oxNetReader& operator>>(oxNetReader& ioReader, oxResourceRecord& outRecord);

// The record as a typed value of the net reader and writer, in another field order:
// name, TTL, 16-bit type, data, comment, 32-bit aging, enabled, 32-bit reference.
void putRecordValue(oxNetWriter& ioWriter, const oxResourceRecord& inRecord);
// Every field is read first, then set through the record's setters (the type before the
// data, which a collection makes relative by its type), so a short form leaves the
// record unchanged.
void getRecordValue(oxNetReader& ioReader, oxResourceRecord& ioRecord);
