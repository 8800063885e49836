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
    auto theBuffer = std::make_unique<uint8_t[]>(theCapacity);  // may throw; old buffer intact
    itsGood = true;
    if (itsBuffer && theCount > 0) std::memcpy(theBuffer.get(), itsBuffer, theCount);
    itsOwnedBuffer = std::move(theBuffer);
    itsBuffer = itsOwnedBuffer.get();
    itsCurPos = itsBuffer + theCount;
    itsCapacity = static_cast<uint32_t>(theCapacity);
}
