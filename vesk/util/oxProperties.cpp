/*
 * Keeps string keys and values in two views of the same entries: a sorted map for lookups and
 * prefix scans, and a list of iterators into that map that records insertion order. New entries
 * come in through setProperty, which appends to the order list only for a new key, and eraseEntry
 * takes an entry out of both views, so the two always match. itsModified becomes true on every
 * real change, and copies carry the flag over. Typed getters parse the stored text at each call.
 * Keys of the form "name:sub" group settings, which getSubProperties and setSubProperties move
 * between this store and a separate store named by the prefix.
 */
#include "util/oxProperties.h"

#include "debug/oxAssert.h"

#include <algorithm>

namespace {

// getValue returns this by reference for a missing key, so it must outlive every caller; a
// namespace-scope object does.
const std::string kEmptyValue;

bool hasPrefixIgnoringCase(const std::string& inText, const std::string& inPrefix) {
    return oxStringUtils::startsWith(inText, inPrefix, false);
}

}  // namespace

// add rebuilds the entries, so the copy's order list points into its own map and not into
// inOther's. The flag is copied last because setProperty inside add has just set it to true.
oxProperties::oxProperties(const oxProperties& inOther) {
    add(inOther);
    itsName = inOther.itsName;
    itsModified = inOther.itsModified;
}

// Keys go in in the map's ascending order, so insertion order here equals sorted order.
oxProperties::oxProperties(const std::map<std::string, std::string>& inMap) {
    for (const auto& [theKey, theValue] : inMap) setProperty(theKey, theValue);
}

// The text holds alternating key and value fields split at tabs: "a\t1\tb\t2" gives a=1 and b=2.
oxProperties::oxProperties(const std::string& inText) { setFromList(inText, true, '\t'); }

oxProperties& oxProperties::operator=(const oxProperties& inOther) {
    // Without this check, clear() would also empty inOther before add could copy from it.
    if (&inOther == this) return *this;
    clear();
    add(inOther);
    itsName = inOther.itsName;
    itsModified = inOther.itsModified;
    return *this;
}

void oxProperties::assign(const oxProperties& inOther) { *this = inOther; }

// Keys already here take inOther's values and keep their place; new keys are appended in inOther's
// insertion order.
void oxProperties::add(const oxProperties& inOther) {
    if (&inOther == this) return;
    for (const auto& theEntry : inOther.itsOrder) setProperty(theEntry->first, theEntry->second);
}

void oxProperties::clear() {
    itsOrder.clear();
    itsEntries.clear();
    // The store is marked modified even when it was already empty.
    itsModified = true;
}

// Only the name and the pairs in map order are compared. Insertion order and the modified flag
// play no part, so the same pairs added in a different order are equal.
bool oxProperties::operator==(const oxProperties& inOther) const {
    if (itsName != inOther.itsName || itsEntries.size() != inOther.itsEntries.size()) return false;
    return std::equal(
        itsEntries.begin(), itsEntries.end(), inOther.itsEntries.begin(),
        [](const auto& inA, const auto& inB) { return inA.first == inB.first && inA.second == inB.second; });
}

int oxProperties::getCount() const { return static_cast<int>(itsEntries.size()); }

bool oxProperties::getItem(unsigned inIndex, std::string& outKey, std::string& outValue) const {
    if (inIndex >= itsOrder.size()) return false;
    // Reaching an index walks the list from its start, so reading every item through getItem costs
    // quadratic time; visitItems does not.
    const auto& theEntry = *std::next(itsOrder.begin(), inIndex);
    outKey = theEntry->first;
    outValue = theEntry->second;
    return true;
}

// Returns the index of the item whose visit returned false, or the item count when the walk
// reached the end. With three items and a visitor that refuses the second, starting at 0, the
// result is 1.
unsigned oxProperties::visitItems(unsigned inFirst, const ItemVisitor& inVisit) const {
    if (inFirst >= itsOrder.size()) return static_cast<unsigned>(itsOrder.size());
    unsigned theIndex = inFirst;
    for (auto theEntry = std::next(itsOrder.begin(), inFirst); theEntry != itsOrder.end(); ++theEntry, ++theIndex) {
        if (!inVisit((*theEntry)->first, (*theEntry)->second)) break;
    }
    return theIndex;
}

void oxProperties::getKeys(std::vector<std::string>& outKeys) const {
    outKeys.clear();
    // Keys come in map order, not insertion order.
    for (const auto& theEntry : itsEntries) outKeys.push_back(theEntry.first);
}

void oxProperties::setFromList(const std::string& inText, bool inClearFirst, char inSep) {
    if (inClearFirst) clear();
    std::vector<std::string> theFields;
    oxStringUtils::split(inText, theFields, inSep, false, -1);
    // Fields are taken in pairs. With an odd count the last key gets an empty value: fields a, 1,
    // b give a=1 and b="".
    for (size_t theIndex = 0; theIndex < theFields.size(); theIndex += 2) {
        setProperty(theFields[theIndex], theIndex + 1 < theFields.size() ? theFields[theIndex + 1] : std::string());
    }
}

// --- Reading values ---

bool oxProperties::hasProperty(const std::string& inKey) const { return itsEntries.count(inKey) != 0; }

bool oxProperties::getProperty(const std::string& inKey, std::string& outValue) const {
    const auto theEntry = itsEntries.find(inKey);
    if (theEntry == itsEntries.end()) return false;
    outValue = theEntry->second;
    return true;
}

const std::string& oxProperties::getValue(const std::string& inKey) const {
    const auto theEntry = itsEntries.find(inKey);
    // The reference stays valid only until that key is changed or removed.
    return theEntry == itsEntries.end() ? kEmptyValue : theEntry->second;
}

std::string oxProperties::getString(const std::string& inKey, const std::string& inDefault) const {
    const auto theEntry = itsEntries.find(inKey);
    return theEntry == itsEntries.end() ? inDefault : theEntry->second;
}

template <typename Parse, typename Number>
bool oxProperties::parseValue(const std::string& inKey, Parse inParse, Number& outValue) const {
    const auto theEntry = itsEntries.find(inKey);
    // A missing key and text that fails to parse both give false, so a caller cannot tell the two
    // apart.
    return theEntry != itsEntries.end() && inParse(theEntry->second.c_str(), outValue);
}

namespace {

// Typed parses of the strict number rules, as plain functions for parseValue.
bool parseInt32(const char* inText, std::int32_t& outValue) { return oxStringUtils::toInt32(inText, outValue); }
bool parseUInt32(const char* inText, std::uint32_t& outValue) { return oxStringUtils::toUInt32(inText, outValue); }
bool parseUInt16(const char* inText, std::uint16_t& outValue) { return oxStringUtils::toUInt16(inText, outValue); }

// min is tested first, so with min above max every value below min gives min, any other max.
template <typename Number>
Number clamp(Number inValue, Number inMin, Number inMax) {
    if (inValue < inMin) return inMin;
    if (inValue > inMax) return inMax;
    return inValue;
}

}  // namespace

bool oxProperties::getProperty(const std::string& inKey, std::int32_t& outValue) const {
    return parseValue(inKey, parseInt32, outValue);
}

bool oxProperties::getProperty(const std::string& inKey, std::uint32_t& outValue) const {
    return parseValue(inKey, parseUInt32, outValue);
}

bool oxProperties::getProperty(const std::string& inKey, std::uint16_t& outValue) const {
    return parseValue(inKey, parseUInt16, outValue);
}

bool oxProperties::getProperty(const std::string& inKey, bool& outValue) const {
    std::int32_t theNumber = 0;
    // A number decides: "2" gives true, while "yes" does not parse, so the call returns false.
    // getFlag accepts "yes".
    if (!getProperty(inKey, theNumber)) return false;
    outValue = theNumber != 0;
    return true;
}

std::int32_t oxProperties::getInt(const std::string& inKey, std::int32_t inDefault, std::int32_t inMin,
                                  std::int32_t inMax) const {
    std::int32_t theValue = 0;
    // Only a parsed value is clamped; inDefault is returned as given. With min 0 and max 10, "42"
    // gives 10, while "x" or a missing key gives the default, even a default of 20.
    return getProperty(inKey, theValue) ? clamp(theValue, inMin, inMax) : inDefault;
}

std::uint32_t oxProperties::getUInt(const std::string& inKey, std::uint32_t inDefault, std::uint32_t inMin,
                                    std::uint32_t inMax) const {
    std::uint32_t theValue = 0;
    return getProperty(inKey, theValue) ? clamp(theValue, inMin, inMax) : inDefault;
}

std::uint16_t oxProperties::getUInt16(const std::string& inKey, std::uint16_t inDefault, std::uint16_t inMin,
                                      std::uint16_t inMax) const {
    std::uint16_t theValue = 0;
    return getProperty(inKey, theValue) ? clamp(theValue, inMin, inMax) : inDefault;
}

bool oxProperties::getBool(const std::string& inKey, bool inDefault) const {
    bool theValue = false;
    return getProperty(inKey, theValue) ? theValue : inDefault;
}

namespace {

// "yes" and "true" (any case) or a non-zero number.
bool flagOf(const std::string& inText) {
    if (oxStringUtils::equalString(inText, "yes") || oxStringUtils::equalString(inText, "true")) return true;
    std::int32_t theNumber = 0;
    // Text that is neither a word above nor a number counts as false, not as a failure.
    return parseInt32(inText.c_str(), theNumber) && theNumber != 0;
}

}  // namespace

// Any present key returns true, even when its text gives false, as "no" does.
bool oxProperties::getFlag(const std::string& inKey, bool& outValue) const {
    const auto theEntry = itsEntries.find(inKey);
    if (theEntry == itsEntries.end()) return false;
    outValue = flagOf(theEntry->second);
    return true;
}

bool oxProperties::getFlag(const std::string& inKey, const bool& inDefault) const {
    const auto theEntry = itsEntries.find(inKey);
    return theEntry == itsEntries.end() ? inDefault : flagOf(theEntry->second);
}

bool oxProperties::getList(const std::string& inKey, std::list<std::string>& outValues, char inSep) const {
    const auto theEntry = itsEntries.find(inKey);
    if (theEntry == itsEntries.end()) return false;
    oxStringUtils::splitToList(theEntry->second, outValues, inSep);
    return true;
}

bool oxProperties::getList(const std::string& inKey, std::vector<std::string>& outValues, char inSep) const {
    const auto theEntry = itsEntries.find(inKey);
    if (theEntry == itsEntries.end()) return false;
    oxStringUtils::split(theEntry->second, outValues, inSep, false, -1);
    return true;
}

// --- Changing values ---

void oxProperties::setProperty(const std::string& inKey, const std::string& inValue) {
    // try_emplace inserts only a new key, so an existing key keeps its place in the order list.
    // Setting the same value again leaves itsModified untouched.
    const auto [theEntry, theAdded] = itsEntries.try_emplace(inKey, inValue);
    if (theAdded) {
        itsOrder.push_back(theEntry);
        itsModified = true;
    } else if (theEntry->second != inValue) {
        theEntry->second = inValue;
        itsModified = true;
    }
}

void oxProperties::eraseEntry(EntryMap::iterator inEntry) {
    // The order list drops the iterator first, while it is still valid. list::remove compares by
    // value and scans the whole list, and comparing an iterator that the map had already erased
    // would be undefined.
    itsOrder.remove(inEntry);
    itsEntries.erase(inEntry);
}

bool oxProperties::removeProperty(const std::string& inKey) {
    const auto theEntry = itsEntries.find(inKey);
    if (theEntry == itsEntries.end()) return false;
    eraseEntry(theEntry);
    itsModified = true;
    return true;
}

// --- Sub-keys ---

oxProperties::EntryMap::const_iterator oxProperties::firstAtOrAfter(const std::string& inPrefix) const {
    return itsEntries.lower_bound(inPrefix);
}

bool oxProperties::findKeyOrSubKey(const std::string& inKey, std::string& outFoundKey) const {
    // K itself orders before every "K:..." key, so the first candidate is at K's place.
    const std::string thePrefix = inKey + ':';
    // Returns the first entry that equals inKey or starts with "inKey:". Entries that only start
    // with inKey, such as "portal" for "port", are passed over. The scan ends at the first entry
    // that does not start with inKey at all.
    for (auto theEntry = firstAtOrAfter(inKey); theEntry != itsEntries.end(); ++theEntry) {
        if (oxStringUtils::equalString(theEntry->first, inKey) || hasPrefixIgnoringCase(theEntry->first, thePrefix)) {
            outFoundKey = theEntry->first;
            return true;
        }
        if (!hasPrefixIgnoringCase(theEntry->first, inKey)) break;
    }
    return false;
}

bool oxProperties::getPropertyOrFirstSubKey(const std::string& inKey, std::string& outValue) const {
    std::string theKey;
    return findKeyOrSubKey(inKey, theKey) && getProperty(theKey, outValue);
}

void oxProperties::setPropertyOrFirstSubKey(const std::string& inKey, const std::string& inValue) {
    std::string theKey;
    // When neither the key nor a sub-key exists, inKey itself is added.
    setProperty(findKeyOrSubKey(inKey, theKey) ? theKey : inKey, inValue);
}

bool oxProperties::removePropertyOrFirstSubKey(const std::string& inKey) {
    std::string theKey;
    return findKeyOrSubKey(inKey, theKey) && removeProperty(theKey);
}

bool oxProperties::getSubProperties(const std::string& inKeyStr, oxProperties& outSub, bool inInInsertionOrder) const {
    // outSub is cleared and named even when the call returns false, so setSubProperties can write
    // it back under that name.
    outSub.clear();
    outSub.itsName = inKeyStr;
    const std::string thePrefix = inKeyStr + ':';
    auto theEntry = firstAtOrAfter(thePrefix);
    // Nothing sorts at or after the prefix, so no sub-key can exist.
    if (theEntry == itsEntries.end()) return false;

    auto theAddSubKey = [&](const std::string& inKey, const std::string& inValue) {
        const std::string subKey = inKey.substr(thePrefix.size());
        // A key that is exactly "name:" would give an empty sub-key and trip this assertion.
        OX_ASSERT(!subKey.empty());
        outSub.setProperty(subKey, inValue);
    };
    // In insertion order, the whole order list is scanned. The sorted branch stops at the first
    // key without the prefix.
    if (inInInsertionOrder) {
        for (const auto& theItem : itsOrder) {
            if (hasPrefixIgnoringCase(theItem->first, thePrefix)) theAddSubKey(theItem->first, theItem->second);
        }
    } else {
        for (; theEntry != itsEntries.end() && hasPrefixIgnoringCase(theEntry->first, thePrefix); ++theEntry) {
            theAddSubKey(theEntry->first, theEntry->second);
        }
    }
    return outSub.getCount() > 0;
}

void oxProperties::setSubProperties(const oxProperties& inSub) {
    // Existing sub-keys are removed first, so a sub-key missing from inSub disappears from this
    // store instead of keeping its old value.
    removeSubKeys(inSub.itsName);
    const std::string& keyStr = inSub.itsName;
    OX_ASSERT(!keyStr.empty());
    for (const auto& theEntry : inSub.itsOrder) setProperty(keyStr + ':' + theEntry->first, theEntry->second);
}

void oxProperties::removeSubKeys(const std::string& keyStr) {
    OX_ASSERT(!keyStr.empty());
    const std::string thePrefix = keyStr + ':';
    auto theEntry = itsEntries.lower_bound(thePrefix);
    while (theEntry != itsEntries.end() && hasPrefixIgnoringCase(theEntry->first, thePrefix)) {
        // The next entry is taken before the erase, because erasing invalidates theEntry.
        const auto theNext = std::next(theEntry);
        eraseEntry(theEntry);
        theEntry = theNext;
    }
    // The store is marked modified even when no key carried the prefix.
    itsModified = true;
}
