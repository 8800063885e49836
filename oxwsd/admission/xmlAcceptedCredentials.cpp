#include "admission/xmlAcceptedCredentials.h"

#include <algorithm>

#include <cryptopp/hmac.h>
#include <cryptopp/misc.h>
#include <cryptopp/sha.h>

#include "base/oxCryptor.h"

xmlAcceptedCredentials::xmlAcceptedCredentials() {
    // Drawn from the process's random source: each character of the text carries six bits.
    std::string theDrawn = oxCryptor::rand_string(2 * kDigestSize);
    CryptoPP::SHA256().CalculateDigest(itsKey.data(), reinterpret_cast<const CryptoPP::byte*>(theDrawn.data()),
                                       theDrawn.size());
    oxCryptor::wipe(theDrawn);
}

xmlAcceptedCredentials::~xmlAcceptedCredentials() { CryptoPP::SecureWipeArray(itsKey.data(), itsKey.size()); }

void xmlAcceptedCredentials::noteAccepted(const std::string& inUser, const Credentials& inCredentials, int64_t inNowMs,
                                          int64_t inLifetimeMs) {
    const Entry theEntry{digestOf(inUser, inCredentials), inNowMs + std::max<int64_t>(0, inLifetimeMs)};
    std::lock_guard theLock(itsMutex);
    if (itsEntries.find(inUser) == itsEntries.end()) makeRoom(inNowMs);
    itsEntries.insert_or_assign(inUser, theEntry);
}

void xmlAcceptedCredentials::noteRefused(const std::string& inUser, const Credentials& inCredentials) {
    const Digest theDigest = digestOf(inUser, inCredentials);
    std::lock_guard theLock(itsMutex);
    const auto theFound = itsEntries.find(inUser);
    if (theFound != itsEntries.end() && sameDigest(theFound->second.digest, theDigest)) itsEntries.erase(theFound);
}

bool xmlAcceptedCredentials::isAccepted(const std::string& inUser, const Credentials& inCredentials,
                                        int64_t inNowMs) const {
    const Digest theDigest = digestOf(inUser, inCredentials);
    std::lock_guard theLock(itsMutex);
    const auto theFound = itsEntries.find(inUser);
    return theFound != itsEntries.end() && inNowMs < theFound->second.untilMs &&
           sameDigest(theFound->second.digest, theDigest);
}

size_t xmlAcceptedCredentials::size() const {
    std::lock_guard theLock(itsMutex);
    return itsEntries.size();
}

xmlAcceptedCredentials::Digest xmlAcceptedCredentials::digestOf(const std::string& inUser,
                                                                const Credentials& inCredentials) const {
    // Each part with its length, so that no two sets of parts read as one.
    CryptoPP::HMAC<CryptoPP::SHA256> theMac(itsKey.data(), itsKey.size());
    for (const std::string* thePart : {&inUser, &inCredentials.loginName, &inCredentials.password}) {
        const uint64_t theLength = thePart->size();
        theMac.Update(reinterpret_cast<const CryptoPP::byte*>(&theLength), sizeof(theLength));
        theMac.Update(reinterpret_cast<const CryptoPP::byte*>(thePart->data()), thePart->size());
    }
    Digest theDigest;
    theMac.Final(theDigest.data());
    return theDigest;
}

bool xmlAcceptedCredentials::sameDigest(const Digest& inA, const Digest& inB) {
    return CryptoPP::VerifyBufsEqual(inA.data(), inB.data(), inA.size());
}

void xmlAcceptedCredentials::makeRoom(int64_t inNowMs) {
    if (itsEntries.size() < kMaxUsers) return;
    std::erase_if(itsEntries, [inNowMs](const auto& inEntry) { return inEntry.second.untilMs <= inNowMs; });
    if (itsEntries.size() < kMaxUsers) return;
    itsEntries.erase(std::min_element(itsEntries.begin(), itsEntries.end(), [](const auto& inA, const auto& inB) {
        return inA.second.untilMs < inB.second.untilMs;
    }));
}
