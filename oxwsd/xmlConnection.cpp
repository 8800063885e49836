/*
 * Holds one client connection's credentials and session details. The password goes through
 * oxCryptor::wipe before it is replaced and when the connection is destroyed.
 */
#include "xmlConnection.h"

#include "oxCryptor.h"

xmlConnection::xmlConnection(const xmlConnection& inOther) = default;

// Copies field by field so that the password passes through setPassword, which wipes the old one
// first.
xmlConnection& xmlConnection::operator=(const xmlConnection& inOther) {
    if (this == &inOther) return *this;
    server = inOther.server;
    loginName = inOther.loginName;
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
    return *this;
}

xmlConnection::~xmlConnection() {
    wipePassword();
}

// Assigns a default connection through the copy assignment, so the old password is wiped on the
// way.
void xmlConnection::reset() {
    *this = xmlConnection();
}

void xmlConnection::setPassword(const std::string& inPassword) {
    // Without this, self-assignment would wipe the very string that is about to be copied.
    if (&inPassword == &password) return;
    wipePassword();
    password = inPassword;
}

bool xmlConnection::sameCredentials(const xmlConnection& inOther) const {
    // The password is always compared in full, whatever the other fields say.
    const bool thePasswordEqual = oxCryptor::equalConstantTime(password, inOther.password);
    return authType == inOther.authType && loginName == inOther.loginName && thePasswordEqual &&
           server == inOther.server && singleSignOn == inOther.singleSignOn;
}

void xmlConnection::wipePassword() {
    oxCryptor::wipe(password);
}
