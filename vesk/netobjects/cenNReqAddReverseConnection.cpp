/*
 * Builds the AddReverseConnection request body once, at construction; the type, tag and name
 * getters only return constants.
 */
#include "netobjects/cenNReqAddReverseConnection.h"

#include "netobjects/oxNetObjectHeader.h"
#include "netobjects/oxNetWriter.h"
#include "netobjects/oxServerInfo.h"

cenNReqAddReverseConnection::cenNReqAddReverseConnection(const std::string& inText, oxServerSettings* inServer) {
    oxServerInfo theInfo;
    theInfo.fill(inServer);
    // The text goes first and the server info record after it, which is the order the body carries
    // them in.
    itsBody.putString(inText);
    theInfo.writeTo(itsBody);
}

uint16_t cenNReqAddReverseConnection::getType() const { return oxNOT_AddReverseConnection; }

std::string cenNReqAddReverseConnection::getTypeName() const { return "oxNOT_AddReverseConnection"; }

std::string cenNReqAddReverseConnection::getName() const { return "AddReverseConnection"; }
