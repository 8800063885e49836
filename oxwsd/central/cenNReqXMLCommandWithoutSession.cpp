/*
 * Only the type, tag and name are overridden, so the pre-login command reuses cenNReqXMLCommand's
 * body and answer parsing.
 */
#include "central/cenNReqXMLCommandWithoutSession.h"

#include "central/cenNetObjectTypes.h"

uint16_t cenNReqXMLCommandWithoutSession::getType() const { return cenNOT_XMLCommandWithoutSession; }

std::string cenNReqXMLCommandWithoutSession::getTypeName() const { return "oxNOT_XMLCommandWithoutSession"; }

std::string cenNReqXMLCommandWithoutSession::getName() const { return "XMLCommandWithoutSession"; }
