// The REST side of a request's documents: the body (JSON or XML) as the command element
// "params", and the answer as a JSON object or an XML element with "result", with the
// statuses of a REST success.

#include "messages/oxErrorCodes.h"
#include "messages/oxException.h"
#include "protocols/oxHTTPMessage.h"
#include "requests/xmlBodyReader.h"
#include "requests/xmlRequest.h"

void xmlRequest::parseREST(xmlTreeGrowth& ioGrowth, std::string_view inContentType) {
    TiXmlNode* theRoot = itsRequest.LinkEndChild(new TiXmlElement("Envelope"));
    TiXmlNode* theParams = theRoot->LinkEndChild(new TiXmlElement("params"));
    if (*itsBody == '\0') return;
    if (itsForm == formRESTJSON) {
        if (!readJSON(itsBody, theParams, true)) throw oxException(oxErr_parseError, kRESTParseErrorText);
        return;
    }
    TiXmlDocument theBody;
    xmlBodyReader::read(itsSent, inContentType, theBody, ioGrowth);
    const TiXmlElement* theBodyRoot = theBody.RootElement();
    if (!theBodyRoot) throw oxException(oxErr_parseError, kRESTMissingContentText);
    theRoot->RemoveChild(theParams);
    theRoot->LinkEndChild(theBodyRoot->Clone())->SetValue("params");
}

void xmlRequest::writeREST(bool inFailed, bool inPretty, bool inReplaceControlCharacters, int inHttpMethod,
                           std::string& outBody, int& ioStatus) {
    if (!inFailed) {
        itsAnswerBody->SetValue("response");
        TiXmlElement* theResult = itsAnswerBody->FirstChildElement();
        if (theResult) theResult->SetValue("result");
        const bool theContent = theResult && theResult->FirstChild();
        if (ioStatus == 200) {
            if (!itsCommandPath && inHttpMethod == httpPost) {
                ioStatus = 201;
            } else if (!theContent) {
                ioStatus = 204;
            }
        }
        if (!theContent) return;
    }
    if (itsForm == formRESTJSON) {
        oxXMLUtil::xmlToJSON(itsAnswerBody, outBody, inPretty ? 0 : -1);
    } else {
        oxXMLUtil::print(itsAnswerBody, outBody, inReplaceControlCharacters, true, inPretty);
    }
}
