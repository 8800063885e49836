#pragma once
// Owns one heap byte array and its size. Each operation says whether a failed
// allocation throws std::bad_alloc or leaves a null array. The size is 0 whenever
// there is no array; sizes above 0xFFFFFFFF fail like any other allocation.

#include <cstddef>
#include <cstdint>

class oxAlloc {
public:
    oxAlloc(std::size_t inSize, bool inThrowOnFailure);
    // A new array of inOther's size holding a copy of its bytes.
    oxAlloc(const oxAlloc& inOther, bool inThrowOnFailure);
    // Takes over an array allocated with new std::uint8_t[] (or new char[]); no copy.
    oxAlloc(void* inData, std::uint32_t inSize);
    virtual ~oxAlloc();

    oxAlloc(const oxAlloc&) = delete;
    oxAlloc& operator=(const oxAlloc&) = delete;

    // Releases the present array and allocates inSize bytes; true when there is an array afterwards.
    bool allocate(std::size_t inSize, bool inThrowOnFailure);
    // Grows the array to inNewSize bytes keeping its content; never shrinks. A failure
    // leaves array and size as they were.
    bool reserve(std::size_t inNewSize, bool inThrowOnFailure);
    void release();
    // Releases the present array and takes over inData (allocated as in the constructor).
    void adopt(void* inData, std::uint32_t inSize);

    std::uint8_t* getData();
    const std::uint8_t* getData() const;
    std::uint32_t getSize() const { return itsSize; }

private:
    // A new array of inSize bytes, or null when it cannot be had and inThrowOnFailure is false.
    static std::uint8_t* newArray(std::size_t inSize, bool inThrowOnFailure);

    std::uint8_t* itsData = nullptr;
    std::uint32_t itsSize = 0;
};
