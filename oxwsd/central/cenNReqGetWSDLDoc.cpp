/*
 * Overrides only the type, tag and name, so the WSDL documentation request reuses cenNReqGetWSDL's
 * body and answer handling.
 */
#include "central/cenNReqGetWSDLDoc.h"

#include "central/cenNetObjectTypes.h"

uint16_t cenNReqGetWSDLDoc::getType() const { return cenNOT_GetWSDLDoc; }

std::string cenNReqGetWSDLDoc::getTypeName() const { return "oxNOT_GetWSDLDoc"; }

std::string cenNReqGetWSDLDoc::getName() const { return "GetWSDLDoc"; }
