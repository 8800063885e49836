/*
 * Header fields live in one map whose comparator ignores case, so every operation is a single tree
 * search. set and append each take the lower_bound position once and either change the field found
 * there or insert at that spot as a hint. find, get, equals, has and erase use the map's own find
 * with a string_view key, which the transparent comparator allows without building a string.
 */
#include "protocols/oxHTTPHeaderMap.h"

// One search of the fields per call: the place a new field goes is where the search ended.
void oxHTTPHeaderMap::set(std::string_view inName, std::string_view inValue) {
    const auto theField = itsFields.lower_bound(inName);
    // lower_bound gives the first key not less than inName; it is the same field when inName is
    // not less than that key either. For example, "content-length" matches a stored
    // "Content-Length", whose spelling stays.
    if (theField != itsFields.end() && !itsFields.key_comp()(inName, theField->first)) {
        theField->second.assign(inValue);
    } else {
        // The position from lower_bound is exactly where the new key belongs, so the insert does
        // not search again.
        itsFields.emplace_hint(theField, std::string(inName), std::string(inValue));
    }
}

void oxHTTPHeaderMap::append(std::string_view inName, std::string_view inValue) {
    const auto theField = itsFields.lower_bound(inName);
    // An absent name is inserted as set would insert it. A present one gets ", " and the new
    // value, so "gzip" then "br" reads "gzip, br".
    if (theField == itsFields.end() || itsFields.key_comp()(inName, theField->first)) {
        itsFields.emplace_hint(theField, std::string(inName), std::string(inValue));
        return;
    }
    theField->second.append(", ").append(inValue);
}

const std::string* oxHTTPHeaderMap::find(std::string_view inName) const {
    const auto theField = itsFields.find(inName);
    // The pointer points into the map node and stays valid until that field is set again, erased
    // or cleared.
    return theField == itsFields.end() ? nullptr : &theField->second;
}

bool oxHTTPHeaderMap::get(const char* inName, std::string& outValue) const {
    const std::string* theValue = find(inName);
    if (!theValue) return false;
    outValue = *theValue;
    return true;
}

bool oxHTTPHeaderMap::equals(const char* inName, const char* inValue) const {
    const auto theField = itsFields.find(std::string_view(inName));
    // The whole value must match; compare with false ignores case, and a list value that merely
    // contains the word does not match.
    return theField != itsFields.end() &&
           oxStringUtils::compare(std::string_view(theField->second), std::string_view(inValue), false) == 0;
}

bool oxHTTPHeaderMap::erase(const char* inName) {
    const auto theField = itsFields.find(std::string_view(inName));
    if (theField == itsFields.end()) return false;
    // Erasing by iterator reuses the search above; the return value tells whether a field was
    // there.
    itsFields.erase(theField);
    return true;
}
