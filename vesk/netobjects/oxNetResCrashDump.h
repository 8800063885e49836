#pragma once
// The crash-dump response (type 14): writes a dump of the running process on request and
// answers with the dump's path and time. Needs authority.

#include "netobjects/oxNetResponse.h"

class oxNetResCrashDump : public oxNetResponse {
public:
    uint16_t getType() const override;
    std::string getTypeName() const override;
    std::string getName() const override;
    uint64_t getMaxReceiveSize() const override { return kMaxRequestSize; }
    // The work: the dump, then path (C string) and time (date-time form) as the answer.
    uint16_t readFromNet(oxNetReader& ioReader) override;

    // The request has no body; a few KiB are more than any peer sends.
    static constexpr uint64_t kMaxRequestSize = 4096;

private:
    uint16_t fail(int inCode, const char* inText);
};
