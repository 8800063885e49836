// oxDateTime::fromString on any text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "util/oxDateTime.h"

// Only a text that fromString accepts is formatted back with toString; every other input ends the
// run at once.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* inData, size_t inSize) {
    const std::string theText(reinterpret_cast<const char*>(inData), inSize);
    oxDateTime theValue;
    if (oxDateTime::fromString(theText, theValue)) (void)theValue.toString();
    return 0;
}
