/*
 * Gives the log-file download its own net object type, tag and name; the body and the answer come
 * from cenNReqXMLGetContent.
 */
#include "central/cenNReqGetLogFile.h"

#include "central/cenNetObjectTypes.h"

uint16_t cenNReqGetLogFile::getType() const { return cenNOT_GetLogFile; }

std::string cenNReqGetLogFile::getTypeName() const { return "cenNOT_GetLogFile"; }

std::string cenNReqGetLogFile::getName() const { return "GetLogFile"; }
