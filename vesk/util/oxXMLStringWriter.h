#pragma once
// Stream writer that collects its text in a string.

#include <sstream>
#include <string>

#include "util/oxXMLStreamWriter.h"

class oxXMLStringWriter : public oxXMLStreamWriter {
public:
    oxXMLStringWriter();
    // The text written so far is discarded; open elements are not ended.
    ~oxXMLStringWriter() override;

    std::string getString() const { return itsText.str(); }

private:
    std::stringstream itsText;
};
