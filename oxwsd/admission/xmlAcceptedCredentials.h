#pragma once
// The Basic credentials that the central server accepted lately. A client that opens a new
// connection for each request (curl, wget, a script, a proxy without kept-alive connections
// to the daemon) ends its session with each connection, and its next request would bring
// credentials that match no session: a stranger's again at every request. Credentials found
// here make the request a known client's for the connection slots, and for them alone: the
// request still logs in as any other does.
//
// Nothing of a password is kept. Each entry is a keyed digest (HMAC-SHA-256 under a key
// drawn when the table is made and never stored) of the user (xmlSessionManager::userOf: the
// central server and the login name), the login name as sent and the password, kept under
// the user: one entry per user, the credentials of its last accepted login. The digests are
// compared in constant time. An entry is forgotten when its time is up (the session
// time-out after that login), when the central server refuses the same credentials (the
// refusal of another password for the name changes nothing), or, the table being full
// (kMaxUsers), for a user that has none: the entry whose time ends first makes room.
// Thread-safe.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

class xmlAcceptedCredentials {
public:
    static constexpr size_t kMaxUsers = 10000;

    // A login name and its password, as a request carries them.
    struct Credentials {
        const std::string& loginName;
        const std::string& password;
    };

    xmlAcceptedCredentials();
    ~xmlAcceptedCredentials();
    xmlAcceptedCredentials(const xmlAcceptedCredentials&) = delete;
    xmlAcceptedCredentials& operator=(const xmlAcceptedCredentials&) = delete;

    // The central server accepted the user's credentials at inNowMs (monotonic
    // milliseconds); they are known for inLifetimeMs from then on.
    void noteAccepted(const std::string& inUser, const Credentials& inCredentials, int64_t inNowMs,
                      int64_t inLifetimeMs);
    // The central server refused the user's credentials: the same ones are forgotten.
    void noteRefused(const std::string& inUser, const Credentials& inCredentials);
    // Whether the central server accepted these very credentials of the user, and their time
    // is not up at inNowMs.
    bool isAccepted(const std::string& inUser, const Credentials& inCredentials, int64_t inNowMs) const;
    size_t size() const;

private:
    static constexpr size_t kDigestSize = 32;
    using Digest = std::array<unsigned char, kDigestSize>;
    struct Entry {
        Digest digest;
        int64_t untilMs = 0;
    };

    Digest digestOf(const std::string& inUser, const Credentials& inCredentials) const;
    static bool sameDigest(const Digest& inA, const Digest& inB);
    // Room for one user more, with itsMutex held: entries whose time is up go, then, when the
    // table is still full, the one whose time ends first.
    void makeRoom(int64_t inNowMs);

    std::array<unsigned char, kDigestSize> itsKey{};
    mutable std::mutex itsMutex;
    std::map<std::string, Entry> itsEntries;
};
