#pragma once
// The WriteFile response (type 7): the first request packet names the file (C string),
// a text-mode flag and a uint32 size; the bytes after them are the file's content. Only
// files inside the directory given by whoever registers the response are written: a name
// that is absolute, holds a ".." segment or resolves (links followed) outside it is
// refused with 1028, and an announced size above the receive limit with 772, both before
// anything is opened. The content goes to a temporary file beside the target, which
// replaces the target only once the last byte is written; a failed or cut-off transfer
// leaves the target as it was. Needs authority.

#include <cstdint>
#include <memory>
#include <string>

#include "netobjects/oxNetFileDirectory.h"
#include "netobjects/oxNetResNetToStream.h"

class oxReplacementFile;

class oxNetResWriteFile : public oxNetResNetToStream {
public:
    static constexpr const char* kOpenText = "Error opening file \"$f\" error: $e.";
    static constexpr const char* kWriteText = "Error writing to file \"$f\".";
    static constexpr const char* kTooLargeText = "The file \"$f\" is too large.";

    // inMaxSize: the most bytes of content taken.
    explicit oxNetResWriteFile(const std::string& inDirectory, uint64_t inMaxSize = kDefaultMaxReceiveSize);
    // A file not complete by now is removed, never put in place.
    ~oxNetResWriteFile() override;

    uint16_t getType() const override;
    std::string getTypeName() const override;
    std::string getName() const override;
    uint64_t getMaxReceiveSize() const override { return itsMaxSize; }

    // Name, flag and size; then the temporary file beside the target. Throws oxException
    // 1538 when it cannot be created.
    uint16_t readRequestPrefix(oxNetReader& ioReader) override;

protected:
    // Puts the complete file in place (1541 when that fails).
    uint16_t finishStream() override;

private:
    uint16_t fail(int inCode, const char* inText);

    oxNetFileDirectory itsDirectory;
    uint64_t itsMaxSize;
    std::string itsFileName;
    std::unique_ptr<oxReplacementFile> itsFile;
};
