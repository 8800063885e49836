// The writing half of oxHTTP and the log of what passes.
#include <algorithm>
#include <cinttypes>
#include <string>

#include "debug/oxInfoLog.h"
#include "messages/oxErrorCodes.h"
#include "messages/oxException.h"
#include "net/oxNetEndpoint.h"
#include "protocols/oxHTTP.h"
#include "threads/oxThread.h"

namespace {

// One row per status for the linear search in getReasonPhrase.
struct ReasonPhrase {
    int status;
    const char* text;
};

// A status that is missing here gets an empty phrase: 418 goes out as "HTTP/1.1 418 " followed by
// CRLF.
constexpr ReasonPhrase kReasonPhrases[] = {
    {100, "Continue"},
    {101, "Switching Protocols"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {302, "Found"},
    {304, "Not Modified"},
    {307, "Temporary Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {411, "Length Required"},
    {413, "Request Entity Too Large"},
    {429, "Too Many Requests"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {505, "HTTP Version Not Supported"},
};

// Header fields that carry credentials: their values never reach the log.
constexpr std::string_view kCredentialFields[] = {"Authorization", "Proxy-Authorization", "Cookie"};

// The 'n' argument at the throw puts the printable form of the field name in place of $n.
constexpr const char* kFieldRefusedText = "Header field \"$n\" holds a line break or NUL character.";

// One look at each character: every field of every answer passes here.
bool breaksLine(std::string_view inText) {
    // A CR, LF or NUL inside a name or value would end its line early and let the rest be read as
    // another header line or as the body.
    return std::any_of(inText.begin(), inText.end(),
                       [](char inChar) { return inChar == '\r' || inChar == '\n' || inChar == '\0'; });
}

}  // namespace

void oxHTTP::writeText(std::string_view inText) {
    // Every byte of the head goes through here; the endpoint's result code is passed to check.
    check(itsEndpoint->write(inText.data(), static_cast<uint32_t>(inText.size())));
}

const char* oxHTTP::getReasonPhrase(int inStatus) {
    for (const ReasonPhrase& thePhrase : kReasonPhrases) {
        if (thePhrase.status == inStatus) return thePhrase.text;
    }
    return "";
}

// The version is always HTTP/1.1. A caller's reason is first passed through makePrintable with
// kHeadText, so it cannot break the line.
void oxHTTP::writeStatusLine(int inStatus, const std::string& inReason) {
    std::string theLine = "HTTP/1.1 ";
    theLine += std::to_string(inStatus);
    theLine += ' ';
    if (inReason.empty()) {
        theLine += getReasonPhrase(inStatus);
    } else {
        theLine += oxStringUtils::makePrintable(inReason, kHeadText);
    }
    // The line is logged before CRLF is added, so the log shows no line break. The level test
    // skips formatting when the log is off.
    if (!oxInfoLog::isLevelDisabled(6)) oxInfoLog::log(6, ">> %s", theLine.c_str());
    theLine += "\r\n";
    writeText(theLine);
}

void oxHTTP::writeHeaders(const oxHTTPHeaderMap& inHeaders) {
    // All fields are checked before the block is built, so a refused field means none of the
    // header block is written; the status line, written earlier, has already gone out.
    for (const auto& [theName, theValue] : inHeaders) {
        if (breaksLine(theName) || breaksLine(theValue))
            throw oxException(oxErr_invalidArgument, kFieldRefusedText, 'n', oxStringUtils::makePrintable(theName));
    }
    std::string theBlock;
    theBlock.reserve(512);  // an answer's usual fields in one block
    for (const auto& [theName, theValue] : inHeaders) {
        theBlock.append(theName).append(": ").append(theValue).append("\r\n");
        if (!oxInfoLog::isLevelDisabled(6))
            oxInfoLog::log(6, ">> HEADER field(%i) <%s>:<%s>", static_cast<int>(theName.size() + theValue.size() + 2),
                           theName.c_str(), getLoggableValue(theName, theValue).c_str());
    }
    // The blank line that ends the head goes out in the same single write as the fields.
    theBlock.append("\r\n");
    writeText(theBlock);
}

void oxHTTP::writeEmptyLine() { writeText("\r\n"); }

// The body is logged even when it is null or empty (as length 0), but written only when there are
// bytes.
void oxHTTP::writeBody(const char* inData, uint32_t inLength) {
    logData(false, inData, inLength);
    if (inData && inLength > 0) check(itsEndpoint->write(inData, inLength));
}

void oxHTTP::flush() { check(itsEndpoint->flush()); }

// The answer has no body, so what it announces about its length is up to inHeaders.
void oxHTTP::sendError(const oxHTTPHeaderMap& inHeaders, int inStatus, const std::string& inReason) {
    writeStatusLine(inStatus, inReason);
    writeHeaders(inHeaders);
    if (!oxInfoLog::isLevelDisabled(6)) oxInfoLog::log(6, ">> DATA length: 0 <>");
    flush();
}

// A status line and a blank line with no fields, such as "100 Continue", before the final answer.
void oxHTTP::sendInterim(int inStatus, const std::string& inReason) {
    writeStatusLine(inStatus, inReason);
    writeEmptyLine();
    if (!oxInfoLog::isLevelDisabled(6)) oxInfoLog::log(6, ">> DATA length: 0 <>");
    flush();
}

int oxHTTP::getStatusForException(const std::exception& inException, std::string& outText) {
    const oxErrorMessage theMessage = oxThread::exceptionToErrorMessage(inException);
    outText = theMessage.getText();
    const uint16_t theCode = theMessage.getErrorValue();
    // A code with the top bit set carries an HTTP status in its low 15 bits: 0x8000 | 404 gives
    // 404. A timeout gives 408, and any other code gives 500.
    if (theCode & 0x8000) return theCode & 0x7FFF;
    if (theCode == oxErr_timeout) return 408;
    return 500;
}

std::string oxHTTP::makeRequestLine(int32_t inMethod, const std::string& inPath, const QueryMap& inQuery) {
    const char* theWord = getMethodName(inMethod);
    // An unknown method (no name) or a path that would break the line is refused before anything
    // is built.
    if (!theWord || breaksLine(inPath)) throw oxException(oxErr_noError, kFormatText);
    // An empty path becomes "/", so method GET with an empty path and no query gives "GET /
    // HTTP/1.1".
    std::string theLine = std::string(theWord) + " " + (inPath.empty() ? std::string("/") : inPath);
    if (!inQuery.empty()) theLine.append("?").append(makeQuery(inQuery));
    return theLine + " HTTP/1.1";
}

void oxHTTP::writeRequestLine(int32_t inMethod, const std::string& inPath, const QueryMap& inQuery) {
    const std::string theLine = makeRequestLine(inMethod, inPath, inQuery);
    writeText(theLine + "\r\n");
    if (!oxInfoLog::isLevelDisabled(6)) oxInfoLog::log(6, ">> %s", theLine.c_str());
}

// --- The log ---------------------------------------------------------------------------

std::string oxHTTP::getLoggableValue(const std::string& inName, const std::string& inValue) const {
    // The credential names are matched ignoring case, as header names are. Names in itsHiddenNames
    // are matched through the set's own lookup.
    const bool theIsCredential =
        std::any_of(std::begin(kCredentialFields), std::end(kCredentialFields),
                    [&](std::string_view inField) { return oxStringUtils::compare(inField, inName, false) == 0; });
    if (theIsCredential || itsHiddenNames.count(inName)) return kHiddenContentText;
    // A value may carry a hidden item of its own: a Location naming "?session=...".
    return getLoggableText(inValue);
}

std::string oxHTTP::getLoggableText(const std::string& inText) const {
    // When any hidden name appears anywhere in the text, ignoring case, the whole text is replaced
    // and not just the item.
    for (const std::string& theName : itsHiddenNames) {
        if (oxStringUtils::contains(inText, theName, false)) return kHiddenContentText;
    }
    return inText;
}

void oxHTTP::logData(bool inIncoming, const char* inData, uint32_t inLength) const {
    // A length of 0 is treated as no data, whatever the pointer is.
    logDataOf(inIncoming, inLength ? inData : nullptr, inLength);
}

void oxHTTP::logDataOf(bool inIncoming, const char* inData, uint64_t inTotal) const {
    // Returning before any copy keeps a large body from costing anything when the log is below
    // level 6.
    if (oxInfoLog::getLevel() < 6) return;
    const char* thePrefix = inIncoming ? "<<" : ">>";
    if (!inData || inTotal == 0) {
        oxInfoLog::log(6, "%s DATA length: 0 <>", thePrefix);
        return;
    }
    // Only the first kLogDataLimit bytes are shown; "..." before the closing ">" marks the cut.
    const bool theIsCut = inTotal > kLogDataLimit;
    const std::string theShown = getLoggableText(std::string(inData, theIsCut ? kLogDataLimit : inTotal));
    // Text over 1024 characters goes on a line of its own through logString with an explicit
    // length, after a line with the full size.
    if (theShown.size() > 1024) {
        oxInfoLog::log(6, "%s DATA length: %" PRIu64 " ----->>", thePrefix, inTotal);
        const std::string theLine = std::string(thePrefix) + " <" + theShown + (theIsCut ? "...>" : ">");
        oxInfoLog::logString(6, theLine.size(), theLine.c_str());
    } else {
        oxInfoLog::log(6, "%s DATA length: %zu <%s>", thePrefix, theShown.size(), theShown.c_str());
    }
}
