/*
 * Copies, resets and compares request records, and writes their login names for logs. Each path
 * that replaces the password wipes the old text first.
 */
#include "sessions/xmlConnection.h"

#include <string_view>

#include <fmt/format.h>

#include "admission/xmlClientAddress.h"
#include "base/oxCryptor.h"

xmlConnection::xmlConnection(const xmlConnection& inOther) = default;

// Each field is copied by hand, so a field added to the class must be added here too.
xmlConnection& xmlConnection::operator=(const xmlConnection& inOther) {
    if (this == &inOther) return *this;
    server = inOther.server;
    loginName = inOther.loginName;
    // Goes through setPassword so the password being replaced is wiped.
    setPassword(inOther.password);
    sessionId = inOther.sessionId;
    clientAddress = inOther.clientAddress;
    clientType = inOther.clientType;
    authType = inOther.authType;
    singleSignOn = inOther.singleSignOn;
    sessionBorrowed = inOther.sessionBorrowed;
    apiVersion = inOther.apiVersion;
    crossSiteCredentials = inOther.crossSiteCredentials;
    credentialsNotCarried = inOther.credentialsNotCarried;
    soapActions = inOther.soapActions;
    contentType = inOther.contentType;
    centralDeadline = inOther.centralDeadline;
    return *this;
}

xmlConnection::~xmlConnection() { wipePassword(); }

// The old password is wiped through setPassword, and the default temporary is then destroyed.
void xmlConnection::reset() { *this = xmlConnection(); }

void xmlConnection::setPassword(const std::string& inPassword) {
    // Without this check, assigning the record its own password would wipe the text before copying
    // it.
    if (&inPassword == &password) return;
    wipePassword();
    password = inPassword;
}

bool xmlConnection::sameCredentials(const xmlConnection& inOther) const {
    // The password is always compared in full, whatever the other fields say.
    const bool thePasswordEqual = oxCryptor::equalConstantTime(password, inOther.password);
    // The password comparison runs before this chain, so its timing does not depend on which other
    // field differs.
    return authType == inOther.authType && loginName == inOther.loginName && thePasswordEqual &&
           server == inOther.server && singleSignOn == inOther.singleSignOn;
}

oxIPv6 xmlConnection::clientSource() const {
    xmlClientAddress theClient;
    xmlClientAddress::parse(clientAddress, theClient);
    return theClient.address();
}

std::string xmlConnection::loggedLoginName() const {
    // Example: "a:[b]" is written as "a%3A%5Bb%5D".
    constexpr std::string_view kEscaped = "%[]:\"";
    std::string theText;
    theText.reserve(loginName.size());
    for (const char theChar : loginName) {
        if (kEscaped.find(theChar) == std::string_view::npos) {
            theText += theChar;
        } else {
            theText += fmt::format("%{:02X}", static_cast<unsigned char>(theChar));
        }
    }
    return theText;
}

void xmlConnection::wipePassword() { oxCryptor::wipe(password); }
