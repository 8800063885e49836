/*
 * Fills Crypto++ random blocks from getrandom(2).
 */
#include "net/oxSystemRandom.h"

#include <cryptopp/osrng.h>
#include <sys/random.h>

#include <cerrno>

void oxSystemRandom::GenerateBlock(CryptoPP::byte* outBlock, size_t inSize) {
    while (inSize > 0) {
        const ssize_t theRead = ::getrandom(outBlock, inSize, 0);
        if (theRead < 0) {
            if (errno == EINTR) continue;
            throw CryptoPP::OS_RNG_Err("getrandom");
        }
        // getrandom may return fewer bytes than asked, so the loop moves on and asks for the rest.
        outBlock += theRead;
        inSize -= static_cast<size_t>(theRead);
    }
}
