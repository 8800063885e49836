#pragma once
// Logs a connection in to the central server. The body is written each time the request
// is sent, so that it carries the keep-alive interval and receive time-out of the handler
// it goes out on:
//   login name, password (texts), u32 client type, u32 keep-alive ms, u32 receive
//   time-out ms, u8 single-sign-on flag, client address (text)
// Nothing of the answer is read. The password and the body are wiped at destruction.

#include <cstdint>
#include <string>

#include "netobjects/oxNetRequest.h"

class cenNReqLogin : public oxNetRequest {
public:
    cenNReqLogin(const std::string& inLoginName, const std::string& inPassword, int32_t inClientType,
                 const std::string& inClientAddress, bool inSingleSignOn);
    ~cenNReqLogin() override;

    uint16_t getType() const override;
    std::string getTypeName() const override;
    std::string getName() const override;
    void startSending() override;

private:
    std::string itsLoginName;
    std::string itsPassword;
    int32_t itsClientType;
    std::string itsClientAddress;
    bool itsSingleSignOn;
};
