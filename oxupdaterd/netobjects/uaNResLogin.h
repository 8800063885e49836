#pragma once
// Login (type 1): binds the agent to the first central server's fingerprint and marks
// the connection authorised, unless the accept loop closed it to make room first. Works
// on the handler thread.

#include "netobjects/oxNetResponse.h"

class uaNResLogin : public oxNetResponse {
public:
    static constexpr uint16_t uaNResLogin_type = 1;
    // Four short texts and two numbers.
    static constexpr uint64_t kMaxRequestSize = 16 * 1024;
    // The refusal (1030) of a login whose connection was closed to make room meanwhile.
    static constexpr const char* kClosedForRoomText = "The connection was closed to make room for another one.";

    uint16_t getType() const override { return uaNResLogin_type; }
    std::string getTypeName() const override { return "oxNOT_Login"; }
    std::string getName() const override { return "Login"; }
    bool needsAuthority() const override { return false; }
    uint64_t getMaxReceiveSize() const override { return kMaxRequestSize; }
    // 0 when accepted, else the error code of the message set.
    uint16_t readFromNet(oxNetReader& ioReader) override;
};
