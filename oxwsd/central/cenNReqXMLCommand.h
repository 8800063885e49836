#pragma once
// Relays an XML command to the central server over a logged-in connection. The body,
// written at construction: every child of the given node (the command element's parent)
// as an XML event stream with its end tag, then the API version as u16. The answer's XML
// event stream is appended to the answer node (the caller's, which must outlive the
// exchange).

#include <cstdint>
#include <string>

#include "netobjects/oxNetRequest.h"

class TiXmlNode;

class cenNReqXMLCommand : public oxNetRequest {
public:
    cenNReqXMLCommand(const TiXmlNode* inCommandParent, TiXmlNode* ioAnswerNode, uint16_t inApiVersion);

    uint16_t getType() const override;
    std::string getTypeName() const override;
    std::string getName() const override;
    uint16_t readFromNet(oxNetReader& ioReader) override;

private:
    TiXmlNode* itsAnswerNode;
};
