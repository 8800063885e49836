#include "util/oxXMLStringWriter.h"

oxXMLStringWriter::oxXMLStringWriter() : oxXMLStreamWriter(nullptr), itsText(std::ios::in | std::ios::out) {
    itsStream = &itsText;
}

oxXMLStringWriter::~oxXMLStringWriter() {
    // The text goes with the writer; nothing is written once its stream is gone.
    itsElements.clear();
}
