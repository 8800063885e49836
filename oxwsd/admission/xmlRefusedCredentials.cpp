/*
 * Gives the sessions opened with one user's credentials a shared Mark and writes the central
 * server's first refusal into it. Each user maps to entries of a credential digest and a weak
 * pointer to its mark. markOf returns the live, unrefused mark or puts a new one in its place, and
 * noteRefused writes into the live one. Both take the table's mutex before findMark or sweep runs,
 * and a mark's own mutex is only taken inside it.
 */
#include "admission/xmlRefusedCredentials.h"

#include <algorithm>

std::optional<oxErrorMessage> xmlRefusedCredentials::Mark::refusal() const {
    std::lock_guard theLock(itsMutex);
    return itsRefusal;
}

xmlRefusedCredentials::MarkPtr xmlRefusedCredentials::markOf(const std::string& inUser,
                                                             const Credentials& inCredentials) {
    const xmlCredentialDigest::Digest theDigest = itsDigest.of(inUser, inCredentials);
    std::lock_guard theLock(itsMutex);
    if (std::shared_ptr<Mark> theMark = findMark(inUser, theDigest)) {
        // A refused mark is never handed out again: control falls through and a new mark replaces
        // its entry.
        if (!theMark->refusal()) return theMark;
    }
    // A refused mark stays with the sessions that hold it; the entry's other marks are gone.
    std::vector<Entry>& theEntries = itsUsers[inUser];
    // Removes the entry with the same digest and any entry whose mark is gone; the number removed
    // keeps itsCount equal to the entries kept.
    itsCount -= std::erase_if(theEntries, [&](const Entry& inEntry) {
        return xmlCredentialDigest::same(inEntry.digest, theDigest) || inEntry.mark.expired();
    });
    auto theMark = std::make_shared<Mark>();
    theEntries.push_back({theDigest, theMark});
    ++itsCount;
    sweep();
    return theMark;
}

bool xmlRefusedCredentials::noteRefused(const std::string& inUser, const Credentials& inCredentials,
                                        const oxErrorMessage& inRefusal) {
    const xmlCredentialDigest::Digest theDigest = itsDigest.of(inUser, inCredentials);
    std::lock_guard theLock(itsMutex);
    const std::shared_ptr<Mark> theMark = findMark(inUser, theDigest);
    if (!theMark) return true;
    std::lock_guard theMarkLock(theMark->itsMutex);
    // The first refusal is the one the sessions hear.
    if (theMark->itsRefusal) return false;
    theMark->itsRefusal = inRefusal;
    return true;
}

size_t xmlRefusedCredentials::size() const {
    std::lock_guard theLock(itsMutex);
    return itsCount;
}

std::shared_ptr<xmlRefusedCredentials::Mark> xmlRefusedCredentials::findMark(
    const std::string& inUser, const xmlCredentialDigest::Digest& inDigest) {
    const auto theUser = itsUsers.find(inUser);
    if (theUser == itsUsers.end()) return nullptr;
    std::shared_ptr<Mark> theFound;
    // Every entry is compared, so that the time taken tells nothing of which one matched.
    for (const Entry& theEntry : theUser->second) {
        // markOf drops any equal digest before adding one, so at most one entry matches; lock
        // yields null when its mark is gone.
        if (xmlCredentialDigest::same(theEntry.digest, inDigest)) theFound = theEntry.mark.lock();
    }
    return theFound;
}

void xmlRefusedCredentials::sweep() {
    if (itsCount < itsSweepAt) return;
    for (auto theUser = itsUsers.begin(); theUser != itsUsers.end();) {
        itsCount -= std::erase_if(theUser->second, [](const Entry& inEntry) { return inEntry.mark.expired(); });
        theUser = theUser->second.empty() ? itsUsers.erase(theUser) : std::next(theUser);
    }
    // With 64 entries swept down to 40, the next sweep comes at 80; swept down to 10, it comes at
    // 64.
    itsSweepAt = std::max(kFirstSweep, 2 * itsCount);
}
