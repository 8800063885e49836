#pragma once
// A reference to an object at the central server: its object type and its id.

#include <cstdint>
#include <string>

class oxObjReference {
public:
    // The id of the null reference (all 32 bits set); its type is 0.
    static constexpr std::uint32_t kNullId = 0xFFFFFFFFu;

    oxObjReference() = default;  // the null reference
    oxObjReference(std::uint32_t inType, std::uint32_t inId) : itsType(inType), itsId(inId) {}

    bool isNull() const { return itsType == 0 && itsId == kNullId; }

    // The numeric reference text "{#type-#id}"; the null reference gives "{#0-#0}".
    std::string toString() const;

    bool operator==(const oxObjReference&) const = default;

    std::uint32_t itsType = 0;
    std::uint32_t itsId = kNullId;
};
