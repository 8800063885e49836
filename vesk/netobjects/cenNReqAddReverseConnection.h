#pragma once
// The AddReverseConnection request (type 26): a text (C string), then this process's
// oxServerInfo record as the Connect answer carries it, filled from the settings of the
// server the process runs (none: no GUID, nothing updatable).

#include <string>

#include "netobjects/oxNetRequest.h"

class oxServerSettings;

class cenNReqAddReverseConnection : public oxNetRequest {
public:
    explicit cenNReqAddReverseConnection(const std::string& inText, oxServerSettings* inServer = nullptr);

    uint16_t getType() const override;
    std::string getTypeName() const override;
    std::string getName() const override;
};
