#include "util/oxXMLFileWriter.h"

oxXMLFileWriter::oxXMLFileWriter(const std::string& inFileName) : oxXMLStreamWriter(nullptr), itsFileName(inFileName) {
    itsFile.open(inFileName, std::ios::out | std::ios::binary | std::ios::trunc);
    itsStream = &itsFile;
}

oxXMLFileWriter::~oxXMLFileWriter() {
    try {
        close();
    } catch (...) {
        // a failing stream must not leave a destructor
    }
    // Elements still open are dropped: the file is gone.
    itsElements.clear();
}

void oxXMLFileWriter::close() {
    if (!itsFile.is_open()) return;
    endDocument();
    itsFile.close();  // sets failbit itself when closing fails
}
