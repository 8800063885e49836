#pragma once
// Fetches the WSDL document for a set of namespaces. Body, written at construction:
// u32 number of namespaces, then each namespace text in ascending byte order. The
// answer's XML event stream is appended to the answer node (the caller's).

#include <set>
#include <string>

#include "netobjects/oxNetRequest.h"

class TiXmlNode;

class cenNReqGetWSDL : public oxNetRequest {
public:
    cenNReqGetWSDL(const std::set<std::string>& inNamespaces, TiXmlNode* ioAnswerNode);

    uint16_t getType() const override;
    std::string getTypeName() const override;
    std::string getName() const override;
    uint16_t readFromNet(oxNetReader& ioReader) override;

private:
    TiXmlNode* itsAnswerNode;
};
