// Who the client of a request is, told from what it carries without asking the central
// server, and the one way its credentials are logged in: once, through the failed-login
// pause, the session then the connection's own; a login cut off on the way is no failure.

#include <gtest/gtest.h>

#include <string>

#include "base/oxWSExceptions.h"
#include "messages/oxErrorCodes.h"
#include "messages/oxException.h"
#include "sessions/xmlClientIdentity.h"
#include "sessions/xmlSessionFixture.h"

namespace {

using Standing = xmlClientIdentity::Standing;

// A relay marker whose connection may be claimed for closing while the request is away.
class Marker : public xmlRelayMarker {
public:
    void begin(Standing inStanding) override { itsStandings.push_back(inStanding); }
    bool end() override { return !itsClaimed; }

    bool itsClaimed = false;
    std::vector<Standing> itsStandings;
};

class xmlClientIdentityTest : public oxtest::SessionFixture {
protected:
    xmlConnection request(const std::string& inLogin, const std::string& inPassword,
                          const std::string& inAddress = "192.0.2.7:5000") {
        xmlConnection theRequest = credentials(inLogin, inPassword);
        theRequest.clientAddress = inAddress;
        return theRequest;
    }
    size_t logins() {
        size_t theCount = 0;
        for (const ConnectCall& theCall : calls()) theCount += theCall.request == "Login" ? 1 : 0;
        return theCount;
    }

    xmlClientIdentity itsIdentity{itsManager};
};

TEST_F(xmlClientIdentityTest, AClientIsKnownByItsQueryItsCredentialsOrItsConnection) {
    const std::string theId = login("demo", "demo");
    const size_t theLogins = logins();
    xmlConnection theConnection;
    const struct {
        xmlConnection request;
        oxHTTP::QueryMap query;
        Standing standing;
    } kRows[] = {
        {xmlConnection(), {{"session", theId}}, Standing::known},
        {xmlConnection(), {{"session", (theId[0] == 'x' ? "y" : "x") + theId.substr(1)}}, Standing::stranger},
        {xmlConnection(), {}, Standing::stranger},
        {credentials("demo", "demo"), {}, Standing::known},
        {credentials("demo", "wrong"), {}, Standing::credentials},
        {credentials("demo", "demo", "other"), {}, Standing::credentials},
        {credentials("demo", "demo"), {{"server", "other"}}, Standing::credentials},
        {credentials("demo", "wrong"), {{"session", theId}}, Standing::known},
    };
    for (const auto& theRow : kRows) {
        SCOPED_TRACE(theRow.request.loginName + ":" + theRow.request.password + " " +
                     (theRow.query.empty() ? "" : theRow.query.begin()->first));
        std::string theSession;
        EXPECT_EQ(itsIdentity.identify(theRow.request, theRow.query, theConnection, &theSession), theRow.standing);
        // A known client's session is the one it holds, the only one there is.
        EXPECT_EQ(theSession, theRow.standing == Standing::known ? theId : "");
    }
    EXPECT_EQ(logins(), theLogins);

    // The connection's last request ran under a session: it holds it while it lives, but
    // not for a request that brings other credentials.
    theConnection.sessionId = theId;
    std::string theHeld;
    EXPECT_EQ(itsIdentity.identify(xmlConnection(), {}, theConnection, &theHeld), Standing::known);
    EXPECT_EQ(theHeld, theId);
    EXPECT_EQ(itsIdentity.identify(credentials("other", "x"), {}, theConnection), Standing::credentials);
    // Behind a proxy, another client's request on the same connection holds no session.
    theConnection.clientAddress = "198.51.100.1";
    xmlConnection theOther;
    theOther.clientAddress = "203.0.113.66";
    EXPECT_EQ(itsIdentity.identify(theOther, {}, theConnection), Standing::stranger);
    theOther.clientAddress = "198.51.100.1";
    EXPECT_EQ(itsIdentity.identify(theOther, {}, theConnection), Standing::known);
    // Integrated credentials (Negotiate) of the same client are neither Basic ones that
    // match nor no credentials: they never take the session of the connection's last request.
    xmlConnection theNegotiate = theOther;
    theNegotiate.authType = xmlSession::negotiate;
    theNegotiate.loginName = "demo";
    std::string theTaken;
    EXPECT_EQ(itsIdentity.identify(theNegotiate, {}, theConnection, &theTaken), Standing::stranger);
    EXPECT_EQ(theTaken, "");
    itsManager.removeSession(theId);
    EXPECT_EQ(itsIdentity.identify(xmlConnection(), {}, theConnection), Standing::stranger);
}

TEST_F(xmlClientIdentityTest, CredentialsLoggedInFromTheHeadGiveTheConnectionItsSession) {
    xmlConnection theConnection;
    Marker theMarker;
    itsRefusal = oxErr_loginRefused;
    EXPECT_THROW(itsIdentity.logIn(request("demo", "demo"), {}, theConnection, &theMarker), oxException);
    EXPECT_TRUE(theConnection.sessionId.empty());
    itsRefusal = 0;
    itsIdentity.logIn(request("demo", "demo"), {}, theConnection, &theMarker);
    EXPECT_EQ(logins(), 2u);
    // A stranger's login, at the central server as such.
    EXPECT_EQ(theMarker.itsStandings, std::vector<xmlRelayMarker::Standing>(2, xmlRelayMarker::Standing::stranger));
    // The session is the connection's, as one that the request's command would have opened.
    EXPECT_FALSE(theConnection.sessionId.empty());
    EXPECT_FALSE(theConnection.sessionBorrowed);
    EXPECT_EQ(theConnection.clientAddress, "192.0.2.7:5000");
    EXPECT_TRUE(itsManager.isValidSession(theConnection.sessionId));
    // The command on the connection finds it.
    xmlConnection theCommand = credentials("demo", "demo");
    theCommand.server = itsManager.lookupServer(theCommand.server);
    EXPECT_TRUE(theConnection.sameCredentials(theCommand));
    EXPECT_EQ(itsIdentity.identify(credentials("demo", "demo"), {}, theConnection), Standing::known);
    EXPECT_EQ(logins(), 2u);
}

// Refused credentials cost their address: after ten refusals the central server hears no
// more of it until the pause ends, another address is untouched. Logins cut off on the way
// (closed for room) cost nothing, and a session the central server opened for one that was
// cut is ended.
TEST_F(xmlClientIdentityTest, OnlyRefusalsCostTheAddressAndACutLoginLeavesNoSession) {
    Marker theMarker;
    const auto open = [&](xmlConnection inRequest) {
        return itsIdentity.openSession(inRequest, false, &theMarker, xmlRelayMarker::Standing::stranger);
    };
    // Cut off on the way to the central server (the connection's stop ends the exchange).
    itsRefusal = oxErr_stopped;
    for (int i = 0; i < 12; ++i) EXPECT_THROW(open(request("demo", "demo")), oxException);
    // Accepted by the central server, but the connection was closed for room meanwhile.
    itsRefusal = 0;
    theMarker.itsClaimed = true;
    EXPECT_THROW(open(request("demo", "demo")), oxException);
    EXPECT_EQ(logins(), 13u);
    EXPECT_EQ(itsManager.getSessionCount(), 0u);

    theMarker.itsClaimed = false;
    itsRefusal = oxErr_loginRefused;
    for (int i = 0; i < 10; ++i) EXPECT_THROW(open(request("demo", "wrong")), oxException);
    itsRefusal = 0;
    EXPECT_THROW(open(request("demo", "demo")), ox::ws::TooManyFailedLogins);
    EXPECT_THROW(itsIdentity.refuseIfPaused(request("demo", "demo")), ox::ws::TooManyFailedLogins);
    EXPECT_EQ(logins(), 23u);
    EXPECT_FALSE(open(request("demo", "demo", "192.0.2.8:5000")).empty());
    EXPECT_NO_THROW(itsIdentity.refuseIfPaused(request("demo", "demo", "192.0.2.8:5000")));
}

}  // namespace
