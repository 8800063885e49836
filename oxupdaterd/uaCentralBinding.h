#pragma once
// Which central server may use the agent. The first central server whose login is
// accepted binds the agent to its fingerprint (preference "fingerPrint"); from then on
// only that fingerprint is accepted, over every connection and across restarts.
// "AllowFingerprintBinding" (default on) off accepts only a fingerprint set beforehand;
// "AllowedCentralAddresses" (addresses separated by blanks or commas; empty: any)
// limits the peers that may log in at all.
//
// Any thread.

#include <cstdint>
#include <mutex>
#include <string>

#include "messages/oxErrorMessage.h"

class oxIPv6;
class oxPreferences;

class uaCentralBinding {
public:
    static constexpr const char* kFingerPrintKey = "fingerPrint";
    static constexpr const char* kAllowBindingKey = "AllowFingerprintBinding";
    static constexpr const char* kAllowedAddressesKey = "AllowedCentralAddresses";
    static constexpr int32_t kMinTimeMs = 1000;
    static constexpr int32_t kMaxTimeMs = 3600000;

    // The binding kept in the preference file, which must outlive the object.
    explicit uaCentralBinding(oxPreferences& ioPreferences);

    // Accepts a login by its fingerprint from the peer: true when it matches the stored
    // one or was stored now. Lookup and store are one step under the preference lock.
    // While the preference file cannot be read, the settings read last decide (the bound
    // central server keeps logging in) and nothing is bound anew. Refusals: 772 empty
    // fingerprint, 770 peer not allowed, 1035 bound to another, 1031 no settings ever
    // read, binding turned off or a new binding that cannot be stored. A fault of the file
    // (nothing read, a binding that cannot be stored) is logged at level 0 at once, when a
    // login first finds it; the logins after it add nothing until one finds the file
    // usable again, which says so at level 1. Each binding is logged at level 1 with the
    // peer's text. Refusals are left to the connection, which logs them once
    // (oxNetObjectHandler::noteFailedLogin).
    bool accept(const std::string& inFingerprint, const oxIPv6& inPeer, const std::string& inPeerText,
                oxErrorMessage& outError);

    // Same length and bytes, in time that does not depend on where they differ.
    static bool equalSecret(const std::string& inA, const std::string& inB);
    // True for an empty list or one that holds the address.
    static bool isAddressAllowed(const std::string& inList, const oxIPv6& inPeer);
    // Whether an entry of the list is an address that it understands (one of the forms of
    // oxIPv6::fromString; no prefix, no abbreviated IPv4 form).
    static bool isAddressEntry(const std::string& inEntry);
    // A time sent at login: 0 keeps the connection's own (result 0), above INT32_MAX is
    // ignored (0), anything else is brought into kMinTimeMs..kMaxTimeMs.
    static int32_t loginTime(uint32_t inMs);

private:
    // What a login comes to. unreadable: no settings were ever read from the preference
    // file; unstorable: a new binding cannot be written to it.
    enum class Decision { matched, bind, peerNotAllowed, boundElsewhere, bindingOff, unreadable, unstorable };

    // Records whether the preference file served the last login that needed it as it is
    // now (inUpToDate: whether the file read now) and logs a change.
    void noteFile(Decision inDecision, bool inUpToDate, const std::string& inPeerText);

    oxPreferences& itsPreferences;
    std::mutex itsStateMutex;
    bool itsFailing = false;
};
