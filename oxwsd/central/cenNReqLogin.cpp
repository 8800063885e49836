/*
 * Keeps the login data until sending, then writes the body from it together with the sending
 * handler's timing values. The destructor wipes the password copy and the whole body buffer.
 */
#include "central/cenNReqLogin.h"

#include <cryptopp/misc.h>

#include "base/oxCryptor.h"
#include "central/cenNetObjectTypes.h"
#include "netobjects/oxNetObjectHandler.h"

cenNReqLogin::cenNReqLogin(const std::string& inLoginName, const std::string& inPassword, int32_t inClientType,
                           const std::string& inClientAddress, bool inSingleSignOn)
    : itsLoginName(inLoginName),
      itsPassword(inPassword),
      itsClientType(inClientType),
      itsClientAddress(inClientAddress),
      itsSingleSignOn(inSingleSignOn) {}

cenNReqLogin::~cenNReqLogin() {
    oxCryptor::wipe(itsPassword);
    // The wipe covers the buffer's full capacity, not the written length, so bytes left from an
    // earlier, longer write are cleared too. A null buffer means nothing was ever written.
    if (itsBody.getBuffer()) CryptoPP::SecureWipeBuffer(itsBody.getBuffer(), itsBody.capacity());
}

uint16_t cenNReqLogin::getType() const { return cenNOT_Login; }

std::string cenNReqLogin::getTypeName() const { return "oxNOT_Login"; }

std::string cenNReqLogin::getName() const { return "Login"; }

void cenNReqLogin::startSending() {
    const oxNetObjectHandler* theHandler = getNetObjectHandler();
    // Resetting first means a request sent again carries one body instead of two appended bodies.
    itsBody.reset();
    itsBody.putString(itsLoginName);
    itsBody.putString(itsPassword);
    itsBody.putUInt32(static_cast<uint32_t>(itsClientType));
    // Without a handler the compiled defaults are sent, so the server always receives both timing
    // values.
    itsBody.putUInt32(static_cast<uint32_t>(theHandler ? theHandler->getKeepAliveInterval()
                                                       : oxNetObjectHandler::kDefaultKeepAliveMs));
    itsBody.putUInt32(static_cast<uint32_t>(theHandler ? theHandler->getReceiveTimeout()
                                                       : oxNetObjectHandler::kDefaultReceiveTimeoutMs));
    itsBody.putBool(itsSingleSignOn);
    itsBody.putString(itsClientAddress);
    oxNetRequest::startSending();
}
