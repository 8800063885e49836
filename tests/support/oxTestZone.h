#pragma once
// A record collection for tests: a zone whose domain name the test sets and may change.

#include <string>
#include <utility>

#include "datastruct/oxRecordCollection.h"

namespace oxtest {

class TestZone : public oxRecordCollection {
public:
    explicit TestZone(std::string inName = "zone.test.") : itsName(std::move(inName)) {}
    const std::string& getDomainName() const override { return itsName; }
    void rename(const std::string& inName) { itsName = inName; }

private:
    std::string itsName;
};

}  // namespace oxtest
