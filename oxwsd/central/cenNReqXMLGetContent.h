#pragma once
// Downloads a file through an XML command: the body is every child of the given node as
// an XML event stream with its end tag (no API version). The answer is
//   u32 header count, (name, value) texts per header, the content as one text
// and goes into the caller's header map and content text, which must outlive the exchange.
// A content shorter than its "Content-Length" fails with ox::ws::DownloadFailed; without
// that header one is added with the content's length. Headers already in the caller's map
// (any letter case) are kept, and headers whose name or value holds CR or LF are dropped.

#include <map>
#include <string>

#include "netobjects/oxNetRequest.h"
#include "util/oxStringUtils.h"

class TiXmlNode;

class cenNReqXMLGetContent : public oxNetRequest {
public:
    // Header names compared ignoring ASCII case, as in an HTTP answer.
    using HeaderMap = std::map<std::string, std::string, oxStringUtils::NoCaseLess>;

    cenNReqXMLGetContent(const TiXmlNode* inCommandParent, HeaderMap* ioHeaders, std::string* outContent);

    uint16_t getType() const override;
    std::string getTypeName() const override;
    std::string getName() const override;
    uint16_t readFromNet(oxNetReader& ioReader) override;

private:
    HeaderMap* itsHeaders;
    std::string* itsContent;
};
