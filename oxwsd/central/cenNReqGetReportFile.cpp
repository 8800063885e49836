/*
 * Supplies only the type, tag and name of the report-file request; everything else comes from its
 * base class.
 */
#include "central/cenNReqGetReportFile.h"

#include "central/cenNetObjectTypes.h"

uint16_t cenNReqGetReportFile::getType() const { return cenNOT_GetReportFile; }

std::string cenNReqGetReportFile::getTypeName() const { return "cenNOT_GetReportFile"; }

std::string cenNReqGetReportFile::getName() const { return "GetReportFile"; }
