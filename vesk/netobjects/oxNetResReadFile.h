#pragma once
// The ReadFile response (type 6): the request names a file (C string) and a text-mode
// flag in one packet; the answer is the uint32 file size, then the file's bytes. Only
// files inside the directory given by whoever registers the response are read: a name
// that is absolute, holds a ".." segment or resolves (links followed) outside it is
// refused with 1028. Needs authority.

#include <memory>
#include <streambuf>
#include <string>

#include "netobjects/oxNetFileDirectory.h"
#include "netobjects/oxNetResStreamToNet.h"

class oxNetResReadFile : public oxNetResStreamToNet {
public:
    // The request is a name and a flag: far less than this.
    static constexpr uint64_t kMaxRequestSize = 8192;
    static constexpr const char* kOpenText = "Error opening file \"$f\".";
    static constexpr const char* kTooLargeText = "The file \"$f\" is too large.";

    explicit oxNetResReadFile(const std::string& inDirectory);
    ~oxNetResReadFile() override;

    uint16_t getType() const override;
    std::string getTypeName() const override;
    std::string getName() const override;
    uint64_t getMaxReceiveSize() const override { return kMaxRequestSize; }

    // The request must come in one packet.
    uint16_t receiveData(const uint8_t* inData, uint32_t inLength, bool inLast) override;
    // Opens the file and writes the size; the content follows from the file.
    uint16_t readFromNet(oxNetReader& ioReader) override;

private:
    uint16_t fail(int inCode, const char* inText, const std::string& inFileName);

    oxNetFileDirectory itsDirectory;
    std::unique_ptr<std::streambuf> itsFile;
    std::unique_ptr<std::istream> itsFileStream;
};
