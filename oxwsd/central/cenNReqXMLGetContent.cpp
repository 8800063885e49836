/*
 * Sends an XML command like cenNReqXMLCommand but reads a download answer: a counted list of
 * header pairs, then the content text. The content is checked against any Content-Length header
 * and handed to the caller's string, and the headers go to the caller's map.
 */
#include "central/cenNReqXMLGetContent.h"

#include "base/oxWSExceptions.h"
#include "central/cenNetObjectTypes.h"
#include "messages/oxErrorCodes.h"
#include "messages/oxExceptions.h"
#include "netobjects/oxNetReader.h"
#include "util/oxXMLNetWriter.h"

namespace {

// Rejects any text holding CR or LF, so no header name or value can split an HTTP header line.
// Such pairs are dropped rather than failing the request.
bool isHeaderSafe(const char* inText) {
    for (const char* thePos = inText; *thePos; ++thePos)
        if (*thePos == '\r' || *thePos == '\n') return false;
    return true;
}

}  // namespace

cenNReqXMLGetContent::cenNReqXMLGetContent(const TiXmlNode* inCommandParent, HeaderMap* ioHeaders,
                                           std::string* outContent)
    : itsHeaders(ioHeaders), itsContent(outContent) {
    // Unlike cenNReqXMLCommand, no API version follows the XML.
    oxXMLNetWriter::writeNetXML(itsBody, inCommandParent);
}

uint16_t cenNReqXMLGetContent::getType() const { return cenNOT_XMLCommand; }

std::string cenNReqXMLGetContent::getTypeName() const { return "oxNOT_XMLCommand"; }

std::string cenNReqXMLGetContent::getName() const { return "XMLCommand"; }

uint16_t cenNReqXMLGetContent::readFromNet(oxNetReader& ioReader) {
    const uint32_t theCount = ioReader.getUInt32();
    // Every header takes two NUL bytes at least: a larger count cannot be real.
    if (uint64_t{theCount} * 2 > ioReader.remaining()) throw ox::ex::UnexpectedDataError(kOxUnexpectedDataText);
    std::map<std::string, std::string> theHeaders;
    for (uint32_t i = 0; i < theCount; ++i) {
        const char* theName = ioReader.getConstString();
        const char* theValue = ioReader.getConstString();
        // emplace keeps the first value of a repeated header name.
        if (isHeaderSafe(theName) && isHeaderSafe(theValue)) theHeaders.emplace(theName, theValue);
    }
    std::string theContent = ioReader.getConstString();
    // With Content-Length "10", 8 content bytes fail, while 12 bytes pass and the header stays
    // "10". When the header is absent, one with the real size is added.
    const auto theLength = theHeaders.find("Content-Length");
    if (theLength != theHeaders.end()) {
        if (theContent.size() < oxStringUtils::convertToUInt32(theLength->second.c_str()))
            throw ox::ws::DownloadFailed("Download failed: invalid content.");
    } else {
        theHeaders.emplace("Content-Length", std::to_string(theContent.size()));
    }
    if (itsContent) *itsContent = std::move(theContent);
    // emplace does not replace, so a name already in the caller's map keeps the caller's value.
    if (itsHeaders)
        for (auto& [theName, theValue] : theHeaders) itsHeaders->emplace(theName, std::move(theValue));
    return oxErr_noError;
}
