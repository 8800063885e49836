/*
 * Keeps SHA-256 digests of accepted key material in a sorted vector under one mutex: admit finds
 * replays by binary search, and isFull tells the listener when to change key pairs.
 */
#include "net/oxSessionKeys.h"

#include <openssl/sha.h>

#include <algorithm>

bool oxSessionKeys::admit(const uint8_t* inKeyMaterial, size_t inLength) {
    // A digest, not the material: the record holds nothing that would decrypt a session.
    unsigned char theHash[SHA256_DIGEST_LENGTH];
    SHA256(inKeyMaterial, inLength, theHash);
    Digest theDigest{};
    std::copy_n(theHash, kDigestSize, theDigest.begin());
    const std::lock_guard<std::mutex> theLock(itsMutex);
    const auto thePlace = std::lower_bound(itsDigests.begin(), itsDigests.end(), theDigest);
    // An equal digest where the new one would go means this material was admitted before, so it is
    // refused and not inserted.
    if (thePlace != itsDigests.end() && *thePlace == theDigest) return false;
    itsDigests.insert(thePlace, theDigest);
    return true;
}

bool oxSessionKeys::isFull() const {
    const std::lock_guard<std::mutex> theLock(itsMutex);
    return itsDigests.size() >= itsCapacity;
}

size_t oxSessionKeys::size() const {
    const std::lock_guard<std::mutex> theLock(itsMutex);
    return itsDigests.size();
}
