/*
 * Forwards an external-authentication callback (its path, query and body) to the central server
 * and reads back who authenticated. The body is rebuilt on each send with the sending handler's
 * timing values. readFromNet fills the user, password, flag and redirect that the getters return.
 * The destructor wipes the password.
 */
#include "central/cenNReqMFAUserLookup.h"

#include "base/oxCryptor.h"
#include "central/cenNetObjectTypes.h"
#include "messages/oxErrorCodes.h"
#include "netobjects/oxNetObjectHandler.h"
#include "netobjects/oxNetReader.h"

namespace {
// The user answer that says authenticated but names nobody.
constexpr uint16_t kAuthenticatedWithoutUser = 1027;
}  // namespace

cenNReqMFAUserLookup::cenNReqMFAUserLookup(const std::string& inCallbackPath,
                                           const std::map<std::string, std::string>& inQuery,
                                           const std::string& inRequestBody, int32_t inClientType,
                                           const std::string& inClientAddress)
    : itsCallbackPath(inCallbackPath),
      itsQuery(inQuery),
      itsRequestBody(inRequestBody),
      itsClientType(inClientType),
      itsClientAddress(inClientAddress) {}

cenNReqMFAUserLookup::~cenNReqMFAUserLookup() { oxCryptor::wipe(itsPassword); }

uint16_t cenNReqMFAUserLookup::getType() const { return cenNOT_MFAUserLookup; }

std::string cenNReqMFAUserLookup::getTypeName() const { return "oxNOT_MFAUserLookup"; }

std::string cenNReqMFAUserLookup::getName() const { return "MFAUserLookup"; }

void cenNReqMFAUserLookup::startSending() {
    const oxNetObjectHandler* theHandler = getNetObjectHandler();
    std::string theQuery;
    // Each pair ends with '&', so {a:1, b:2} gives "a=1&b=2&" and an empty map gives an empty
    // text. Keys and values are joined as given, with no escaping.
    for (const auto& [theKey, theValue] : itsQuery) theQuery += theKey + "=" + theValue + "&";
    itsBody.reset();
    itsBody.putString(itsCallbackPath);
    itsBody.putString(theQuery);
    itsBody.putString(itsRequestBody);
    // These are the same timing values as in the login, but here they come before the client type,
    // so the field order differs from cenNReqLogin's body.
    itsBody.putUInt32(static_cast<uint32_t>(theHandler ? theHandler->getKeepAliveInterval()
                                                       : oxNetObjectHandler::kDefaultKeepAliveMs));
    itsBody.putUInt32(static_cast<uint32_t>(theHandler ? theHandler->getReceiveTimeout()
                                                       : oxNetObjectHandler::kDefaultReceiveTimeoutMs));
    itsBody.putUInt32(static_cast<uint32_t>(itsClientType));
    itsBody.putString(itsClientAddress);
    oxNetRequest::startSending();
}

uint16_t cenNReqMFAUserLookup::readFromNet(oxNetReader& ioReader) {
    itsUserName = ioReader.getConstString();
    itsPassword = ioReader.getConstString();
    // The flag and redirect are read only while the reader is good and has bytes left, so an
    // answer holding just a name and password is still accepted. In that case the name "jo" counts
    // as authenticated, while an empty name does not.
    if (ioReader.good() && !ioReader.atEnd()) {
        itsAuthenticated = ioReader.getBool();
        itsRedirectLocation = ioReader.getConstString();
    } else {
        itsAuthenticated = !itsUserName.empty();
    }
    // A true flag with an empty name returns 1027 as the request's result. The members stay filled
    // either way.
    return itsAuthenticated && itsUserName.empty() ? kAuthenticatedWithoutUser : oxErr_noError;
}
