#pragma once
// The crash-dump request (type 14): an empty body; the answer names the dump's path and
// time, which go into the caller's borrowed strings.

#include <string>

#include "netobjects/oxNetRequest.h"

class oxDateTime;

class oxNetReqCrashDump : public oxNetRequest {
public:
    oxNetReqCrashDump(std::string& outPath, oxDateTime& outTime);

    uint16_t getType() const override;
    std::string getTypeName() const override;
    std::string getName() const override;
    uint16_t readFromNet(oxNetReader& ioReader) override;

private:
    std::string& itsPath;
    oxDateTime& itsTime;
};
