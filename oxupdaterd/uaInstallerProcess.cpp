/*
 * Identifies an installer by its pid together with its start time from /proc/<pid>/stat, and keeps
 * that pair in a note file in the work directory. reserveNote writes a placeholder "0 0" padded to
 * kNoteRoom bytes. fillNote overwrites it in place with the real pid and start time, truncates the
 * file and closes it. readNote parses the note back, and isRunning compares the current stat with
 * the stored start time. A note still holding the placeholder reads as pid 0, and so as an empty
 * process.
 */
#include "uaInstallerProcess.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <fstream>
#include <sstream>

#include "uaWorkDirectory.h"
#include "util/oxStream.h"
#include "util/oxStringUtils.h"

namespace {

// A note holds two numbers and a line end: a pid and a start time of at most 10 and 20
// digits take 32 bytes.
constexpr size_t kMaxNoteSize = 64;
constexpr size_t kNoteRoom = 32;
// The field of /proc/<pid>/stat that holds the start time, counted from the state (3).
constexpr int kStartTimeField = 22;
constexpr int kStateField = 3;

// Accepts only a non-empty, all-digit text that fits in uint64_t: "", "12a", "-1" and values above
// 2^64-1 all fail.
bool parseNumber(const std::string& inText, uint64_t& outValue) {
    const char* theEnd = inText.data() + inText.size();
    const auto [thePtr, theError] = std::from_chars(inText.data(), theEnd, outValue);
    return theError == std::errc() && thePtr == theEnd && !inText.empty();
}

}  // namespace

bool uaInstallerProcess::readStat(pid_t inPid, uint64_t& outStartTime, char& outState) {
    std::ifstream theFile("/proc/" + std::to_string(inPid) + "/stat");
    std::string theText;
    if (!theFile || !std::getline(theFile, theText)) return false;
    // The command name (field 2) lies in parentheses and may hold blanks and ')': the
    // fields that follow begin after the last ')'.
    const size_t theClose = theText.rfind(')');
    // Without a ')' the line is not a stat line.
    if (theClose == std::string::npos) return false;
    std::istringstream theFields(theText.substr(theClose + 1));
    std::string theField;
    // Reads fields 3 to 22 in turn: the state is caught at field 3, and when the loop ends
    // theField holds field 22, the start time.
    for (int theIndex = kStateField; theIndex <= kStartTimeField; ++theIndex) {
        if (!(theFields >> theField)) return false;
        if (theIndex == kStateField) outState = theField.empty() ? '?' : theField[0];
    }
    return parseNumber(theField, outStartTime);
}

uaInstallerProcess uaInstallerProcess::of(pid_t inPid) {
    uint64_t theStartTime = 0;
    char theState = 0;
    // A pid of 0 or below is never looked up in /proc.
    return inPid > 0 && readStat(inPid, theStartTime, theState) ? uaInstallerProcess(inPid, theStartTime)
                                                                : uaInstallerProcess();
}

bool uaInstallerProcess::isRunning() const {
    uint64_t theStartTime = 0;
    char theState = 0;
    // 'Z': ended, not yet reaped by its parent; 'X': being reaped.
    return !isEmpty() && readStat(itsPid, theStartTime, theState) && theStartTime == itsStartTime && theState != 'Z' &&
           theState != 'X';
}

std::string uaInstallerProcess::noteName(const std::string& inDirectoryName) { return inDirectoryName + kNoteSuffix; }

std::string uaInstallerProcess::directoryOfNote(const std::string& inName) {
    const std::string theSuffix = kNoteSuffix;
    // "pkg.installer" gives "pkg"; ".installer" alone gives empty, because the name must be longer
    // than the suffix.
    return inName.size() > theSuffix.size() && oxStringUtils::endsWith(inName, theSuffix, true)
               ? inName.substr(0, inName.size() - theSuffix.size())
               : std::string();
}

oxFileDescriptor uaInstallerProcess::reserveNote(uaWorkDirectory& ioDirectory, const std::string& inDirectoryName,
                                                 int& outErrno) {
    // Two numbers that name no process, and room for the largest ones.
    std::string thePlaceholder = "0 0";
    // "0 0" padded with blanks to 31 bytes, plus the line end, is 32 bytes. The disk space is
    // claimed now, so fillNote's overwrite never has to grow the file.
    thePlaceholder.resize(kNoteRoom - 1, ' ');
    thePlaceholder += '\n';
    oxFileDescriptor theNote = ioDirectory.createFile(noteName(inDirectoryName), outErrno);
    if (theNote.isOpen() && !oxStream::writeAll(theNote.get(), thePlaceholder.data(), thePlaceholder.size())) {
        // errno is saved before reset and removeFile can change it; removing the file leaves no
        // half-written note.
        outErrno = errno;
        theNote.reset();
        ioDirectory.removeFile(noteName(inDirectoryName));
    }
    return theNote;
}

bool uaInstallerProcess::fillNote(oxFileDescriptor& ioNote, int& outErrno) const {
    // Cleared so that a short pwrite that sets no errno is still reported, as EIO.
    errno = 0;
    const std::string theText = std::to_string(itsPid) + " " + std::to_string(itsStartTime) + "\n";
    // Over the room taken: nothing more is needed on disk.
    const bool theFilled =
        ::pwrite(ioNote.get(), theText.data(), theText.size(), 0) == static_cast<ssize_t>(theText.size()) &&
        ::ftruncate(ioNote.get(), static_cast<off_t>(theText.size())) == 0;
    outErrno = theFilled ? 0 : (errno != 0 ? errno : EIO);
    // A close error is reported only when the write succeeded, so the first failure is the one
    // kept.
    if (::close(ioNote.release()) != 0 && theFilled) outErrno = errno;
    return outErrno == 0;
}

uaInstallerProcess uaInstallerProcess::readNote(uaWorkDirectory& ioDirectory, const std::string& inDirectoryName) {
    oxTrustedFile::Result theResult;
    const oxFileDescriptor theNote = ioDirectory.openFile(noteName(inDirectoryName), theResult);
    if (!theNote.isOpen()) return uaInstallerProcess();
    // One read: a note written here is at most 32 bytes, so a 64-byte buffer holds it.
    char theBuffer[kMaxNoteSize];
    ssize_t theSize;
    do {
        theSize = ::read(theNote.get(), theBuffer, sizeof theBuffer);
    } while (theSize < 0 && errno == EINTR);
    if (theSize <= 0) return uaInstallerProcess();
    std::istringstream theWords(std::string(theBuffer, static_cast<size_t>(theSize)));
    std::string thePidText;
    std::string theStartText;
    std::string theMore;
    uint64_t thePid = 0;
    uint64_t theStartTime = 0;
    // Exactly two decimal words, with the pid from 1 to INT32_MAX. The placeholder fails on its
    // pid of 0, so a reserved but unfilled note reads as empty.
    if (!(theWords >> thePidText >> theStartText) || (theWords >> theMore) || !parseNumber(thePidText, thePid) ||
        !parseNumber(theStartText, theStartTime) || thePid == 0 || thePid > static_cast<uint64_t>(INT32_MAX)) {
        return uaInstallerProcess();
    }
    return uaInstallerProcess(static_cast<pid_t>(thePid), theStartTime);
}

void uaInstallerProcess::removeNote(uaWorkDirectory& ioDirectory, const std::string& inDirectoryName) {
    // An empty name is skipped, so a bare ".installer" is never removed.
    if (!inDirectoryName.empty()) ioDirectory.removeFile(noteName(inDirectoryName));
}
