#pragma once
// The growing net writer: the body of every net object. It starts without a buffer and
// takes its initial size at the first write, then doubles until the data fits. Sizes stay
// below 2^31; a size that doubling cannot reach is refused with std::length_error.

#include <cstdint>
#include <memory>

#include "netobjects/oxNetWriter.h"

class oxDynamicNetWriter : public oxNetWriter {
public:
    static constexpr uint32_t kMaxCapacity = 0x80000000U;

    // inInitialSize must not be 0 (std::invalid_argument).
    explicit oxDynamicNetWriter(uint32_t inInitialSize);
    ~oxDynamicNetWriter() override = default;

    // Grows to the initial size or the current capacity, doubled until inNeeded fits.
    // A failed allocation leaves the writer not good with its old buffer and content.
    void resizeIfNeeded(uint32_t inNeeded) override;

    uint32_t getInitialSize() const { return itsInitialSize; }

private:
    uint32_t itsInitialSize;
    std::unique_ptr<uint8_t[]> itsOwnedBuffer;
};
