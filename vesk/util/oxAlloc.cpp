/*
 * Keeps one owned byte array and its 32-bit size together; each path that installs an array first
 * releases or replaces the old one, so the size drops to 0 along with the array.
 */
#include "util/oxAlloc.h"

#include "debug/oxAssert.h"

#include <cstring>
#include <limits>
#include <new>

// A zero size is a precondition. Only sizes that fit in 32 bits reach new[], so the cast to the
// size field in callers never truncates.
std::uint8_t* oxAlloc::newArray(std::size_t inSize, bool inThrowOnFailure) {
    OX_ASSERT(inSize);
    // The size is kept in 32 bits: anything larger cannot be held and fails like memory running out.
    if (inSize > std::numeric_limits<std::uint32_t>::max()) {
        if (inThrowOnFailure) throw std::bad_alloc();
        return nullptr;
    }
    if (inThrowOnFailure) return new std::uint8_t[inSize];
    return new (std::nothrow) std::uint8_t[inSize];
}

oxAlloc::oxAlloc(std::size_t inSize, bool inThrowOnFailure) { allocate(inSize, inThrowOnFailure); }

oxAlloc::oxAlloc(const oxAlloc& inOther, bool inThrowOnFailure) {
    // If the source has no array, or allocation fails, this object is left empty and nothing is
    // copied.
    if (allocate(inOther.itsSize, inThrowOnFailure) && inOther.itsData) {
        std::memcpy(itsData, inOther.itsData, itsSize);
    }
}

oxAlloc::oxAlloc(void* inData, std::uint32_t inSize) { adopt(inData, inSize); }

oxAlloc::~oxAlloc() { release(); }

bool oxAlloc::allocate(std::size_t inSize, bool inThrowOnFailure) {
    release();
    itsData = newArray(inSize, inThrowOnFailure);
    itsSize = itsData ? static_cast<std::uint32_t>(inSize) : 0;
    return itsData != nullptr;
}

// The old array is freed only after the new one exists, so a failure keeps both bytes and size. A
// request no larger than the present size returns true untouched.
bool oxAlloc::reserve(std::size_t inNewSize, bool inThrowOnFailure) {
    if (itsSize >= inNewSize) return true;
    std::uint8_t* theNew = newArray(inNewSize, inThrowOnFailure);
    if (!theNew) return false;
    if (itsData) std::memcpy(theNew, itsData, itsSize);
    delete[] itsData;
    itsData = theNew;
    itsSize = static_cast<std::uint32_t>(inNewSize);
    return true;
}

void oxAlloc::release() {
    delete[] itsData;
    itsData = nullptr;
    itsSize = 0;
}

void oxAlloc::adopt(void* inData, std::uint32_t inSize) {
    release();
    itsData = static_cast<std::uint8_t*>(inData);
    // A null array forces size 0 whatever inSize says.
    itsSize = itsData ? inSize : 0;
}

std::uint8_t* oxAlloc::getData() {
    OX_ASSERT(itsData);
    return itsData;
}

const std::uint8_t* oxAlloc::getData() const {
    OX_ASSERT(itsData);
    return itsData;
}
