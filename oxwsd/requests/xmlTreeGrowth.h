#pragma once
// The memory that a request's tree takes beyond what was measured before it was built:
// what the reader of an XML body takes beside the tree (xmlBodyReader) and the copies that
// resolving SOAP multi-references makes are charged as they are made, so that a request is
// refused only for what it really takes, and never takes more than its limit allows
// whatever the measurement saw.
//
// A growth that the request's admission charges (xmlRequestAdmission) refuses by throwing
// Refused, which the request dispatch lets pass: the connection answers it as a request
// refused before its tree was built. Bounded serves callers without a budget: it refuses
// with the parse error of the request's form.

#include <cstdint>
#include <exception>

class xmlTreeGrowth {
public:
    // The request may not grow its tree: beyond its limit (busy false), or the budget has
    // no room now (busy true).
    class Refused : public std::exception {
    public:
        explicit Refused(bool inBusy) : itsBusy(inBusy) {}
        bool isBusy() const { return itsBusy; }
        const char* what() const noexcept override { return "the request's tree may not grow"; }

    private:
        bool itsBusy;
    };

    // The largest tree of a known client's request unless the settings name another (a JSON
    // string as long as the default content limit is read within it), and what the copies
    // of a request that no budget charges may take.
    static constexpr uint64_t kDefaultTreeLimit = uint64_t{192} << 20;

    virtual ~xmlTreeGrowth() = default;
    // The tree grows by inBytes; throws when it may not.
    virtual void grow(uint64_t inBytes) = 0;

    // Up to a fixed number of bytes in all; beyond it an oxException with the parse error
    // of the multi-references (6001).
    class Bounded;
};

class xmlTreeGrowth::Bounded : public xmlTreeGrowth {
public:
    static constexpr const char* kLimitText =
        "The multi-references of the request grow beyond the size or nesting limit.";

    explicit Bounded(uint64_t inLimit) : itsLeft(inLimit) {}
    void grow(uint64_t inBytes) override;

private:
    uint64_t itsLeft;
};
