#pragma once
// One file of an appliance configuration backup as it travels between the central
// server and the agent: name, modification time (UTC) and contents.

#include <string>
#include <vector>

#include "util/oxDate.h"
#include "util/oxTime.h"

class oxNetReader;
class oxNetWriter;

struct uaBackupFile {
    oxDate date;           // modification date in UTC; the null date 1.1.1900 when new
    oxTime time;           // modification time of day in UTC, milliseconds 0
    std::string fileName;  // a bare name inside the backup or restore folder
    std::string data;      // the whole contents, raw bytes
    bool flag = false;     // carried on the wire; always false in what the agent sends
};

// Net form: date (day, month, uint16 year), time (hour, minute, second, uint16 ms),
// the name as C string, the data as counted string, the flag byte.
oxNetWriter& operator<<(oxNetWriter& ioWriter, const uaBackupFile& inFile);
oxNetReader& operator>>(oxNetReader& ioReader, uaBackupFile& outFile);
// One C string into a string.
oxNetReader& operator>>(oxNetReader& ioReader, std::string& outText);

// Reads the file at inPath into a new entry named inFileName and appends it; throws
// 1544 when its time cannot be read and 1540 when it cannot be opened.
void addBackupFile(const std::string& inFileName, const std::string& inPath, std::vector<uaBackupFile>& ioFiles);

// The archive name of an upload's update type: 2 "config.tar", 3 "config.txt",
// 4 "unbound.tar", else the empty text.
std::string getArchiveName(int inUpdateType);
