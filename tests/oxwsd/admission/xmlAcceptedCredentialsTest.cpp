// The Basic credentials that the central server accepted lately: known for the session
// time-out after their login, to the very password, the login name as sent and the central
// server; forgotten when the same ones are refused (another password's refusal changes
// nothing), a session's login again included; one user holds at most its part, and the table
// full, the user that holds the most makes room, else the one whose time ends first; and the
// session manager's logins note them so, one user for every spelling of its central server.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "admission/xmlAcceptedCredentials.h"
#include "central/cenNReqGetWSDLInstance.h"
#include "sessions/xmlSessionFixture.h"
#include "util/oxWSDL.h"

namespace {

constexpr int64_t kLifetimeMs = 1200000;
const std::string kUser = "central.example:1231/alice";

bool accepted(const xmlAcceptedCredentials& inTable, const std::string& inUser, const std::string& inName,
              const std::string& inPassword, int64_t inNowMs) {
    return inTable.isAccepted(inUser, {inName, inPassword}, inNowMs);
}

TEST(xmlAcceptedCredentials, onlyTheVeryCredentialsAreKnownUntilTheirTimeIsUp) {
    xmlAcceptedCredentials theTable;
    theTable.noteAccepted(kUser, {"alice", "secret"}, 1000, kLifetimeMs);
    struct Case {
        const char* what;
        std::string user;
        std::string name;
        std::string password;
        int64_t nowMs;
        bool known;
    };
    const std::vector<Case> theCases = {
        {"the same, at once", kUser, "alice", "secret", 1000, true},
        {"the same, just before the time-out", kUser, "alice", "secret", 1000 + kLifetimeMs - 1, true},
        {"the same, at the time-out", kUser, "alice", "secret", 1000 + kLifetimeMs, false},
        {"another password", kUser, "alice", "secreT", 2000, false},
        {"the password with more after it", kUser, "alice", "secret ", 2000, false},
        {"a password that is its prefix", kUser, "alice", "secre", 2000, false},
        {"the name in another spelling", kUser, "Alice", "secret", 2000, false},
        {"the name and password split otherwise", kUser, "alicesecret", "", 2000, false},
        {"the same at another central server", "other.example:1231/alice", "alice", "secret", 2000, false},
    };
    for (const Case& theCase : theCases) {
        EXPECT_EQ(accepted(theTable, theCase.user, theCase.name, theCase.password, theCase.nowMs), theCase.known)
            << theCase.what;
    }
}

TEST(xmlAcceptedCredentials, aRefusalForgetsTheSameCredentialsOnly) {
    xmlAcceptedCredentials theTable;
    theTable.noteAccepted(kUser, {"alice", "secret"}, 1000, kLifetimeMs);
    // Anyone may try another password for the name: that takes nothing from the user.
    theTable.noteRefused(kUser, {"alice", "guess"});
    EXPECT_TRUE(accepted(theTable, kUser, "alice", "secret", 2000));
    theTable.noteRefused(kUser, {"alice", "secret"});
    EXPECT_FALSE(accepted(theTable, kUser, "alice", "secret", 2000));
    EXPECT_EQ(theTable.size(), 0u);
    // A later login with a new password replaces the old one.
    theTable.noteAccepted(kUser, {"alice", "old"}, 3000, kLifetimeMs);
    theTable.noteAccepted(kUser, {"alice", "new"}, 4000, kLifetimeMs);
    EXPECT_FALSE(accepted(theTable, kUser, "alice", "old", 5000));
    EXPECT_TRUE(accepted(theTable, kUser, "alice", "new", 5000));
    EXPECT_EQ(theTable.size(), 1u);
}

TEST(xmlAcceptedCredentials, aFullTableDropsTheEntriesWhoseTimeEndsFirst) {
    xmlAcceptedCredentials theTable;
    const auto userOf = [](size_t inIndex) { return "central.example:1231/user" + std::to_string(inIndex); };
    // The first user's time is up by the time the table fills; the second's ends first of
    // the others.
    theTable.noteAccepted(userOf(0), {"u", "p"}, 0, 10);
    theTable.noteAccepted(userOf(1), {"u", "p"}, 100, 100);
    for (size_t i = 2; i < xmlAcceptedCredentials::kMaxEntries; ++i)
        theTable.noteAccepted(userOf(i), {"u", "p"}, 100, 1000);
    EXPECT_EQ(theTable.size(), xmlAcceptedCredentials::kMaxEntries);
    // A known user's new login takes no room.
    theTable.noteAccepted(userOf(5), {"u", "q"}, 150, 1000);
    EXPECT_TRUE(accepted(theTable, userOf(1), "u", "p", 150));
    // A new user's: the entries whose time is up go.
    theTable.noteAccepted("new/one", {"u", "p"}, 150, 1000);
    EXPECT_EQ(theTable.size(), xmlAcceptedCredentials::kMaxEntries);
    EXPECT_TRUE(accepted(theTable, userOf(1), "u", "p", 150));
    // None is up: the one whose time ends first.
    theTable.noteAccepted("new/two", {"u", "p"}, 150, 1000);
    EXPECT_EQ(theTable.size(), xmlAcceptedCredentials::kMaxEntries);
    EXPECT_FALSE(accepted(theTable, userOf(1), "u", "p", 150));
    EXPECT_TRUE(accepted(theTable, "new/two", "u", "p", 150));
    EXPECT_TRUE(accepted(theTable, userOf(2), "u", "p", 150));
}

TEST(xmlAcceptedCredentials, oneUserHoldsAtMostItsPartAndMakesRoomFromItsOwn) {
    xmlAcceptedCredentials theTable;
    theTable.noteAccepted("central.example:1231/bob", {"bob", "pw"}, 0, 10);
    // Every spelling of the name is an entry of the one user; beyond its part its own entry
    // whose time ends first goes, never another user's (whose time ends before any of them).
    const auto spelling = [](size_t inIndex) {
        std::string theName = "alice";
        for (size_t theBit = 0; theBit < 12; ++theBit) {
            if (inIndex & (size_t{1} << theBit)) theName += theBit % 2 ? 'X' : 'x';
        }
        return theName + std::to_string(inIndex);
    };
    for (size_t i = 0; i < xmlAcceptedCredentials::kUserPart + 50; ++i) {
        theTable.noteAccepted(kUser, {spelling(i), "secret"}, 5, 1000 + static_cast<int64_t>(i));
    }
    EXPECT_EQ(theTable.sizeOf(kUser), xmlAcceptedCredentials::kUserPart);
    EXPECT_EQ(theTable.size(), xmlAcceptedCredentials::kUserPart + 1);
    EXPECT_TRUE(accepted(theTable, "central.example:1231/bob", "bob", "pw", 9));
    EXPECT_FALSE(accepted(theTable, kUser, spelling(49), "secret", 9));
    EXPECT_TRUE(accepted(theTable, kUser, spelling(50), "secret", 9));
    EXPECT_TRUE(accepted(theTable, kUser, spelling(xmlAcceptedCredentials::kUserPart + 49), "secret", 9));
}

TEST(xmlAcceptedCredentials, aFullTableTakesRoomFromTheUserThatHoldsTheMost) {
    xmlAcceptedCredentials theTable;
    const auto userOf = [](size_t inIndex) { return "central.example:1231/user" + std::to_string(inIndex); };
    // Users with one entry each, the first of them ending before anything else, and one
    // user at its part: together the table is full.
    theTable.noteAccepted(userOf(0), {"u", "p"}, 0, 100);
    const size_t theSingles = xmlAcceptedCredentials::kMaxEntries - xmlAcceptedCredentials::kUserPart;
    for (size_t i = 1; i < theSingles; ++i) theTable.noteAccepted(userOf(i), {"u", "p"}, 0, 5000);
    for (size_t i = 0; i < xmlAcceptedCredentials::kUserPart; ++i) {
        theTable.noteAccepted(kUser, {"alice" + std::to_string(i), "secret"}, 0, 1000 + static_cast<int64_t>(i));
    }
    ASSERT_EQ(theTable.size(), xmlAcceptedCredentials::kMaxEntries);
    // Newcomers take the room of the user that holds the most, its entries whose time ends
    // first, however soon another user's ends.
    for (size_t i = 0; i < 3; ++i) theTable.noteAccepted("new/" + std::to_string(i), {"u", "p"}, 10, 5000);
    EXPECT_EQ(theTable.size(), xmlAcceptedCredentials::kMaxEntries);
    EXPECT_EQ(theTable.sizeOf(kUser), xmlAcceptedCredentials::kUserPart - 3);
    EXPECT_TRUE(accepted(theTable, userOf(0), "u", "p", 10));
    EXPECT_FALSE(accepted(theTable, kUser, "alice2", "secret", 10));
    EXPECT_TRUE(accepted(theTable, kUser, "alice3", "secret", 10));
    EXPECT_TRUE(accepted(theTable, "new/2", "u", "p", 10));
    // A refusal of one spelling takes its entry alone.
    theTable.noteRefused(kUser, {"alice3", "secret"});
    EXPECT_EQ(theTable.sizeOf(kUser), xmlAcceptedCredentials::kUserPart - 4);
    EXPECT_TRUE(accepted(theTable, kUser, "alice4", "secret", 10));
}

TEST(xmlAcceptedCredentials, usersOfUnnamedServersMakeRoomBeforeAnyOfANamedOne) {
    using Server = xmlAcceptedCredentials::Server;
    xmlAcceptedCredentials theTable;
    // An honest user of a named server, whose entry ends before every other, and users of a
    // server that "*" alone allows, one entry each, as anyone's own central server makes them.
    theTable.noteAccepted(kUser, {"alice", "secret"}, 0, 100, Server::named);
    const auto unnamedUser = [](size_t inIndex) { return "own.example:1231/user" + std::to_string(inIndex); };
    for (size_t i = 1; i < xmlAcceptedCredentials::kMaxEntries; ++i) {
        theTable.noteAccepted(unnamedUser(i), {"u", "p"}, 0, 5000, Server::unnamed);
    }
    ASSERT_EQ(theTable.size(), xmlAcceptedCredentials::kMaxEntries);
    // Newcomers of either kind take the room of the unnamed server's users.
    for (size_t i = 0; i < 50; ++i) {
        theTable.noteAccepted("own.example:1231/new" + std::to_string(i), {"u", "p"}, 10, 5000, Server::unnamed);
    }
    theTable.noteAccepted("central.example:1231/bob", {"bob", "pw"}, 10, 5000, Server::named);
    EXPECT_EQ(theTable.size(), xmlAcceptedCredentials::kMaxEntries);
    EXPECT_TRUE(accepted(theTable, kUser, "alice", "secret", 10));
    EXPECT_TRUE(accepted(theTable, "central.example:1231/bob", "bob", "pw", 10));
    EXPECT_FALSE(accepted(theTable, unnamedUser(1), "u", "p", 10));
    // With users of named servers alone left to give, the rule among them holds as before:
    // the one that holds the most, then the entry that ends first.
    xmlAcceptedCredentials theNamed;
    theNamed.noteAccepted(kUser, {"alice", "secret"}, 0, 100, Server::named);
    for (size_t i = 1; i < xmlAcceptedCredentials::kMaxEntries; ++i) {
        theNamed.noteAccepted("central.example:1231/user" + std::to_string(i), {"u", "p"}, 0, 5000, Server::named);
    }
    theNamed.noteAccepted("own.example:1231/new", {"u", "p"}, 10, 5000, Server::unnamed);
    EXPECT_FALSE(accepted(theNamed, kUser, "alice", "secret", 10));
    EXPECT_TRUE(accepted(theNamed, "own.example:1231/new", "u", "p", 10));
}

// The session manager notes what its logins came to.
class AcceptedLogins : public oxtest::SessionFixture {
protected:
    AcceptedLogins() { setPreferences({{"SessionTimeout", "60"}, {"AllowedCentralServers", "*"}}); }

    std::string acceptedUser(const std::string& inName, const std::string& inPassword, const std::string& inServer = "",
                             int32_t inAuth = xmlSession::basic) {
        return itsManager.acceptedUserOf(credentials(inName, inPassword, inServer, inAuth));
    }
    void refusedLogin(const std::string& inName, const std::string& inPassword) {
        itsRefusal = 16394;
        EXPECT_THROW(login(inName, inPassword), oxException);
        itsRefusal = 0;
    }
};

TEST_F(AcceptedLogins, aBasicLoginIsKnownForTheSessionTimeoutWhateverBecomesOfItsSession) {
    EXPECT_EQ(acceptedUser("alice", "secret"), "");
    const std::string theId = login("alice", "secret");
    const std::string theUser = xmlSessionManager::userOf("localhost", "alice");
    EXPECT_EQ(itsManager.getSessionUser(theId), theUser);
    // Its session ends with its connection: the credentials are known all the same.
    itsManager.removeSession(theId);
    EXPECT_EQ(acceptedUser("alice", "secret"), theUser);
    // Named at the default server by its name and port, and the name in another case: the
    // same user, the credentials as they were sent only.
    EXPECT_EQ(acceptedUser("alice", "secret", "LOCALHOST:1231"), theUser);
    EXPECT_EQ(acceptedUser("ALICE", "secret"), "");
    EXPECT_EQ(acceptedUser("alice", "secret", "other.example"), "");
    EXPECT_EQ(acceptedUser("alice", "other"), "");
    // Credentials of a login command in the body are no Basic credentials.
    EXPECT_EQ(acceptedUser("alice", "secret", "", xmlSession::none), "");
    advanceMs(60000 - 1);
    EXPECT_EQ(acceptedUser("alice", "secret"), theUser);
    advanceMs(1);
    EXPECT_EQ(acceptedUser("alice", "secret"), "");
}

TEST_F(AcceptedLogins, onlyARefusalOfTheSameCredentialsForgetsThem) {
    login("alice", "secret");
    refusedLogin("alice", "guess");
    EXPECT_NE(acceptedUser("alice", "secret"), "");
    refusedLogin("alice", "secret");
    EXPECT_EQ(acceptedUser("alice", "secret"), "");
    // A login of the body's credentials notes nothing; its refusal of the same name and
    // password forgets them too.
    xmlConnection theBody = credentials("bob", "pw", "", xmlSession::none);
    itsManager.addSession("", xmlSessionManager::kCentralPort, theBody, false);
    EXPECT_EQ(acceptedUser("bob", "pw"), "");
    login("bob", "pw");
    itsRefusal = 16394;
    xmlConnection theRefused = credentials("bob", "pw", "", xmlSession::none);
    EXPECT_THROW(itsManager.addSession("", xmlSessionManager::kCentralPort, theRefused, false), oxException);
    itsRefusal = 0;
    EXPECT_EQ(acceptedUser("bob", "pw"), "");
    // A session's login again with its credentials (its connection is not open: a command
    // logs in again), refused: they are refused now.
    xmlConnection theCarol = credentials("carol", "pw");
    theCarol.sessionId = login("carol", "pw");
    EXPECT_NE(acceptedUser("carol", "pw"), "");
    itsRefusal = 16394;
    cenNReqGetWSDLInstance theCommand(std::make_shared<oxWSDL>(), 1);
    EXPECT_THROW(itsManager.send(theCarol, theCommand), oxException);
    itsRefusal = 0;
    EXPECT_EQ(acceptedUser("carol", "pw"), "");
}

// One account that logs in under ever new spellings of one central server (leading zeros
// in its address's parts, as the resolver reads them) is one user with one entry: it fills
// nothing, and an honest client's credentials stay known.
TEST_F(AcceptedLogins, spellingsOfOneCentralServerAreOneUser) {
    setPreferences({{"SessionTimeout", "60"}, {"AllowedCentralServers", "*"}, {"DefaultCentralServer", "127.0.0.1"}});
    login("alice", "secret");
    const std::string theHonest = acceptedUser("alice", "secret");
    ASSERT_NE(theHonest, "");
    const size_t kSpellings = xmlAcceptedCredentials::kMaxEntries + 50;
    size_t theCount = 0;
    for (size_t a = 1; a <= 30 && theCount < kSpellings; ++a) {
        for (size_t b = 1; b <= 30 && theCount < kSpellings; ++b) {
            for (size_t c = 0; c < 12 && theCount < kSpellings; ++c, ++theCount) {
                const std::string theServer =
                    "127." + std::string(a, '0') + "." + std::string(b, '0') + "." + std::string(c, '0') + "1";
                itsManager.removeSession(login("mallory", "pw", theServer));
            }
        }
    }
    ASSERT_EQ(theCount, kSpellings);
    EXPECT_EQ(acceptedUser("alice", "secret"), theHonest);
    const std::string theUser = xmlSessionManager::userOf("127.0.0.1", "mallory");
    for (const char* theSpelling :
         {"127.0.0.1", "127.00.0.1:1231", "127.1", "0x7f.1", "2130706433", "[::ffff:127.0.0.1]"}) {
        EXPECT_EQ(acceptedUser("mallory", "pw", theSpelling), theUser) << theSpelling;
    }
}

// Under "*", anyone's own central server can make as many users as it likes: their Basic
// logins, one entry each, more than the table holds, leave the credentials of a client of
// the default server, and of a server that AllowedCentralServers lists, known.
TEST_F(AcceptedLogins, usersOfAnUnnamedServerLeaveTheNamedServersClientsKnown) {
    setPreferences({{"SessionTimeout", "60"},
                    {"AllowedCentralServers", "*, listed.example"},
                    {"DefaultCentralServer", "127.0.0.1"}});
    login("alice", "secret");
    const std::string theHonest = acceptedUser("alice", "secret");
    ASSERT_NE(theHonest, "");
    advanceMs(1);
    login("bob", "pw", "Listed.Example.");
    const std::string theListed = acceptedUser("bob", "pw", "listed.example");
    ASSERT_NE(theListed, "");
    advanceMs(1);
    for (size_t i = 0; i < xmlAcceptedCredentials::kMaxEntries + 50; ++i) {
        itsManager.removeSession(login("user" + std::to_string(i), "pw", "own.example:4000"));
    }
    EXPECT_EQ(acceptedUser("alice", "secret"), theHonest);
    EXPECT_EQ(acceptedUser("bob", "pw", "listed.example"), theListed);
    EXPECT_NE(acceptedUser("user10049", "pw", "own.example:4000"), "");
}

}  // namespace
