#pragma once
// What a resource record sees of the zone that holds it: the domain name against which
// the record keeps its names relative. The collection outlives its records.

#include <string>

class oxRecordCollection {
public:
    virtual ~oxRecordCollection() = default;

    // The origin: an absolute name with its final "." ("." for the root).
    virtual const std::string& getDomainName() const = 0;
};
