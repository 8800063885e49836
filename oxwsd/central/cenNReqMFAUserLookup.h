#pragma once
// Asks the central server who completed an external (multi-factor or single-sign-on)
// authentication. The body is written each time the request is sent:
//   callback path, query text ("key=value&" per parameter in key order), request body
//   (texts), u32 keep-alive ms, u32 receive time-out ms, u32 client type, client address
// The answer: user name and password (texts), then optionally the authenticated flag (u8)
// and a redirect location (text); without the flag the user is authenticated exactly when
// the name is not empty. An authenticated answer without a user name fails with 1027.

#include <cstdint>
#include <map>
#include <string>

#include "netobjects/oxNetRequest.h"

class cenNReqMFAUserLookup : public oxNetRequest {
public:
    cenNReqMFAUserLookup(const std::string& inCallbackPath, const std::map<std::string, std::string>& inQuery,
                         const std::string& inRequestBody, int32_t inClientType, const std::string& inClientAddress);
    ~cenNReqMFAUserLookup() override;

    uint16_t getType() const override;
    std::string getTypeName() const override;
    std::string getName() const override;
    void startSending() override;
    uint16_t readFromNet(oxNetReader& ioReader) override;

    std::string getUserName() const { return itsUserName; }
    std::string getPassword() const { return itsPassword; }
    std::string getRedirectLocation() const { return itsRedirectLocation; }
    bool isAuthenticated() const { return itsAuthenticated; }

private:
    std::string itsCallbackPath;
    std::map<std::string, std::string> itsQuery;
    std::string itsRequestBody;
    int32_t itsClientType;
    std::string itsClientAddress;
    bool itsAuthenticated = false;
    std::string itsUserName;
    std::string itsPassword;
    std::string itsRedirectLocation;
};
