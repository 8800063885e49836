/*
 * Writes the namespace set into the body when the request is built, and appends the XML answer
 * under the caller's node.
 */
#include "central/cenNReqGetWSDL.h"

#include "central/cenNetObjectTypes.h"
#include "messages/oxErrorCodes.h"
#include "util/oxXMLTinyWriter.h"

cenNReqGetWSDL::cenNReqGetWSDL(const std::set<std::string>& inNamespaces, TiXmlNode* ioAnswerNode)
    : itsAnswerNode(ioAnswerNode) {
    // The count comes first, so the receiver knows how many texts follow. Iterating a std::set
    // yields ascending order with no duplicates.
    itsBody.putUInt32(static_cast<uint32_t>(inNamespaces.size()));
    for (const std::string& theNamespace : inNamespaces) itsBody.putString(theNamespace);
}

uint16_t cenNReqGetWSDL::getType() const { return cenNOT_GetWSDL; }

std::string cenNReqGetWSDL::getTypeName() const { return "oxNOT_GetWSDL"; }

std::string cenNReqGetWSDL::getName() const { return "GetWSDL"; }

uint16_t cenNReqGetWSDL::readFromNet(oxNetReader& ioReader) {
    // itsAnswerNode is not checked for null, so the caller's node must still exist when the answer
    // arrives.
    oxXMLTinyWriter::readNetXML(ioReader, itsAnswerNode);
    return oxErr_noError;
}
