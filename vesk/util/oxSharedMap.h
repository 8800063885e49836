#pragma once
// An ordered map guarded by one read-write lock: lookups, counting and walks take it
// shared, insertion and erasure exclusive. Values are meant to be cheap handles (shared
// pointers): whatever leaves the map is handed back to the caller, so that destroying it
// (joining a thread, say) happens after the lock is released.
//
// A deadlock reported by the lock (the calling thread already holds it) is thrown as
// std::system_error; a shared lock refused for too many readers is retried by the lock.

#include <functional>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <utility>
#include <vector>

#include "messages/oxErrorCodes.h"
#include "messages/oxException.h"

template <typename Key, typename Value, typename Compare = std::less<Key>>
class oxSharedMap {
public:
    using Map = std::map<Key, Value, Compare>;

    static constexpr const char* kExistsText = "Item already exists";

    // The value stored under the key, copied out under the shared lock.
    bool find(const Key& inKey, Value& outValue) const {
        std::shared_lock theLock(itsLock);
        const auto theEntry = itsMap.find(inKey);
        if (theEntry == itsMap.end()) return false;
        outValue = theEntry->second;
        return true;
    }

    std::size_t size() const {
        std::shared_lock theLock(itsLock);
        return itsMap.size();
    }

    // Calls inVisit(key, value) for every entry in key order under the shared lock. The
    // visitor must not block or reach the map again.
    template <typename Visit>
    void forEach(Visit&& inVisit) const {
        std::shared_lock theLock(itsLock);
        for (const auto& [theKey, theValue] : itsMap) inVisit(theKey, theValue);
    }

    // Throws oxException 289 when the key is present; the map is then unchanged.
    void insert(const Key& inKey, Value inValue) {
        std::unique_lock theLock(itsLock);
        if (!itsMap.emplace(inKey, std::move(inValue)).second) throw oxException(oxErr_alreadyExists, kExistsText);
    }

    // Takes the entry out; its value is returned for the caller to release (empty when
    // the key was not present).
    Value erase(const Key& inKey) {
        std::unique_lock theLock(itsLock);
        const auto theEntry = itsMap.find(inKey);
        if (theEntry == itsMap.end()) return Value();
        Value theValue = std::move(theEntry->second);
        itsMap.erase(theEntry);
        return theValue;
    }

    // Takes out every entry for which inTest(key, value) holds, in key order; their
    // values are returned.
    template <typename Test>
    std::vector<Value> eraseIf(Test&& inTest) {
        std::vector<Value> theErased;
        std::unique_lock theLock(itsLock);
        for (auto theEntry = itsMap.begin(); theEntry != itsMap.end();) {
            if (inTest(theEntry->first, theEntry->second)) {
                theErased.push_back(std::move(theEntry->second));
                theEntry = itsMap.erase(theEntry);
            } else {
                ++theEntry;
            }
        }
        return theErased;
    }

    // Empties the map and returns what it held.
    Map clear() {
        Map theOld;
        std::unique_lock theLock(itsLock);
        theOld.swap(itsMap);
        return theOld;
    }

private:
    mutable std::shared_mutex itsLock;
    Map itsMap;
};
