#pragma once
// Stream writer that owns the file it writes to.

#include <fstream>
#include <string>

#include "util/oxXMLStreamWriter.h"

class oxXMLFileWriter : public oxXMLStreamWriter {
public:
    // Creates or truncates the file; when it cannot be opened, isGood() is false.
    explicit oxXMLFileWriter(const std::string& inFileName);
    ~oxXMLFileWriter() override;

    // Ends the open elements while the file is open, then closes the file.
    void close() override;
    bool isGood() const override { return itsFile.is_open(); }

    const std::string& fileName() const { return itsFileName; }

private:
    std::ofstream itsFile;
    std::string itsFileName;
};
