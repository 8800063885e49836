#pragma once
// An endpoint over memory for the packet layer: reads hand out scripted chunks one per
// read (then a scripted result, time-out by default), writes are collected.

#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "messages/oxErrorCodes.h"
#include "net/oxMemoryEndpoint.h"

class oxScriptedEndpoint : public oxMemoryEndpoint {
public:
    void addChunk(const std::string& inBytes) { itsChunks.push_back(inBytes); }
    // Adds every byte as a chunk of its own.
    void addBytewise(const std::string& inBytes) {
        for (char theByte : inBytes) itsChunks.emplace_back(1, theByte);
    }

    uint16_t close() override {
        itsOpen = false;
        return oxErr_noError;
    }
    bool isOpen() const override { return itsOpen; }
    uint16_t netWrite(const void* inData, uint32_t inLength) override {
        itsWritten.append(static_cast<const char*>(inData), inLength);
        return itsWriteResult;
    }
    uint16_t netRead(void* outBuffer, uint32_t& ioLength) override {
        itsTimeouts.push_back(itsTimeout);
        if (itsChunks.empty()) {
            ioLength = 0;
            return itsEmptyResult;
        }
        std::string& theChunk = itsChunks.front();
        const uint32_t theCount = std::min<uint32_t>(ioLength, static_cast<uint32_t>(theChunk.size()));
        std::memcpy(outBuffer, theChunk.data(), theCount);
        ioLength = theCount;
        theChunk.erase(0, theCount);
        if (theChunk.empty()) itsChunks.pop_front();
        return oxErr_noError;
    }

    // Scripted bytes wait to be read.
    bool netHasInput() override { return !itsChunks.empty(); }

    std::deque<std::string> itsChunks;
    std::string itsWritten;
    std::vector<int32_t> itsTimeouts;  // itsTimeout at every read
    uint16_t itsEmptyResult = oxErr_timeout;
    uint16_t itsWriteResult = oxErr_noError;
    bool itsOpen = true;
};
