// The zone-file line of a resource record (RFC 1035 master-file syntax with the aging mark,
// commented-out disabled records, pseudo-type lines and the multi-line SOA and aligned A forms).

#include "datastruct/oxResourceRecord.h"

#include "debug/oxInfoLog.h"
#include "messages/oxException.h"
#include "util/oxStringUtils.h"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>

#include <fmt/format.h>

#include <ostream>
#include <sstream>

namespace {

// Writes a record as one line of zone-file text. The char-based writeZoneLine handles empty lines,
// the $TTL, $INCLUDE and $GENERATE directives and bare comments, the aligned A form for kTypeA or
// kAlignedACode when inMultiLine is set, and otherwise the layout owner, [AGE:n] mark, TTL, IN,
// type word, data and ;comment, with a leading ';' for a disabled record. writeData picks the data
// layout by data class: name-bearing data is qualified and may take the multi-line SOA form,
// classes 1 and 5 become quoted strings, kCAAClass goes through writeCAAData, and the rest is
// copied with its separators swapped. Every other overload ends in the char-based writeZoneLine.
constexpr std::int32_t kAlignedACode = 38;

constexpr std::uint32_t kCAAClass = 31;

bool isQuotedStringClass(std::uint32_t inClass) { return inClass == 1 || inClass == 5; }

void writeWithSeparator(std::ostream& ioStream, const std::string& inData, char inSep) {
    if (inSep == kDataSeperator) {
        ioStream << inData;
        return;
    }
    std::string theData = inData;
    // Each kDataSeperator becomes inSep, so a space or other separator can stand between the
    // fields.
    oxStringUtils::replaceChar(theData, kDataSeperator, inSep, -1);
    ioStream << theData;
}

// Every field a double-quoted string; quotes inside are escaped, and a field that ends in
// an odd run of backslashes gets one more so that it cannot escape its closing quote.
void writeQuotedStrings(std::ostream& ioStream, const char* inData, char inSep) {
    ioStream << '"';
    unsigned theBackslashes = 0;
    for (const char* theChar = inData; *theChar != '\0'; ++theChar) {
        // theBackslashes counts the run just before this character; an odd run would escape
        // whatever is written next.
        const bool theOdd = (theBackslashes % 2) != 0;
        // Each separator closes one quoted string and opens the next, so "a\tb" is written as "a"
        // and "b" in quotes with inSep between.
        if (*theChar == kDataSeperator) {
            if (theOdd) ioStream << '\\';
            ioStream << '"' << inSep << '"';
            theBackslashes = 0;
        } else if (*theChar == '"') {
            // A quote after an odd run is already escaped and is copied as is, while a bare quote
            // gets a backslash written before it.
            ioStream << (theOdd ? "\"" : "\\\"");
            theBackslashes = 0;
        } else {
            ioStream << *theChar;
            theBackslashes = (*theChar == '\\') ? theBackslashes + 1 : 0;
        }
    }
    // The last field gets the same extra backslash, so a text ending in one backslash ends in two
    // before the closing quote.
    if ((theBackslashes % 2) != 0) ioStream << '\\';
    ioStream << '"';
}

// Flags, tag and the value as a quoted string; false (nothing written) without three fields.
bool writeCAAData(std::ostream& ioStream, const char* inData, char inSep) {
    std::vector<std::string> theFields;
    oxStringUtils::split(inData, theFields, kDataSeperator, false, 2);
    // Only the third field is quoted; the first two are joined with inSep as they are.
    if (theFields.size() != 3) return false;
    theFields[2] = oxStringUtils::quote(theFields[2]);
    ioStream << oxStringUtils::join(theFields, inSep);
    return true;
}

void writeMultiLineSOA(std::ostream& ioStream, const std::string& inData) {
    std::vector<std::string> theFields;
    // Splits on any whitespace, not just kDataSeperator, with runs counting as one; fewer than
    // three tokens throw kErrSOAFields.
    boost::split(theFields, inData, boost::is_any_of(" \t\n\r\v\f"), boost::token_compress_on);
    if (theFields.size() < 3) {
        throw oxException(oxResourceRecord::kErrSOAFields, "SOA data must have more than two fields");
    }
    // For "ns. host. 1 3600" this writes a tab, "ns.", a tab and "host. (", then "1" and "3600"
    // each on a new line after three tabs, closing with ")".
    ioStream << fmt::format("{0}{1}{0}{2} (", '\t', theFields[0], theFields[1]);
    for (std::size_t i = 2; i < theFields.size(); ++i) ioStream << "\n\t\t\t" << theFields[i];
    ioStream << ')';
}

const char* typeWord(int inCode) {
    if (inCode == oxResourceRecord::kComment) return "N/A";
    // Codes with a known data class write their type name; a code with no data class that is no
    // directive writes an empty word.
    if (oxResourceRecord::getDataClass(inCode) != oxResourceRecord::kUnknownDataClass) {
        return oxResourceRecord::getTypeName(inCode);
    }
    if (inCode == oxResourceRecord::kDirectiveGenerate) return "$GENERATE";
    if (inCode == oxResourceRecord::kDirectiveInclude) return "$INCLUDE";
    return "";
}

void writeComment(std::ostream& ioStream, const char* inComment, char inSep) {
    // An empty comment writes nothing, so no stray separator or ';' ends the line.
    if (*inComment != '\0') ioStream << inSep << ';' << inComment;
}

}  // namespace

void oxResourceRecord::writeZoneLine(std::ostream& ioStream, const char* inName, const char* inTTL, int inCode,
                                     const char* inData, const char* inComment, std::uint32_t inAging, bool inEnabled,
                                     bool inOmitAt, bool inAlwaysTTL, const char* inOrigin, bool inShowIN, char inSep,
                                     bool inMultiLine) {
    switch (inCode) {
        case kEmptyLine:
            return;
        case kDirectiveTTL:
            // An empty TTL writes the default 86400.
            ioStream << "$TTL " << (*inTTL != '\0' ? inTTL : "86400");
            return;
        case kDirectiveInclude:
        case kDirectiveGenerate:
            ioStream << inData;
            writeComment(ioStream, inComment, inSep);
            return;
        default:
            break;
    }
    // A kComment with no name, TTL or data is a comment line on its own and gets no type word.
    if (inCode == kComment && *inName == '\0' && *inTTL == '\0' && *inData == '\0') {
        ioStream << ';' << inComment;
        return;
    }
    if ((inCode == kTypeA || inCode == kAlignedACode) && inMultiLine) {
        const std::string theOwner = fmt::format("{}  {}", inName, inTTL);
        // For name "www" and TTL "3600", "www  3600" is padded on the right to 22 columns, then "
        // IN    A    " and the data follow; a disabled record starts with ';'.
        ioStream << fmt::format("{}{: <22} IN    A    {}", inEnabled ? "" : ";", theOwner, inData);
        writeComment(ioStream, inComment, inSep);
        return;
    }

    if (!inEnabled) ioStream << ';';
    // With an origin the name is qualified; otherwise an empty name is written as "@", or as
    // nothing when inOmitAt is set, so the line then starts with the separator.
    if (inOrigin != nullptr) {
        ioStream << oxStringUtils::qualifyName(inName, inOrigin);
    } else if (*inName != '\0') {
        ioStream << inName;
    } else if (!inOmitAt) {
        ioStream << '@';
    }
    if (inAging != 0) ioStream << inSep << "[AGE:" << inAging << ']';
    // inAlwaysTTL writes the separator and TTL even when the TTL is empty.
    if (inAlwaysTTL || *inTTL != '\0') ioStream << inSep << inTTL;
    if (inShowIN) ioStream << inSep << "IN";
    ioStream << inSep << typeWord(inCode);
    writeData(ioStream, inCode, inData, inOrigin, inSep, inMultiLine);
    writeComment(ioStream, inComment, inSep);
}

void oxResourceRecord::writeData(std::ostream& ioStream, int inCode, const char* inData, const char* inOrigin,
                                 char inSep, bool inMultiLine) {
    if (hasNameFields(inCode)) {
        std::string theData = inData;
        // Without an origin "@" is passed, which leaves non-empty name fields as written and fills
        // empty ones with "@".
        qualifyData(inOrigin != nullptr ? inOrigin : "@", inCode, theData);
        if (inCode == kTypeSOA && inMultiLine) {
            // The multi-line SOA form writes its own leading tab, so no inSep goes before it.
            writeMultiLineSOA(ioStream, theData);
            return;
        }
        ioStream << inSep;
        writeWithSeparator(ioStream, theData, inSep);
        return;
    }
    ioStream << inSep;
    const std::uint32_t theClass = getDataClass(inCode);
    if (isQuotedStringClass(theClass)) {
        if (*inData != '\0') {
            writeQuotedStrings(ioStream, inData, inSep);
        } else if (inCode == kTypeTXT) {
            ioStream << "\"\"";
        }
    } else if (theClass == kCAAClass) {
        // With the wrong field count nothing follows the separator; the problem is logged and
        // reported.
        if (!writeCAAData(ioStream, inData, inSep)) {
            oxInfoLog::log(0, "CAA record has incorrect number of fields");
            reportAssertion(__LINE__, "false");
        }
    } else {
        writeWithSeparator(ioStream, inData, inSep);
    }
}

void oxResourceRecord::writeZoneLine(std::ostream& ioStream, const std::string& inName, const std::string& inTTL,
                                     int inCode, const std::string& inData, const std::string& inComment,
                                     std::uint32_t inAging, bool inEnabled, const char* inOrigin, bool inShowIN,
                                     char inSep, bool inMultiLine) {
    // The string overload and the getZoneLine forms pass inOmitAt false and inAlwaysTTL true, so
    // the owner and TTL positions are always written.
    writeZoneLine(ioStream, inName.c_str(), inTTL.c_str(), inCode, inData.c_str(), inComment.c_str(), inAging,
                  inEnabled, false, true, inOrigin, inShowIN, inSep, inMultiLine);
}

std::string oxResourceRecord::getZoneLine(const char* inName, const char* inTTL, int inCode, const char* inData,
                                          const char* inComment, std::uint32_t inAging, bool inEnabled,
                                          const char* inOrigin, bool inShowIN, char inSep, bool inMultiLine) {
    std::ostringstream theLine;
    writeZoneLine(theLine, inName, inTTL, inCode, inData, inComment, inAging, inEnabled, false, true, inOrigin,
                  inShowIN, inSep, inMultiLine);
    return theLine.str();
}

std::string oxResourceRecord::getZoneLine(const std::string& inName, const std::string& inTTL, int inCode,
                                          const std::string& inData, const std::string& inComment,
                                          std::uint32_t inAging, bool inEnabled, const char* inOrigin, bool inShowIN,
                                          char inSep, bool inMultiLine) {
    return getZoneLine(inName.c_str(), inTTL.c_str(), inCode, inData.c_str(), inComment.c_str(), inAging, inEnabled,
                       inOrigin, inShowIN, inSep, inMultiLine);
}

std::string oxResourceRecord::getZoneLine(const std::string& inName, const std::string& inTTL, int inCode,
                                          const std::string& inData, const std::string& inComment, bool inEnabled,
                                          const char* inOrigin, bool inShowIN, char inSep, bool inMultiLine) {
    // Aging 0 leaves the [AGE:] mark out.
    return getZoneLine(inName, inTTL, inCode, inData, inComment, 0u, inEnabled, inOrigin, inShowIN, inSep, inMultiLine);
}

std::string oxResourceRecord::getZoneLine(bool inForceEnabled, bool inShowIN, char inSep) const {
    // inForceEnabled writes a disabled record without its leading ';'; inSep is passed even when
    // itsMultiLine is set, unlike in the writeZoneLine members below.
    return getZoneLine(itsName, itsTTL, itsType, itsData, itsComment, itsAging, inForceEnabled || itsEnabled, nullptr,
                       inShowIN, inSep, itsMultiLine);
}

void oxResourceRecord::writeZoneLine(std::ostream& ioStream, char inSep, bool inAlwaysTTL, bool inShowIN,
                                     bool inOmitAt) const {
    // A multi-line record is written with kDataSeperator whatever inSep is given.
    writeZoneLine(ioStream, itsName.c_str(), itsTTL.c_str(), itsType, itsData.c_str(), itsComment.c_str(), itsAging,
                  itsEnabled, inOmitAt, inAlwaysTTL, nullptr, inShowIN, itsMultiLine ? kDataSeperator : inSep,
                  itsMultiLine);
}

void oxResourceRecord::writeZoneLineWithoutName(std::ostream& ioStream, char inSep, bool inAlwaysTTL,
                                                bool inShowIN) const {
    // An empty name with inOmitAt true puts nothing before the first separator.
    writeZoneLine(ioStream, "", itsTTL.c_str(), itsType, itsData.c_str(), itsComment.c_str(), itsAging, itsEnabled,
                  true, inAlwaysTTL, nullptr, inShowIN, itsMultiLine ? kDataSeperator : inSep, itsMultiLine);
}
