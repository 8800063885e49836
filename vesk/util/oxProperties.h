#pragma once
// An ordered store of text settings. Keys are found ignoring ASCII letter case and keep the
// text they were first added with; the order of first addition is kept as well. A ':' splits
// keys into parts, so a group of settings can live under one prefix ("Group:Item") and be
// taken out or put back as a store of its own.
//
// Text form, one element per key:  <Key value="encoded value" />
// The reader accepts white space and comments around the entries and stops quietly at
// anything that is not an entry. The store has no lock: owners that share it guard it.

#include "util/oxStringUtils.h"

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <list>
#include <map>
#include <string>
#include <vector>

class oxProperties {
public:
    oxProperties() = default;
    oxProperties(const oxProperties& inOther);
    explicit oxProperties(const std::map<std::string, std::string>& inMap);
    // Key and value fields separated by TAB (see setFromList).
    explicit oxProperties(const std::string& inText);
    ~oxProperties() = default;

    oxProperties& operator=(const oxProperties& inOther);
    void assign(const oxProperties& inOther);
    // Adds every entry of the other store; existing keys take its value.
    void add(const oxProperties& inOther);
    // Removes every entry; the name stays and the store counts as modified.
    void clear();
    // Same name, and the same keys (case counts here) and values in key order.
    bool operator==(const oxProperties& inOther) const;

    int getCount() const;
    // The entry at the index in insertion order; false when the index is not below the count.
    bool getItem(unsigned inIndex, std::string& outKey, std::string& outValue) const;
    // Hands key and value of the entries from index inFirst on to inVisit, in insertion
    // order, until it returns false; returns the index of the first entry it did not
    // take (the count when it took all). One pass, unlike getItem per index.
    using ItemVisitor = std::function<bool(const std::string& inKey, const std::string& inValue)>;
    unsigned visitItems(unsigned inFirst, const ItemVisitor& inVisit) const;
    // Every key, in key order.
    void getKeys(std::vector<std::string>& outKeys) const;
    // Fields split at the separator taken in pairs as key and value; an odd last field is
    // a key with the empty value.
    void setFromList(const std::string& inText, bool inClearFirst, char inSep);

    const std::string& getName() const { return itsName; }
    void setName(const std::string& inName) { itsName = inName; }
    bool isModified() const { return itsModified; }
    void setModified(bool inModified) { itsModified = inModified; }

    // --- Reading values ---
    bool hasProperty(const std::string& inKey) const;
    bool getProperty(const std::string& inKey, std::string& outValue) const;
    // The stored value, or one shared empty text when the key is absent.
    const std::string& getValue(const std::string& inKey) const;
    std::string getString(const std::string& inKey, const std::string& inDefault) const;
    // Strict decimal parses; false when the key is absent or the value is no such number.
    bool getProperty(const std::string& inKey, std::int32_t& outValue) const;
    bool getProperty(const std::string& inKey, std::uint32_t& outValue) const;
    bool getProperty(const std::string& inKey, std::uint16_t& outValue) const;
    // An int32 value, true when it is not 0.
    bool getProperty(const std::string& inKey, bool& outValue) const;
    // The number brought into [min, max] (min tested first); the default, unclamped, when the
    // key is absent or the value no number of the type. getUInt: max 0xFFFFFFFF is no limit.
    std::int32_t getInt(const std::string& inKey, std::int32_t inDefault, std::int32_t inMin, std::int32_t inMax) const;
    std::uint32_t getUInt(const std::string& inKey, std::uint32_t inDefault, std::uint32_t inMin,
                          std::uint32_t inMax) const;
    std::uint16_t getUInt16(const std::string& inKey, std::uint16_t inDefault, std::uint16_t inMin,
                            std::uint16_t inMax) const;
    // An int32 value != 0; the default when absent or no number ("true" is no number).
    bool getBool(const std::string& inKey, bool inDefault) const;
    // "yes" and "true" (any case) or a non-zero number are true, anything else false;
    // the result tells whether the key exists.
    bool getFlag(const std::string& inKey, bool& outValue) const;
    // The flag, or the default when the key is absent. The default is taken by const
    // reference so that a plain bool variable selects the form above (out parameter),
    // while literals and const values select this one.
    bool getFlag(const std::string& inKey, const bool& inDefault) const;
    bool getList(const std::string& inKey, std::list<std::string>& outValues, char inSep) const;
    bool getList(const std::string& inKey, std::vector<std::string>& outValues, char inSep) const;

    // --- Changing values ---
    // Adds the key at the end of insertion order, or replaces its value in place; the store
    // counts as modified only when something changed.
    void setProperty(const std::string& inKey, const std::string& inValue);
    bool removeProperty(const std::string& inKey);

    // --- Sub-keys: "K:part" ---
    // The first key in key order that is K or begins with "K:"; K itself when it exists.
    bool findKeyOrSubKey(const std::string& inKey, std::string& outFoundKey) const;
    bool getPropertyOrFirstSubKey(const std::string& inKey, std::string& outValue) const;
    void setPropertyOrFirstSubKey(const std::string& inKey, const std::string& inValue);
    bool removePropertyOrFirstSubKey(const std::string& inKey);
    // The sub-keys of keyStr, without the prefix, into a store named keyStr; true when it
    // holds at least one entry.
    bool getSubProperties(const std::string& inKeyStr, oxProperties& outSub, bool inInInsertionOrder) const;
    // Replaces the sub-keys of the store's name by the store's entries.
    void setSubProperties(const oxProperties& inSub);
    void removeSubKeys(const std::string& inKeyStr);

    // --- Text form ---
    // Every entry in insertion order; true when the stream is good afterwards.
    bool write(std::ostream& outStream, bool inLineEnds) const;
    // Adds entries until the form ends: true at a regular end, false at a syntax error,
    // keeping what was read before it. The store is not cleared first.
    bool read(std::istream& inStream);
    bool toString(std::string& outText, bool inLineEnds) const;
    bool fromString(const char* inText);
    // Several named stores as sections under an XML declaration.
    static bool readSections(std::istream& inStream, std::list<oxProperties>& outStores);
    static bool writeSections(std::ostream& outStream, const std::list<oxProperties>& inStores, bool inLineEnds);

    // The characters a key is read with: letters, digits, '-', '.', ':' and '_'.
    static bool isKeyCharacter(char inChar);
    // The value as written between the double quotes.
    static std::string encodeValue(const std::string& inValue);

private:
    using EntryMap = std::map<std::string, std::string, oxStringUtils::NoCaseLess>;

    // The first entry in key order that does not order before the text.
    EntryMap::const_iterator firstAtOrAfter(const std::string& inPrefix) const;
    void eraseEntry(EntryMap::iterator inEntry);
    template <typename Parse, typename Number>
    bool parseValue(const std::string& inKey, Parse inParse, Number& outValue) const;

    EntryMap itsEntries;
    std::list<EntryMap::iterator> itsOrder;
    std::string itsName;
    bool itsModified = false;
};

std::ostream& operator<<(std::ostream& outStream, const oxProperties& inProperties);
