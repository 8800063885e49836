#pragma once
// An XML command sent over a one-shot connection that has not logged in (the pre-login
// information). Body and answer as cenNReqXMLCommand; only type, tag and name differ.

#include "central/cenNReqXMLCommand.h"

class cenNReqXMLCommandWithoutSession : public cenNReqXMLCommand {
public:
    using cenNReqXMLCommand::cenNReqXMLCommand;

    uint16_t getType() const override;
    std::string getTypeName() const override;
    std::string getName() const override;
};
