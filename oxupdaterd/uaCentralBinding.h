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
    // While the preference file cannot be read, the settings read last decide (the bound
    // central server keeps logging in) and nothing is bound anew. No login is accepted
    // while the way to the data directory is not safe. Refusals: 772 empty fingerprint,
    // 770 peer not allowed, 1035 bound to another, 1031 the way to the data directory not
    // safe, no settings ever read, binding turned off or a new binding that cannot be
    // stored. A way that is not safe and a fault of the file (nothing read, a binding that
    // cannot be stored) are logged at level 0 at once, when a login first finds them; the
    // logins after it add nothing until one finds them mended, which says so at level 1.
    // Each binding is logged at level 1 with the peer's text. Refusals are left to the
    // connection (oxNetObjectHandler::noteFailedLogin): before a login the server counts
    // them, at most one line a second for all connections.
    bool accept(const std::string& inFingerprint, const oxIPv6& inPeer, const std::string& inPeerText,
                oxErrorMessage& outError);

    // A refusal of accept as the log shows it: the server it names is this host. The
    // answer leaves that name to the central server, which fills it in itself.
    static oxErrorMessage refusalForLog(const oxErrorMessage& inRefusal);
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
    // The same for the way to the data directory; true when it is safe.
    bool noteWay(const oxDirectoryChain::Result& inWay, const std::string& inPeerText);

    oxPreferences& itsPreferences;
    WayCheck itsCheckWay;
    std::mutex itsStateMutex;
    bool itsFailing = false;
    // The fault of the way logged last; empty while it is safe.
    std::string itsWayFault;
};
