#pragma once
// The header fields of one HTTP message: one value per name (the lines of a list field
// joined into one, append). Names are matched and ordered ignoring ASCII case (letters
// folded to upper case), so "content-length" and "Content-Length" are one field and an
// answer's fields go out ordered by name, not in the order they were set.

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

#include "util/oxStringUtils.h"

class oxHTTPHeaderMap {
public:
    using Fields = std::map<std::string, std::string, oxStringUtils::NoCaseLess>;
    using const_iterator = Fields::const_iterator;

    // Inserts the field, or replaces the value of the field with that name, which keeps
    // the letter case it was first inserted with.
    void set(std::string_view inName, std::string_view inValue);
    // Adds one more line of a field whose value is a list: a field already there gets
    // ", " and the value after its own (RFC 9110 5.3), so that its lines read as one list.
    void append(std::string_view inName, std::string_view inValue);
    // The value of the field, or null when it is not there: a lookup that copies nothing.
    // The value lives as long as the field (until it is set again, erased or cleared).
    const std::string* find(std::string_view inName) const;
    // Copies the value into outValue when the field is there; otherwise false and
    // outValue is left alone.
    bool get(const char* inName, std::string& outValue) const;
    // Whether the field is there and its whole value equals inValue ignoring ASCII case:
    // "Close" equals "close", "keep-alive, close" does not.
    bool equals(const char* inName, const char* inValue) const;
    bool has(std::string_view inName) const { return itsFields.find(inName) != itsFields.end(); }
    bool erase(const char* inName);
    void clear() { itsFields.clear(); }

    const_iterator begin() const { return itsFields.begin(); }
    const_iterator end() const { return itsFields.end(); }
    std::size_t size() const { return itsFields.size(); }
    bool empty() const { return itsFields.empty(); }

private:
    Fields itsFields;
};
