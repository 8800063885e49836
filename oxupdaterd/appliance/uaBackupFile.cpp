/*
 * Serializes uaBackupFile to and from the net reader and writer in one fixed field order, reads a
 * file from disk into a new entry, and maps upload update types to archive names.
 */
#include "appliance/uaBackupFile.h"

#include "messages/oxException.h"
#include "netobjects/oxNetReader.h"
#include "netobjects/oxNetWriter.h"
#include "util/oxStream.h"

// The field order (date, time, name, data, flag) must match operator>> exactly, or every later
// field is read wrongly.
oxNetWriter& operator<<(oxNetWriter& ioWriter, const uaBackupFile& inFile) {
    ioWriter.putData(inFile.date);
    ioWriter.putData(inFile.time);
    ioWriter.putString(inFile.fileName);
    ioWriter.putData(inFile.data);
    ioWriter.putBool(inFile.flag);
    return ioWriter;
}

oxNetReader& operator>>(oxNetReader& ioReader, uaBackupFile& outFile) {
    outFile.date = ioReader.getDate();
    outFile.time = ioReader.getTime();
    outFile.fileName = ioReader.getConstString();
    ioReader.getData(outFile.data);
    outFile.flag = ioReader.getBool();
    return ioReader;
}

oxNetReader& operator>>(oxNetReader& ioReader, std::string& outText) {
    outText = ioReader.getConstString();
    return ioReader;
}

// The entry is appended only after both the time and the data have been read, so a throw leaves
// ioFiles unchanged.
void addBackupFile(const std::string& inFileName, const std::string& inPath, std::vector<uaBackupFile>& ioFiles) {
    uaBackupFile theFile;
    theFile.fileName = inFileName;
    if (!oxStream::getFileTime(inPath, theFile.date, theFile.time)) {
        throw oxException(oxErr_fileInfo, "Error getting file information for \"$f\".", 'f', inPath);
    }
    if (!oxStream::readFile(inPath, theFile.data, true)) {
        throw oxException(oxErr_readFile, "Error reading from file \"$f\".", 'f', inPath);
    }
    ioFiles.push_back(std::move(theFile));
}

// For example, type 3 gives "config.txt". Any other value, including 0 and 1, gives the empty
// string.
std::string getArchiveName(int inUpdateType) {
    switch (inUpdateType) {
        case 2:
            return "config.tar";
        case 3:
            return "config.txt";
        case 4:
            return "unbound.tar";
        default:
            return std::string();
    }
}
