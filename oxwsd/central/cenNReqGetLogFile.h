#pragma once
// Downloads a log file: a content request (cenNReqXMLGetContent) with its own type and name.

#include "central/cenNReqXMLGetContent.h"

class cenNReqGetLogFile : public cenNReqXMLGetContent {
public:
    using cenNReqXMLGetContent::cenNReqXMLGetContent;

    uint16_t getType() const override;
    std::string getTypeName() const override;
    std::string getName() const override;
};
