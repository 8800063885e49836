#pragma once
// The Basic credentials that the central server accepted lately. A client that opens a new
// connection for each request (curl, wget, a script, a proxy without kept-alive connections
// to the daemon) ends its session with each connection, and its next request would bring
// credentials that match no session: a stranger's again at every request. Credentials found
// here make the request a known client's for the connection slots, and for them alone: the
// request still logs in as any other does.
//
// Nothing of a password is kept. Each entry is a keyed digest (xmlCredentialDigest) of the
// user (xmlSessionManager::userOf: the central server in its one form and the login name,
// ASCII case ignored), the login name as sent and the password, kept under the user and that
// login name: one entry for each spelling of the name, the credentials of its last accepted
// login. An entry is forgotten when its time is up (the session
// time-out after that login), when the central server refuses the same credentials (the
// refusal of another password for the name changes nothing), or to make room:
// - one user holds at most kUserPart entries, as its part of the daemon's other resources
//   is bounded: its next spelling of the name takes the place of its own entry whose time
//   ends first;
// - the table full (kMaxEntries), entries whose time is up go first, then the entry whose
//   time ends first of the user that holds the most: a user with many entries gives its own
//   up, never another user's that holds fewer. Users of central servers that an operator
//   did not name (allowed through "*" alone) give theirs up before any user of a named one:
//   anyone can run a central server of its own with as many users as it likes, each
//   holding one entry, and those must not push out the users of the operator's servers.
// Thread-safe.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "admission/xmlCredentialDigest.h"
#include "admission/xmlRequestBudget.h"

class xmlAcceptedCredentials {
public:
    static constexpr size_t kMaxEntries = 10000;
    // What one user may hold: its part, as of the request budget and the slots.
    static constexpr size_t kUserPart = kMaxEntries / xmlRequestBudget::kClientShareDivisor;

    // Whether the user's central server is one that an operator named (the default server,
    // or one listed in AllowedCentralServers), or one that "*" alone lets clients use.
    enum class Server { named, unnamed };

    using Credentials = xmlCredentialDigest::Credentials;

    xmlAcceptedCredentials() = default;
    xmlAcceptedCredentials(const xmlAcceptedCredentials&) = delete;
    xmlAcceptedCredentials& operator=(const xmlAcceptedCredentials&) = delete;

    // The central server (inServer says what kind) accepted the user's credentials at
    // inNowMs (monotonic milliseconds); they are known for inLifetimeMs from then on.
    void noteAccepted(const std::string& inUser, const Credentials& inCredentials, int64_t inNowMs,
                      int64_t inLifetimeMs, Server inServer = Server::named);
    // The central server refused the user's credentials: the same ones are forgotten.
    void noteRefused(const std::string& inUser, const Credentials& inCredentials);
    // Whether the central server accepted these very credentials of the user, and their time
    // is not up at inNowMs.
    bool isAccepted(const std::string& inUser, const Credentials& inCredentials, int64_t inNowMs) const;
    // Entries in all, and those of one user.
    size_t size() const;
    size_t sizeOf(const std::string& inUser) const;

private:
    using Digest = xmlCredentialDigest::Digest;
    struct Entry {
        Digest digest;
        int64_t untilMs = 0;
        // Of the user, whose central server is part of it: the same in all its entries.
        Server server = Server::named;
    };
    // A user's entries by the login name as sent.
    using UserEntries = std::map<std::string, Entry>;

    // The entry of the user whose time ends first.
    static UserEntries::iterator firstEnding(UserEntries& ioEntries);
    // Room for one entry more, with itsMutex held: entries whose time is up go, then, when
    // the table is still full, the one whose time ends first of the user that holds the most
    // (of an unnamed central server's users, while there are any).
    void makeRoom(int64_t inNowMs);

    xmlCredentialDigest itsDigest;
    mutable std::mutex itsMutex;
    std::map<std::string, UserEntries> itsUsers;
    size_t itsCount = 0;
};
