/*
 * Provides shared test helpers: polling with a deadline that TimeScale grows, running code in a
 * forked child, scoped environment variables and temporary directories, and small file and text
 * utilities. exitCodeInChild uses waitUntil to bound how long it waits for the child.
 */
#include "oxTestSupport.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "oxTimeScale.h"

namespace oxtest {

bool waitUntil(const std::function<bool()>& inCondition, std::chrono::milliseconds inPatience) {
    const auto theEnd = std::chrono::steady_clock::now() + TimeScale::scaled(inPatience);
    // The condition is checked before the deadline, so it is tried at least once even with zero
    // patience.
    while (!inCondition()) {
        if (std::chrono::steady_clock::now() >= theEnd) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

int exitCodeInChild(const std::function<int()>& inBody, std::chrono::milliseconds inPatience) {
    const pid_t theChild = ::fork();
    // _exit skips atexit handlers and does not flush the stdio buffers copied from the test
    // process, so their contents are not written twice. Only the low 8 bits of inBody's result
    // reach the parent, so 256 reads as 0.
    if (theChild == 0) ::_exit(inBody());
    if (theChild < 0) return -1;
    int theStatus = 0;
    const bool theEnded = waitUntil([&] { return ::waitpid(theChild, &theStatus, WNOHANG) == theChild; }, inPatience);
    if (!theEnded) {
        ::kill(theChild, SIGKILL);
        ::waitpid(theChild, nullptr, 0);
        return -1;
    }
    // A child ended by a signal gives -1, the same result as one killed here.
    return WIFEXITED(theStatus) ? WEXITSTATUS(theStatus) : -1;
}

ScopedEnvironment::ScopedEnvironment(const char* inName, const char* inValue) : itsName(inName) {
    // The old value is copied before setenv or unsetenv, which may change the memory that getenv
    // pointed to.
    if (const char* theOld = std::getenv(inName)) itsOld = theOld;
    if (inValue) {
        ::setenv(inName, inValue, 1);
    } else {
        ::unsetenv(inName);
    }
}

ScopedEnvironment::~ScopedEnvironment() {
    if (itsOld) {
        ::setenv(itsName.c_str(), itsOld->c_str(), 1);
    } else {
        ::unsetenv(itsName.c_str());
    }
}

TempDir::TempDir() {
    std::filesystem::path theBase = std::filesystem::temp_directory_path();
    std::string theTemplate = (theBase / "oxtest-XXXXXX").string();
    // mkdtemp overwrites the XXXXXX in place, which is why it gets the string's own buffer.
    if (!::mkdtemp(theTemplate.data())) throw std::runtime_error("mkdtemp failed");
    itsPath = theTemplate;
}

TempDir::~TempDir() {
    std::error_code theError;
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::filesystem::remove_all(itsPath, theError);
}

std::string readFile(const std::string& inPath) {
    std::ifstream theIn(inPath, std::ios::binary);
    if (!theIn) throw std::runtime_error("cannot read " + inPath);
    std::ostringstream theText;
    theText << theIn.rdbuf();
    return theText.str();
}

void writeFile(const std::string& inPath, const std::string& inText) {
    std::ofstream theOut(inPath, std::ios::binary | std::ios::trunc);
    if (!theOut) throw std::runtime_error("cannot write " + inPath);
    theOut << inText;
}

mode_t modeOf(const std::string& inPath) {
    struct stat theStatus {};
    EXPECT_EQ(::lstat(inPath.c_str(), &theStatus), 0) << inPath;
    // The mask keeps the set-ID and sticky bits with the permissions and drops the file type.
    // After a failed lstat, the zeroed struct gives 0.
    return theStatus.st_mode & 07777;
}

std::vector<std::string> splitLines(const std::string& inText) {
    std::vector<std::string> theLines;
    std::istringstream theStream(inText);
    // A final line end adds no empty line: "a\nb\n" gives {"a", "b"}, while "a\n\nb" gives {"a",
    // "", "b"}.
    for (std::string theLine; std::getline(theStream, theLine);) theLines.push_back(theLine);
    return theLines;
}

std::set<std::string> namesIn(const std::string& inDirectory) {
    std::set<std::string> theNames;
    for (const auto& theEntry : std::filesystem::directory_iterator(inDirectory)) {
        theNames.insert(theEntry.path().filename().string());
    }
    return theNames;
}

size_t occurrences(const std::string& inText, const std::string& inPart) {
    size_t theCount = 0;
    for (size_t thePosition = inText.find(inPart); thePosition != std::string::npos;
         thePosition = inText.find(inPart, thePosition + inPart.size())) {
        ++theCount;
    }
    return theCount;
}

// OX_TEST_PYTHON and OX_TEST_PEER_DIR must be defined when this file is compiled.
std::string peerPython() { return OX_TEST_PYTHON; }

std::string peerDir() { return OX_TEST_PEER_DIR; }

}  // namespace oxtest
