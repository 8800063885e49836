/*
 * Table-driven tests of oxStream's path string helpers: joining, splitting into directory and name
 * or base and extension, rooted and relative paths, and separators. Further tests cover the
 * helpers that touch process state: absolute paths from the working directory, file-name
 * characters and the application path. Tests that change the working directory or the application
 * path set them back before ending.
 */
#include "util/oxStream.h"

#include "oxTestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

namespace {

// Row of two inputs and an expected value; in the split tests b and expected hold the two outputs
// instead.
struct PathCase {
    std::string a;
    std::string b;
    std::string expected;
};

// One separator is dropped at the seam, so "/var/a/" + "/b" gives "/var/a/b". Only one is dropped,
// so "/var/a//" + "b" keeps "//" and "a" + "//b" gives "a//b". An empty side yields the other
// side.
TEST(StreamPath, JoinPath) {
    const std::vector<PathCase> theCases = {
        {"/var/a", "b", "/var/a/b"},
        {"/var/a/", "/b", "/var/a/b"},
        {"/var/a", "/b", "/var/a/b"},
        {"/var/a/", "b", "/var/a/b"},
        {"", "b", "b"},
        {"a", "", "a"},
        {"", "", ""},
        {"/var/a//", "b", "/var/a//b"},
        {"/", "/", "/"},
        {"a", "//b", "a//b"},
    };
    for (const PathCase& theCase : theCases) {
        EXPECT_EQ(oxStream::joinPath(theCase.a, theCase.b), theCase.expected) << theCase.a << " + " << theCase.b;
    }
}

// The separator stays on the directory part, and a split at the first or last character is
// refused. So "a/b/" gives "a/" and "b/", while "/passwd" gives "" and "/passwd".
TEST(StreamPath, SplitPathNeverSplitsAtTheFirstOrLastCharacter) {
    const std::vector<PathCase> theCases = {
        // path, directory, name
        {"/etc/passwd", "/etc/", "passwd"},
        {"a/b/", "a/", "b/"},
        {"/passwd", "", "/passwd"},
        {"dir/", "", "dir/"},
        {"x", "", "x"},
        {"", "", ""},
        {"/", "", "/"},
        {"//", "", "//"},
        {"a//b", "a//", "b"},
        {"/a/b/c.txt", "/a/b/", "c.txt"},
    };
    for (const PathCase& theCase : theCases) {
        // Seeded with "old" to show both outputs are always overwritten, even with "".
        std::string theDirectory = "old", theName = "old";
        oxStream::splitPath(theCase.a, theDirectory, theName);
        EXPECT_EQ(theDirectory, theCase.b) << theCase.a;
        EXPECT_EQ(theName, theCase.expected) << theCase.a;
        EXPECT_EQ(oxStream::getDirectory(theCase.a), theCase.b) << theCase.a;
        EXPECT_EQ(oxStream::getFileName(theCase.a), theCase.expected) << theCase.a;
    }
    // One trailing separator is removed first: "/var/data/" becomes "/var/data", which splits into
    // "/var/" and "data". "a/b//" becomes "a/b/", which splits into "a/" and "b/".
    std::string theDirectory, theName;
    oxStream::splitTrimmedPath("/var/data/", theDirectory, theName);
    EXPECT_EQ(theDirectory, "/var/");
    EXPECT_EQ(theName, "data");
    oxStream::splitTrimmedPath("a/b//", theDirectory, theName);
    EXPECT_EQ(theDirectory, "a/");
    EXPECT_EQ(theName, "b/");
}

// The last dot counts even inside the directory part, so "dir.d/file" gives "dir" and "d/file".
// The dot itself goes to neither side.
TEST(StreamPath, SplitExtensionAtTheLastDotAnywhere) {
    const std::vector<PathCase> theCases = {
        {"name.tar.gz", "name.tar", "gz"},
        {"dir.d/file", "dir", "d/file"},
        {".profile", "", "profile"},
        {"plain", "plain", ""},
        {"end.", "end", ""},
        {"", "", ""},
    };
    for (const PathCase& theCase : theCases) {
        std::string theBase = "old", theExtension = "old";
        oxStream::splitExtension(theCase.a, theBase, theExtension);
        EXPECT_EQ(theBase, theCase.b) << theCase.a;
        EXPECT_EQ(theExtension, theCase.expected) << theCase.a;
        EXPECT_EQ(oxStream::getExtension(theCase.a), theCase.expected) << theCase.a;
    }
}

TEST(StreamPath, RootedAndRelativePaths) {
    // The root is put before absolute paths only; relative and empty paths come back unchanged.
    const std::vector<PathCase> theRooted = {
        {"/chroot", "/etc/x", "/chroot/etc/x"},
        {"/chroot/", "/etc/x", "/chroot/etc/x"},
        {"/chroot", "etc/x", "etc/x"},
        {"", "/etc/x", "/etc/x"},
        {"/chroot", "", ""},
    };
    for (const PathCase& theCase : theRooted) {
        EXPECT_EQ(oxStream::makeRootedPath(theCase.a, theCase.b), theCase.expected) << theCase.a << " " << theCase.b;
    }
    // The prefix is matched case-insensitively and by characters rather than components, so
    // "/var/database" leaves "base". A path that does not start with the prefix comes back
    // unchanged.
    const std::vector<PathCase> theRelative = {
        {"/var/data", "/VAR/data/x", "/x"},
        {"/var/data/", "/var/data/x", "/x"},
        {"/var/data", "/var/database", "base"},
        {"/srv", "/var/x", "/var/x"},
        {"", "/var/x", "/var/x"},
        {"/var/data", "/var/data", ""},
        {"/var/data/", "/var/data/", "/"},
        {"/var/data/x", "/var/data", "/var/data"},
    };
    for (const PathCase& theCase : theRelative) {
        EXPECT_EQ(oxStream::makeRelativePath(theCase.a, theCase.b), theCase.expected) << theCase.a << " " << theCase.b;
    }
}

TEST(StreamPath, SeparatorsAndAbsolutePaths) {
    EXPECT_TRUE(oxStream::isSeparator('/'));
    EXPECT_FALSE(oxStream::isSeparator('\\'));
    EXPECT_TRUE(oxStream::isAbsolute("/x"));
    EXPECT_FALSE(oxStream::isAbsolute("x/"));
    EXPECT_FALSE(oxStream::isAbsolute(""));
    // Exactly one separator is removed, so "/" becomes "".
    EXPECT_EQ(oxStream::removeTrailingSeparator("/var/a//"), "/var/a/");
    EXPECT_EQ(oxStream::removeTrailingSeparator("/"), "");
    EXPECT_EQ(oxStream::removeTrailingSeparator("a"), "a");
}

TEST(StreamPath, AbsolutePathIsJoinedBelowTheWorkingDirectory) {
    oxtest::TempDir theDir;
    char theSaved[4096];
    // The working directory is saved and restored around the calls under test.
    ASSERT_NE(getcwd(theSaved, sizeof theSaved), nullptr);
    ASSERT_EQ(chdir(theDir.str().c_str()), 0);
    const std::string theCurrent = oxStream::getCurrentDirectory();
    const std::string theRelative = oxStream::makeAbsolutePath("sub/x");
    const std::string theEmpty = oxStream::makeAbsolutePath("");
    ASSERT_EQ(chdir(theSaved), 0);

    char theResolved[4096];
    // realpath resolves links in the scratch path, matching what getCurrentDirectory returns, and
    // the relative path is joined below it.
    ASSERT_NE(realpath(theDir.str().c_str(), theResolved), nullptr);
    EXPECT_EQ(theCurrent, theResolved);
    EXPECT_EQ(theRelative, std::string(theResolved) + "/sub/x");
    EXPECT_EQ(theEmpty, theResolved);
    EXPECT_EQ(oxStream::makeAbsolutePath("/etc/x"), "/etc/x");
}

// All 256 byte values are checked. Only ASCII letters, digits and the characters in theAllowed
// count as file-name characters.
TEST(StreamPath, FileNames) {
    const std::string theAllowed = " -.$()_";
    for (int theByte = 0; theByte < 256; ++theByte) {
        const char theChar = static_cast<char>(theByte);
        const bool theExpected = (theChar >= 'a' && theChar <= 'z') || (theChar >= 'A' && theChar <= 'Z') ||
                                 (theChar >= '0' && theChar <= '9') ||
                                 (theByte != 0 && theAllowed.find(theChar) != std::string::npos);
        EXPECT_EQ(oxStream::isFileNameCharacter(theChar), theExpected) << theByte;
    }
    // Empty names, '/' and bytes at or above 0x80 (here UTF-8) make a name invalid.
    EXPECT_FALSE(oxStream::isValidFileName(""));
    EXPECT_TRUE(oxStream::isValidFileName("My File (1)_$-.txt"));
    EXPECT_FALSE(oxStream::isValidFileName("a/b"));
    EXPECT_FALSE(oxStream::isValidFileName("caf\xc3\xa9"));

    // Each disallowed byte becomes '$' and the length stays the same, so "x\0y\xff" gives "x$y$".
    std::string theName = "a/b:c";
    oxStream::makeValidFileName(theName);
    EXPECT_EQ(theName, "a$b$c");
    theName = std::string("x\0y\xff", 4);
    oxStream::makeValidFileName(theName);
    EXPECT_EQ(theName, "x$y$");
}

TEST(StreamPath, ApplicationPathAndItsParts) {
    // The application path is process-wide, so it is saved here and set back at the end.
    const std::string theSaved = oxStream::getApplicationPath();
    oxStream::setApplicationPath("/usr/sbin/prog");
    EXPECT_EQ(oxStream::getApplicationPath(), "/usr/sbin/prog");
    EXPECT_EQ(oxStream::getApplicationDirectory(), "/usr/sbin/");
    EXPECT_EQ(oxStream::getApplicationName(), "prog");
    oxStream::setApplicationPath("prog");
    EXPECT_EQ(oxStream::getApplicationDirectory(), "");
    EXPECT_EQ(oxStream::getApplicationName(), "prog");
    oxStream::setApplicationPath(theSaved);
}

}  // namespace
