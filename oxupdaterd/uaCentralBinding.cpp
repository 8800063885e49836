#include "uaCentralBinding.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

#include "debug/oxInfoLog.h"
#include "messages/oxErrorCodes.h"
#include "threads/oxStMutex.h"
#include "util/oxAllowListSetting.h"
#include "util/oxIPv6.h"
#include "util/oxPreferences.h"
#include "util/oxSysUtil.h"

namespace {

constexpr const char* kBoundElsewhereText =
    "Unable to log onto the server \"$s\" because it is being used by another Tavelin Central.";
constexpr const char* kCannotBindText = "Unable to set fingerprint on server.";
constexpr const char* kNoFingerprintText = "The login carries no fingerprint.";
constexpr const char* kPeerNotAllowedText = "The central server at \"$a\" is not allowed to log in.";

// Not logged here: the connection has its refused logins counted (oxNetObjectHandler::noteFailedLogin).
// Only a binding that cannot be read or stored is: the agent's own fault.
bool refuse(oxErrorMessage& outError, oxErrorMessage inError) {
    outError = std::move(inError);
    return false;
}

}  // namespace

oxErrorMessage uaCentralBinding::refusalForLog(const oxErrorMessage& inRefusal) {
    oxErrorMessage theLogged = inRefusal;
    if (theLogged.hasPlaceholder('s') && !theLogged.hasParam('s')) {
        theLogged.setParam('s', oxSysUtil::getHostName());
    }
    return theLogged;
}

bool uaCentralBinding::equalSecret(const std::string& inA, const std::string& inB) {
    return inA.size() == inB.size() && CRYPTO_memcmp(inA.data(), inB.data(), inA.size()) == 0;
}

bool uaCentralBinding::isAddressAllowed(const std::string& inList, const oxIPv6& inPeer) {
    const std::vector<std::string> theEntries = oxAllowListSetting::entriesOf(inList);
    return theEntries.empty() ||
           std::any_of(theEntries.begin(), theEntries.end(), [&inPeer](const std::string& inEntry) {
               oxIPv6 theAddress;
               return theAddress.fromString(inEntry) && theAddress == inPeer;
           });
}

bool uaCentralBinding::isAddressEntry(const std::string& inEntry) {
    oxIPv6 theAddress;
    return theAddress.fromString(inEntry);
}

int32_t uaCentralBinding::loginTime(uint32_t inMs) {
    if (inMs == 0 || inMs > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) return 0;
    return std::clamp(static_cast<int32_t>(inMs), kMinTimeMs, kMaxTimeMs);
}

uaCentralBinding::uaCentralBinding(oxPreferences& ioPreferences, WayCheck inCheckWay)
    : itsPreferences(ioPreferences), itsCheckWay(std::move(inCheckWay)) {}

bool uaCentralBinding::accept(const std::string& inFingerprint, const oxIPv6& inPeer, const std::string& inPeerText,
                              oxErrorMessage& outError) {
    if (inFingerprint.empty()) {
        return refuse(outError, oxErrorMessage(oxErr_unexpectedData, kNoFingerprintText));
    }
    // Files read while the way is not safe might be another user's, and a binding stored
    // then might land in their directory.
    if (itsCheckWay && !noteWay(itsCheckWay(), inPeerText)) {
        return refuse(outError, oxErrorMessage(oxErr_fingerprint, kCannotBindText));
    }
    Decision theDecision = Decision::unreadable;
    bool theUpToDate = false;
    {
        oxStMutex theLock(itsPreferences.itsMutex);
        // A file that was never there is an empty store; while the file cannot be read,
        // the settings read last stand, the binding among them. Only when none were ever
        // read is nothing known.
        if (itsPreferences.readStore()) {
            theUpToDate = itsPreferences.isUpToDate();
            const oxProperties& theStore = itsPreferences.itsStore;
            std::string theStored;
            if (!isAddressAllowed(theStore.getValue(kAllowedAddressesKey), inPeer)) {
                theDecision = Decision::peerNotAllowed;
            } else if (theStore.getProperty(kFingerPrintKey, theStored)) {
                theDecision = equalSecret(theStored, inFingerprint) ? Decision::matched : Decision::boundElsewhere;
            } else if (!theStore.getFlag(kAllowBindingKey, true)) {
                theDecision = Decision::bindingOff;
            } else {
                // Written or not at all: a binding the file does not hold would be lost. One
                // that the file holds unsettled (its directory not flushed) is what a start
                // reads: it stays, though this login is refused, as its save failed.
                itsPreferences.itsStore.setProperty(kFingerPrintKey, inFingerprint);
                const oxPreferences::Written theWritten = itsPreferences.write();
                theDecision = theWritten == oxPreferences::Written::saved ? Decision::bind : Decision::unstorable;
                if (theWritten == oxPreferences::Written::failed) {
                    itsPreferences.itsStore.removeProperty(kFingerPrintKey);
                }
            }
        }
    }
    noteFile(theDecision, theUpToDate, inPeerText);
    switch (theDecision) {
        case Decision::matched:
            return true;
        case Decision::bind:
            oxInfoLog::log(1, "The agent is now bound to the central server at [%s].", inPeerText.c_str());
            return true;
        case Decision::peerNotAllowed:
            return refuse(outError, oxErrorMessage(oxErr_invalidAuthority, kPeerNotAllowedText, 'a', inPeerText));
        case Decision::boundElsewhere:
            return refuse(outError, oxErrorMessage(oxErr_boundElsewhere, kBoundElsewhereText));
        case Decision::unreadable:
        case Decision::unstorable:
        case Decision::bindingOff:
            break;
    }
    return refuse(outError, oxErrorMessage(oxErr_fingerprint, kCannotBindText));
}

void uaCentralBinding::noteFile(Decision inDecision, bool inUpToDate, const std::string& inPeerText) {
    const bool theFailing = inDecision == Decision::unreadable || inDecision == Decision::unstorable;
    // A login that the settings read last decided says nothing of the file as it is now.
    if (!theFailing && inDecision != Decision::bind && !inUpToDate) return;
    {
        const std::lock_guard<std::mutex> theLock(itsStateMutex);
        if (itsFailing == theFailing) return;
        itsFailing = theFailing;
    }
    // Any peer may try to log in over and over: the fault is the agent's own and is
    // logged as it begins and as it ends, not once a login.
    const std::string thePath = itsPreferences.getPath();
    if (!theFailing) {
        oxInfoLog::log(1,
                       "The preference file \"%s\" can be used again: the agent's binding to its central server "
                       "is checked and stored.",
                       thePath.c_str());
    } else if (inDecision == Decision::unreadable) {
        oxInfoLog::log(0,
                       "Login from [%s] refused: the preference file \"%s\" cannot be read and never was, so the "
                       "agent's binding to its central server is not known; logins are refused until it can be read.",
                       inPeerText.c_str(), thePath.c_str());
    } else {
        oxInfoLog::log(0,
                       "Login from [%s] refused: the preference file \"%s\" cannot be read or written, so the agent "
                       "cannot bind itself to a new central server; new bindings are refused until it can, while a "
                       "central server bound before still logs in.",
                       inPeerText.c_str(), thePath.c_str());
    }
}

bool uaCentralBinding::noteWay(const oxDirectoryChain::Result& inWay, const std::string& inPeerText) {
    std::string theFault = inWay.isSafe() ? std::string() : "\"" + inWay.directory + "\" " + inWay.reason();
    {
        const std::lock_guard<std::mutex> theLock(itsStateMutex);
        if (itsWayFault == theFault) return inWay.isSafe();
        std::swap(itsWayFault, theFault);
    }
    // As with the file: logged as the fault begins and as it ends, not once a login.
    if (inWay.isSafe()) {
        oxInfoLog::log(1, "The way to the data directory is safe again: logins are accepted.");
        return true;
    }
    oxInfoLog::log(0,
                   "Login from [%s] refused: the way to the data directory is not safe (\"%s\" %s); logins are "
                   "refused until it is repaired.",
                   inPeerText.c_str(), inWay.directory.c_str(), inWay.reason().c_str());
    return false;
}
