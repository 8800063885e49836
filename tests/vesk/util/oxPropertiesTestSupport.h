#pragma once
// The entries of a store as (key, value) pairs in insertion order, for comparing stores
// with a table in the properties tests.

#include <string>
#include <utility>
#include <vector>

#include "util/oxProperties.h"

namespace oxpropertiestest {

using Entries = std::vector<std::pair<std::string, std::string>>;

inline Entries entriesOf(const oxProperties& inStore) {
    Entries theEntries;
    std::string theKey, theValue;
    for (unsigned theIndex = 0; inStore.getItem(theIndex, theKey, theValue); ++theIndex) {
        theEntries.emplace_back(theKey, theValue);
    }
    return theEntries;
}

}  // namespace oxpropertiestest
