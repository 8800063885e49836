/*
 * Checks oxProperties, a store of string key/value pairs whose keys match without regard to case,
 * whose entries keep insertion order, and whose typed getters parse values strictly. Each test
 * builds a store with setProperty, either directly or through storeOf. It reads the store back
 * with entriesOf, which walks getItem by index until it returns false, so each comparison checks
 * content and order together. Further tests cover the modified flag, copying and equality, and
 * keys of the form group:name, which the sub-key methods treat as a named group.
 */
#include "util/oxProperties.h"

#include <gtest/gtest.h>

#include "oxPropertiesTestSupport.h"

#include <cstdint>
#include <list>
#include <string>
#include <utility>
#include <vector>

namespace {

using oxpropertiestest::Entries;
using oxpropertiestest::entriesOf;

// Entries go through setProperty in table order, so a later key that differs only in case
// overwrites the earlier value instead of adding an entry.
oxProperties storeOf(const Entries& inEntries) {
    oxProperties theStore;
    for (const auto& [theKey, theValue] : inEntries) theStore.setProperty(theKey, theValue);
    return theStore;
}

TEST(Properties, KeysIgnoreCaseAndKeepFirstTextAndPlace) {
    oxProperties theStore;
    theStore.setProperty("Level", "3");
    theStore.setProperty("Path", "/x");
    // "LEVEL" matches "Level": the value becomes "5", but the key keeps its first spelling and its
    // first place.
    theStore.setProperty("LEVEL", "5");
    EXPECT_EQ(entriesOf(theStore), (Entries{{"Level", "5"}, {"Path", "/x"}}));
    EXPECT_TRUE(theStore.hasProperty("level"));
    EXPECT_EQ(theStore.getValue("pATH"), "/x");
    // A missing key reads as an empty value from getValue, while getString returns the caller's
    // default instead.
    EXPECT_EQ(theStore.getValue("missing"), "");
    EXPECT_EQ(theStore.getString("missing", "dflt"), "dflt");

    std::string theKey, theValue;
    // Index 2 is past the two entries, so getItem returns false; entriesOf stops on exactly this.
    EXPECT_FALSE(theStore.getItem(2, theKey, theValue));

    EXPECT_TRUE(theStore.removeProperty("level"));
    EXPECT_FALSE(theStore.removeProperty("level"));
    // Once removed, the key comes back as a new entry, at the end and spelled "level".
    theStore.setProperty("level", "7");
    EXPECT_EQ(entriesOf(theStore), (Entries{{"Path", "/x"}, {"level", "7"}}));
}

TEST(Properties, ModifiedFlagFollowsRealChanges) {
    oxProperties theStore;
    EXPECT_FALSE(theStore.isModified());
    theStore.setProperty("Key", "abc");
    EXPECT_TRUE(theStore.isModified());
    theStore.setModified(false);
    // The same value under a key of different case is no change, so the flag stays clear.
    theStore.setProperty("KEY", "abc");
    EXPECT_FALSE(theStore.isModified());
    // Values compare with case, so "abc" to "ABC" counts as a change.
    theStore.setProperty("Key", "ABC");
    EXPECT_TRUE(theStore.isModified());
    theStore.setModified(false);
    // A removal that finds nothing returns false and leaves the flag clear.
    EXPECT_FALSE(theStore.removeProperty("other"));
    EXPECT_FALSE(theStore.isModified());
    theStore.clear();
    EXPECT_TRUE(theStore.isModified());
}

TEST(Properties, NumberGettersAreStrictAndClamp) {
    const oxProperties theStore = storeOf({{"Zero", "0"},
                                           {"Plus", "+5"},
                                           {"Bad", "5x"},
                                           {"Blank", " 5"},
                                           {"Seven", "7"},
                                           {"Three", "3"},
                                           {"Word", "abc"},
                                           {"True", "true"},
                                           {"Big", "70000"},
                                           {"Minus", "-4"},
                                           {"Twelve", "12"}});

    std::int32_t theInt = 0;
    // A leading '+' is accepted, but trailing text ("5x") and a leading blank (" 5") make the
    // parse fail.
    EXPECT_TRUE(theStore.getProperty("Plus", theInt));
    EXPECT_EQ(theInt, 5);
    EXPECT_FALSE(theStore.getProperty("Bad", theInt));
    EXPECT_FALSE(theStore.getProperty("Blank", theInt));
    std::uint16_t theShort = 0;
    // 70000 is above the 65535 a uint16_t holds, so the read fails instead of wrapping.
    EXPECT_FALSE(theStore.getProperty("Big", theShort));
    std::uint32_t theUnsigned = 0;
    EXPECT_FALSE(theStore.getProperty("Minus", theUnsigned));

    // The arguments are default, min and max: 0 is below min 1 and clamps to 1.
    EXPECT_EQ(theStore.getUInt("Zero", 0, 1, 0xFFFFFFFF), 1u);
    EXPECT_EQ(theStore.getUInt("Word", 0, 1, 0xFFFFFFFF), 0u);  // the default is not clamped
    // A missing key returns the default 0, although it is below min.
    EXPECT_EQ(theStore.getUInt("Absent", 0, 1, 0xFFFFFFFF), 0u);
    // min above max: min is tested first, so below min gives min and anything else max.
    EXPECT_EQ(theStore.getInt("Seven", 0, 10, 5), 10);
    // 12 is not below min 10, so it is tested against max 5 and gives 5.
    EXPECT_EQ(theStore.getInt("Twelve", 0, 10, 5), 5);
    EXPECT_EQ(theStore.getInt("Minus", 0, -10, 10), -4);
    // 70000 does not parse as 16 bits, so the default 9 comes back.
    EXPECT_EQ(theStore.getUInt16("Big", 9, 1, 100), 9);
    EXPECT_EQ(theStore.getUInt16("Seven", 9, 1, 5), 5);

    EXPECT_TRUE(theStore.getBool("True", true));  // "true" is no number: the default
    EXPECT_FALSE(theStore.getBool("True", false));
    // Any nonzero number reads as true, and zero reads as false even with a true default.
    EXPECT_TRUE(theStore.getBool("Seven", false));
    EXPECT_FALSE(theStore.getBool("Zero", true));
}

TEST(Properties, FlagsReadWordsAndNumbers) {
    const oxProperties theStore =
        storeOf({{"A", "TRUE"}, {"B", "Yes"}, {"C", "1"}, {"D", "no"}, {"E", "0"}, {"F", "abc"}});
    // Words match without case ("TRUE", "Yes"), and "1" counts as true.
    for (const char* theKey : {"A", "B", "C"}) {
        bool theFlag = false;
        EXPECT_TRUE(theStore.getFlag(theKey, theFlag)) << theKey;
        EXPECT_TRUE(theFlag) << theKey;
    }
    for (const char* theKey : {"D", "E", "F"}) {
        bool theFlag = true;
        // Unrecognised text such as "abc" still succeeds and reads false, like "no" and "0".
        EXPECT_TRUE(theStore.getFlag(theKey, theFlag)) << theKey;
        EXPECT_FALSE(theFlag) << theKey;
        // The overload with a default returns false here, so the default applies only to a missing
        // key.
        EXPECT_FALSE(theStore.getFlag(theKey, true)) << theKey;
    }
    bool theFlag = true;
    EXPECT_FALSE(theStore.getFlag("Absent", theFlag));
    EXPECT_TRUE(theStore.getFlag("Absent", true));
}

TEST(Properties, ListsAndListConstruction) {
    // The text alternates key, tab, value; the trailing "c" has no value and gets an empty one.
    oxProperties theStore(std::string("a\tb\tc"));
    EXPECT_EQ(entriesOf(theStore), (Entries{{"a", "b"}, {"c", ""}}));
    theStore.setProperty("Servers", "one,two,,three");
    std::vector<std::string> theVector;
    ASSERT_TRUE(theStore.getList("servers", theVector, ','));
    // The empty item between the two commas is kept, and the lookup by "servers" ignores case.
    EXPECT_EQ(theVector, (std::vector<std::string>{"one", "two", "", "three"}));
    std::list<std::string> theList;
    EXPECT_FALSE(theStore.getList("Absent", theList, ','));
}

TEST(Properties, CopiesKeepOrderNameAndFlag) {
    oxProperties theStore = storeOf({{"Z", "1"}, {"a", "2"}});
    theStore.setName("Group");
    theStore.setModified(false);

    // A copy keeps the entry order, the name and the cleared modified flag.
    const oxProperties theCopy(theStore);
    EXPECT_EQ(entriesOf(theCopy), entriesOf(theStore));
    EXPECT_EQ(theCopy.getName(), "Group");
    EXPECT_FALSE(theCopy.isModified());

    oxProperties theAssigned = storeOf({{"old", "x"}});
    theAssigned = theStore;
    EXPECT_EQ(entriesOf(theAssigned), entriesOf(theStore));
    // Assigning a store to itself leaves its two entries in place.
    theAssigned = theAssigned;
    EXPECT_EQ(theAssigned.getCount(), 2);

    // add merges the other store: "A" matches the existing "a", whose value becomes "3" while its
    // spelling and place stay, and "new" is appended.
    theAssigned.add(storeOf({{"A", "3"}, {"new", "4"}}));
    EXPECT_EQ(entriesOf(theAssigned), (Entries{{"Z", "1"}, {"a", "3"}, {"new", "4"}}));
}

TEST(Properties, EqualityIgnoresOrderButNotKeyCase) {
    oxProperties theFirst = storeOf({{"A", "1"}, {"B", "2"}});
    oxProperties theSecond = storeOf({{"B", "2"}, {"A", "1"}});
    EXPECT_TRUE(theFirst == theSecond);
    // Equality ignores entry order but compares key case, values and the name.
    EXPECT_FALSE(theFirst == storeOf({{"a", "1"}, {"B", "2"}}));
    EXPECT_FALSE(theFirst == storeOf({{"A", "1"}, {"B", "3"}}));
    theSecond.setName("N");
    EXPECT_FALSE(theFirst == theSecond);

    std::vector<std::string> theKeys;
    // getKeys sorts without case, giving A, b, C; a plain byte order would put "C" before "b".
    storeOf({{"b", ""}, {"C", ""}, {"A", ""}}).getKeys(theKeys);
    EXPECT_EQ(theKeys, (std::vector<std::string>{"A", "b", "C"}));
}

TEST(Properties, SubKeys) {
    oxProperties theStore = storeOf({{"A:y", "2"}, {"AB", "4"}, {"A", "0"}, {"A:x", "1"}, {"A-z", "5"}});

    std::string theKey;
    // The plain key "A" exists, so it wins over its sub-keys; the lookup by "a" ignores case.
    ASSERT_TRUE(theStore.findKeyOrSubKey("a", theKey));
    EXPECT_EQ(theKey, "A");
    std::string theValue;
    EXPECT_TRUE(theStore.getPropertyOrFirstSubKey("A", theValue));
    EXPECT_EQ(theValue, "0");

    oxProperties theSub;
    // Only keys with the prefix "A:" belong to the group, so "AB" and "A-z" stay out. The prefix
    // is stripped, and the name is set to "A".
    ASSERT_TRUE(theStore.getSubProperties("A", theSub, false));
    EXPECT_EQ(theSub.getName(), "A");
    EXPECT_EQ(entriesOf(theSub), (Entries{{"x", "1"}, {"y", "2"}}));
    // The same target is refilled rather than appended to. With true the entries keep store order
    // (y before x); with false they came sorted.
    ASSERT_TRUE(theStore.getSubProperties("a", theSub, true));
    EXPECT_EQ(entriesOf(theSub), (Entries{{"y", "2"}, {"x", "1"}}));
    // With no such group the call returns false and leaves the target empty.
    EXPECT_FALSE(theStore.getSubProperties("Q", theSub, true));
    EXPECT_EQ(theSub.getCount(), 0);

    EXPECT_TRUE(theStore.removeProperty("A"));
    // Without the plain key, the lookup falls back to a sub-key: "A:x", although "A:y" was stored
    // first.
    ASSERT_TRUE(theStore.findKeyOrSubKey("A", theKey));
    EXPECT_EQ(theKey, "A:x");
    theStore.setPropertyOrFirstSubKey("A", "9");
    EXPECT_EQ(theStore.getValue("A:x"), "9");
    // With neither a key nor a sub-key, a plain key "Q" is created.
    theStore.setPropertyOrFirstSubKey("Q", "new");
    EXPECT_EQ(theStore.getValue("Q"), "new");

    // The prefix matches without case, so "A:x" and "A:y" go while "AB", "A-z" and "Q" stay in
    // order.
    theStore.removeSubKeys("a");
    EXPECT_EQ(entriesOf(theStore), (Entries{{"AB", "4"}, {"A-z", "5"}, {"Q", "new"}}));
    EXPECT_FALSE(theStore.findKeyOrSubKey("A", theKey));
    EXPECT_FALSE(theStore.removePropertyOrFirstSubKey("A"));
}

TEST(Properties, SetSubPropertiesReplacesTheGroup) {
    oxProperties theStore = storeOf({{"Net:Old", "x"}, {"Other", "y"}, {"NET:Port", "1"}});
    oxProperties theGroup = storeOf({{"Port", "1231"}, {"Host", "central"}});
    theGroup.setName("Net");
    // Every old "Net:" entry, of any case, is removed. The group's entries are then appended under
    // its name as spelled by setName, in the group's order.
    theStore.setSubProperties(theGroup);
    EXPECT_EQ(entriesOf(theStore), (Entries{{"Other", "y"}, {"Net:Port", "1231"}, {"Net:Host", "central"}}));
}

}  // namespace
