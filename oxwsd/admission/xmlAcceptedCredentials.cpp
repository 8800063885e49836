/*
 * Remembers, per user and login name, a digest of credentials that were accepted, with the time
 * their acceptance ends and the kind of server involved, so that a repeat check can be answered
 * without checking again. Entries are keyed by user and then by login name; itsCount is the total
 * across all users. It is bounded by kUserPart entries per user and kMaxEntries overall. The mutex
 * guards every map and the count; digests are computed before it is taken.
 */
#include "admission/xmlAcceptedCredentials.h"

#include <algorithm>

void xmlAcceptedCredentials::noteAccepted(const std::string& inUser, const Credentials& inCredentials, int64_t inNowMs,
                                          int64_t inLifetimeMs, Server inServer) {
    // A negative lifetime is clamped to 0: at now 1000 and lifetime -5, untilMs is 1000, and
    // isAccepted at 1000 is already false.
    const Entry theEntry{itsDigest.of(inUser, inCredentials), inNowMs + std::max<int64_t>(0, inLifetimeMs), inServer};
    std::lock_guard theLock(itsMutex);
    if (const auto theUser = itsUsers.find(inUser); theUser != itsUsers.end()) {
        UserEntries& theEntries = theUser->second;
        if (const auto theName = theEntries.find(inCredentials.loginName); theName != theEntries.end()) {
            // Same login name: the digest, expiry and server are replaced and the count is
            // unchanged.
            theName->second = theEntry;
            return;
        }
        // At its part, a user makes room among its own entries.
        if (theEntries.size() >= kUserPart) {
            // A user at its part evicts its own entry that ends first, so the total does not grow
            // and makeRoom is skipped.
            theEntries.erase(firstEnding(theEntries));
            theEntries.emplace(inCredentials.loginName, theEntry);
            return;
        }
    }
    // makeRoom may erase this user's map when all its entries expired; operator[] then makes a new
    // one.
    makeRoom(inNowMs);
    itsUsers[inUser].emplace(inCredentials.loginName, theEntry);
    ++itsCount;
}

void xmlAcceptedCredentials::noteRefused(const std::string& inUser, const Credentials& inCredentials) {
    const Digest theDigest = itsDigest.of(inUser, inCredentials);
    std::lock_guard theLock(itsMutex);
    const auto theUser = itsUsers.find(inUser);
    if (theUser == itsUsers.end()) return;
    const auto theName = theUser->second.find(inCredentials.loginName);
    // Only an entry whose digest matches the refused credentials is dropped; a refusal of other
    // credentials under the same login name leaves the accepted entry in place.
    if (theName == theUser->second.end() || !xmlCredentialDigest::same(theName->second.digest, theDigest)) return;
    theUser->second.erase(theName);
    --itsCount;
    // An empty map is never kept, which makeRoom relies on when it reads begin().
    if (theUser->second.empty()) itsUsers.erase(theUser);
}

bool xmlAcceptedCredentials::isAccepted(const std::string& inUser, const Credentials& inCredentials,
                                        int64_t inNowMs) const {
    const Digest theDigest = itsDigest.of(inUser, inCredentials);
    std::lock_guard theLock(itsMutex);
    const auto theUser = itsUsers.find(inUser);
    if (theUser == itsUsers.end()) return false;
    const auto theName = theUser->second.find(inCredentials.loginName);
    // Acceptance ends exactly at untilMs, which matches makeRoom treating untilMs <= now as
    // expired.
    return theName != theUser->second.end() && inNowMs < theName->second.untilMs &&
           xmlCredentialDigest::same(theName->second.digest, theDigest);
}

size_t xmlAcceptedCredentials::size() const {
    std::lock_guard theLock(itsMutex);
    return itsCount;
}

size_t xmlAcceptedCredentials::sizeOf(const std::string& inUser) const {
    std::lock_guard theLock(itsMutex);
    const auto theUser = itsUsers.find(inUser);
    return theUser == itsUsers.end() ? 0 : theUser->second.size();
}

xmlAcceptedCredentials::UserEntries::iterator xmlAcceptedCredentials::firstEnding(UserEntries& ioEntries) {
    // Returns end() for an empty map; every caller passes a map that is not empty.
    return std::min_element(ioEntries.begin(), ioEntries.end(),
                            [](const auto& inA, const auto& inB) { return inA.second.untilMs < inB.second.untilMs; });
}

void xmlAcceptedCredentials::makeRoom(int64_t inNowMs) {
    if (itsCount < kMaxEntries) return;
    for (auto theUser = itsUsers.begin(); theUser != itsUsers.end();) {
        // erase_if returns how many it removed, which keeps itsCount in step.
        itsCount -= std::erase_if(theUser->second,
                                  [inNowMs](const auto& inEntry) { return inEntry.second.untilMs <= inNowMs; });
        theUser = theUser->second.empty() ? itsUsers.erase(theUser) : std::next(theUser);
    }
    if (itsCount < kMaxEntries || itsUsers.empty()) return;
    // The user that holds the most gives up the entry of its own whose time ends first; of
    // users that hold as many, the one whose entry ends first. A user of a central server
    // that no operator named goes before any user of a named one, whatever each holds.
    const auto isUnnamed = [](const UserEntries& inEntries) {
        // The server kind is read from the user's first entry in login-name order.
        return inEntries.begin()->second.server == Server::unnamed;
    };
    auto theHolder = itsUsers.end();
    UserEntries::iterator theVictim;
    for (auto theUser = itsUsers.begin(); theUser != itsUsers.end(); ++theUser) {
        const auto theFirst = firstEnding(theUser->second);
        const bool theUnnamed = isUnnamed(theUser->second);
        // A candidate of the other kind replaces the holder only when it is unnamed; a named
        // candidate never beats an unnamed holder.
        if (theHolder != itsUsers.end() && theUnnamed != isUnnamed(theHolder->second)) {
            if (theUnnamed) {
                theHolder = theUser;
                theVictim = theFirst;
            }
            continue;
        }
        // Among users of the same kind the larger map wins; on equal size the earlier end wins,
        // and an exact tie keeps the user met first.
        if (theHolder == itsUsers.end() || theUser->second.size() > theHolder->second.size() ||
            (theUser->second.size() == theHolder->second.size() &&
             theFirst->second.untilMs < theVictim->second.untilMs)) {
            theHolder = theUser;
            theVictim = theFirst;
        }
    }
    // A single entry goes per call, which is enough because each insertion adds only one.
    theHolder->second.erase(theVictim);
    --itsCount;
    if (theHolder->second.empty()) itsUsers.erase(theHolder);
}
