#include "netobjects/oxDynamicNetWriter.h"

#include <cstring>
#include <stdexcept>

oxDynamicNetWriter::oxDynamicNetWriter(uint32_t inInitialSize) : itsInitialSize(inInitialSize) {
    if (inInitialSize == 0) throw std::invalid_argument("oxDynamicNetWriter: initial size 0");
}

void oxDynamicNetWriter::resizeIfNeeded(uint32_t inNeeded) {
    if (itsCapacity >= inNeeded) return;
    if (inNeeded > kMaxCapacity) throw std::length_error("oxDynamicNetWriter::resizeIfNeeded");
    uint64_t theCapacity = itsCapacity ? itsCapacity : itsInitialSize;
    while (theCapacity < inNeeded) theCapacity *= 2;
    if (theCapacity > kMaxCapacity) throw std::length_error("oxDynamicNetWriter::resizeIfNeeded");

    const uint32_t theCount = count();
    itsGood = false;
    // Not zeroed: only the bytes before the position are ever read or sent, and every
    // request object grows its body once, so zeroing would cost each command 10 KB of stores.
    auto theBuffer = std::make_unique_for_overwrite<uint8_t[]>(theCapacity);  // may throw; old buffer intact
    itsGood = true;
    if (itsBuffer && theCount > 0) std::memcpy(theBuffer.get(), itsBuffer, theCount);
    itsOwnedBuffer = std::move(theBuffer);
    itsBuffer = itsOwnedBuffer.get();
    itsCurPos = itsBuffer + theCount;
    itsCapacity = static_cast<uint32_t>(theCapacity);
}
