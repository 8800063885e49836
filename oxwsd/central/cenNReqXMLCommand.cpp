/*
 * Encodes the command subtree into the body at construction and parses the XML answer into the
 * caller's node.
 */
#include "central/cenNReqXMLCommand.h"

#include "central/cenNetObjectTypes.h"
#include "messages/oxErrorCodes.h"
#include "util/oxXMLNetWriter.h"
#include "util/oxXMLTinyWriter.h"

cenNReqXMLCommand::cenNReqXMLCommand(const TiXmlNode* inCommandParent, TiXmlNode* ioAnswerNode, uint16_t inApiVersion)
    : itsAnswerNode(ioAnswerNode) {
    oxXMLNetWriter::writeNetXML(itsBody, inCommandParent);
    // The version follows the XML stream's end tag, so the receiver reads it only after the stream
    // is done.
    itsBody.putUInt16(inApiVersion);
}

uint16_t cenNReqXMLCommand::getType() const { return cenNOT_XMLCommand; }

std::string cenNReqXMLCommand::getTypeName() const { return "oxNOT_XMLCommand"; }

std::string cenNReqXMLCommand::getName() const { return "XMLCommand"; }

uint16_t cenNReqXMLCommand::readFromNet(oxNetReader& ioReader) {
    // The result is always oxErr_noError, and the answer node is not checked for null.
    oxXMLTinyWriter::readNetXML(ioReader, itsAnswerNode);
    return oxErr_noError;
}
