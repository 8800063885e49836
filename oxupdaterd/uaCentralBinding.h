#pragma once
// Which central server may use the agent. The first central server whose login is
// accepted binds the agent to its fingerprint (preference "fingerPrint"); from then on
// only that fingerprint is accepted, over every connection and across restarts.
// "AllowFingerprintBinding" (default on) off accepts only a fingerprint set beforehand;
// "AllowedCentralAddresses" (addresses separated by blanks or commas; empty: any)
// limits the peers that may log in at all. No login is accepted while the way to the data
// directory is not safe: another user could then have put files of theirs in its place.
//
// Any thread.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "messages/oxErrorMessage.h"
#include "util/oxDirectoryChain.h"

class oxIPv6;
class oxPreferences;

class uaCentralBinding {
public:
    static constexpr const char* kFingerPrintKey = "fingerPrint";
    static constexpr const char* kAllowBindingKey = "AllowFingerprintBinding";
    static constexpr const char* kAllowedAddressesKey = "AllowedCentralAddresses";
    static constexpr int32_t kMinTimeMs = 1000;
    static constexpr int32_t kMaxTimeMs = 3600000;

    // What a check of the way to the data directory found.
    using WayCheck = std::function<oxDirectoryChain::Result()>;

    // The binding kept in the preference file, which must outlive the object; inCheckWay
    // is asked at every login (none: the way counts as safe).
    explicit uaCentralBinding(oxPreferences& ioPreferences, WayCheck inCheckWay = {});

    // Accepts a login by its fingerprint from the peer: true when it matches the stored
    // one or was stored now. Lookup and store are one step under the preference lock.
    // Refusals: 772 empty fingerprint, 770 peer not allowed, 1035 bound to another,
    // 1031 the way to the data directory not safe, preferences unreadable, binding turned
    // off or the store failing. Each binding is logged at level 1 with the peer's text. A
    // way that is not safe, and a preference file that can be neither read nor written,
    // are logged at level 0 at once, when a login first finds them so; the logins after it
    // add nothing until one finds them usable again, which says so at level 1. Refusals are left to the connection, which logs them once
    // (oxNetObjectHandler::noteFailedLogin).
    bool accept(const std::string& inFingerprint, const oxIPv6& inPeer, const std::string& inPeerText,
                oxErrorMessage& outError);

    // Same length and bytes, in time that does not depend on where they differ.
    static bool equalSecret(const std::string& inA, const std::string& inB);
    // True for an empty list or one that holds the address.
    static bool isAddressAllowed(const std::string& inList, const oxIPv6& inPeer);
    // A time sent at login: 0 keeps the connection's own (result 0), above INT32_MAX is
    // ignored (0), anything else is brought into kMinTimeMs..kMaxTimeMs.
    static int32_t loginTime(uint32_t inMs);

private:
    // Records whether the preference file served the last login that read it and logs a
    // change.
    void noteFile(bool inUsable, const std::string& inPeerText);
    // The same for the way to the data directory; true when it is safe.
    bool noteWay(const oxDirectoryChain::Result& inWay, const std::string& inPeerText);

    oxPreferences& itsPreferences;
    WayCheck itsCheckWay;
    std::mutex itsStateMutex;
    bool itsFailing = false;
    // The fault of the way logged last; empty while it is safe.
    std::string itsWayFault;
};
