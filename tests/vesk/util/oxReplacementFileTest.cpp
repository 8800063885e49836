// A new version of a file: what its stream and its parts are given reaches the file in the
// order it was given, and a write that stops short (a disk that fills) never puts a
// shorter file in the target's place.

#include "util/oxReplacementFile.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cerrno>
#include <climits>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "oxTestSupport.h"

namespace {

TEST(ReplacementFile, TheStreamAndThePartsReachTheFileInTheirOrder) {
    oxtest::TempDir theDir;
    const std::string thePath = theDir.file("target");
    // More than the stream holds at once, too.
    const std::string theLong(200000, 'x');
    oxReplacementFile theFile(thePath);
    theFile.stream() << "one ";
    ASSERT_TRUE(theFile.writeParts({"two ", "three "}));
    theFile.stream() << "four " << theLong;
    ASSERT_TRUE(theFile.writeParts({" five"}));
    theFile.stream() << " six";
    ASSERT_TRUE(theFile.commit());
    EXPECT_TRUE(theFile.isInPlace());
    const std::string theContent = oxtest::readFile(thePath);
    EXPECT_TRUE(theContent == "one two three four " + theLong + " five six") << theContent.substr(0, 40);
    EXPECT_EQ(oxtest::namesIn(theDir.str()), std::set<std::string>{"target"});
}

// A file size limit stops a write short at it, as a disk that fills does, and fails the
// next one (EFBIG): a short write is followed by the rest, never taken as whole, so the
// commit fails and the old file stays, whether the limit falls in the only batch of parts
// (IOV_MAX at most go to one writev), in the first of several or in the last.
TEST(ReplacementFile, AWriteCutShortNeverCommitsAShorterFile) {
    constexpr size_t kPartSize = 10;
    const size_t theMany = 2 * IOV_MAX + 10;
    std::vector<std::string> theTexts;
    for (size_t theIndex = 0; theIndex < theMany; ++theIndex) {
        std::string theText = std::to_string(100000000 + theIndex);
        theText.push_back('\n');
        theTexts.push_back(theText);
    }
    const struct {
        const char* name;
        size_t parts;
        rlim_t limit;
    } theCases[] = {
        {"in the only batch", 100, 555},
        {"in the first of three batches", theMany, 1234},
        {"in the last of three batches", theMany, (2 * IOV_MAX + 5) * kPartSize + 3},
    };
    for (const auto& theCase : theCases) {
        SCOPED_TRACE(theCase.name);
        oxtest::TempDir theDir;
        const std::string thePath = theDir.file("target");
        oxtest::writeFile(thePath, "old");
        const std::vector<std::string_view> theParts(theTexts.begin(), theTexts.begin() + theCase.parts);
        ASSERT_EQ(theParts.size() * kPartSize, theCase.parts * kPartSize);
        const int theExit = oxtest::exitCodeInChild([&] {
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit theLimit{theCase.limit, theCase.limit};
            if (::setrlimit(RLIMIT_FSIZE, &theLimit) != 0) return 3;
            oxReplacementFile theFile(thePath);
            theFile.writeParts(theParts);
            if (theFile.commit()) return 1;
            return theFile.getError() == EFBIG && !theFile.isInPlace() ? 0 : 2;
        });
        EXPECT_EQ(theExit, 0) << "1: committed, 2: another error, 3: no limit";
        const std::string theContent = oxtest::readFile(thePath);
        EXPECT_TRUE(theContent == "old") << theContent.size() << " bytes";
        EXPECT_EQ(oxtest::namesIn(theDir.str()), std::set<std::string>{"target"});
    }
}

}  // namespace
