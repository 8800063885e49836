/*
 * Tests the directory helpers of oxStream inside a scratch directory that each test gets through
 * its own fixture object. Tests cover making and testing directories, removing and copying trees,
 * finding files by pattern, disk-space queries, and the scoped autoDirectory and autoDeleter
 * guards. Every path comes from path(), which names an entry below itsDir, so a test builds its
 * own tree first. Later checks depend on earlier steps, such as the regular file that makeFile
 * creates before a directory call that must fail on it.
 */
#include "util/oxStream.h"

#include "messages/oxException.h"

#include "oxTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

class StreamDirectories : public ::testing::Test {
protected:
    // Joins a name onto itsDir; the name may contain '/' to reach nested entries, as in "s/c.xml".
    std::string path(const std::string& inName) const { return itsDir.file(inName); }
    // Writes inText to the named entry, one byte "x" by default, for tests that need a file but
    // not its contents.
    void makeFile(const std::string& inName, const std::string& inText = "x") const {
        oxtest::writeFile(path(inName), inText);
    }

    // Scratch directory owned by the fixture; gtest makes a fresh fixture for each test, so tests
    // never share entries.
    oxtest::TempDir itsDir;
};

using oxtest::modeOf;

TEST_F(StreamDirectories, MakeAndTestDirectories) {
    // The trailing '/' is accepted and the mode 0700 is checked on the directory. A second
    // makeDirectory on an existing directory returns false, unlike makeDirectories further down.
    EXPECT_TRUE(oxStream::makeDirectory(path("x/"), 0700));
    EXPECT_EQ(modeOf(path("x")), 0700u);
    EXPECT_FALSE(oxStream::makeDirectory(path("x"), 0700));
    EXPECT_TRUE(oxStream::isDirectory(path("x/")));
    EXPECT_TRUE(oxStream::isDirectory(path("x")));
    EXPECT_TRUE(oxStream::isDirectory("/"));
    makeFile("file");
    EXPECT_FALSE(oxStream::isDirectory(path("file")));
    EXPECT_FALSE(oxStream::isDirectory(path("missing")));

    // Creates every missing level, and the new directories get mode 0755. Repeating the call on an
    // existing path succeeds, and so does an empty path. A path that runs through a regular file
    // fails.
    EXPECT_TRUE(oxStream::makeDirectories(path("a/b/c/")));
    EXPECT_EQ(modeOf(path("a/b/c")), 0755u);
    EXPECT_TRUE(oxStream::makeDirectories(path("a/b/c")));
    EXPECT_TRUE(oxStream::makeDirectories(""));
    EXPECT_FALSE(oxStream::makeDirectories(path("file/sub")));
}

TEST_F(StreamDirectories, RemoveTreeStaysInsideAndNeedsNoShell) {
    // Outside the tree: a directory and a file that links inside the tree point to.
    makeFile("outside-file", "keep");
    // Entries outside the tree that must survive its removal.
    ASSERT_TRUE(oxStream::makeDirectories(path("outside/deep")));
    makeFile("outside/deep/f", "keep");

    // The tree's name holds blanks, a semicolon, a command substitution and quotes; the checks
    // after removal show no shell was given this name.
    const std::string theTree = path("tree with blanks; $(touch pwned) 'q'");
    ASSERT_TRUE(oxStream::makeDirectories(theTree + "/sub/subsub"));
    oxtest::writeFile(theTree + "/sub/subsub/file", "x");
    oxtest::writeFile(theTree + "/top", "x");
    // Two links inside the tree point outside it, one at a directory and one at a file; removal
    // must delete the links and leave what they name.
    ASSERT_TRUE(oxStream::makeSymbolicLink(theTree + "/sub/to-outside", path("outside")));
    ASSERT_TRUE(oxStream::makeSymbolicLink(theTree + "/to-file", path("outside-file")));

    // symlink_status is used next so that a dangling link left at theTree would still count as
    // existing.
    EXPECT_TRUE(oxStream::removeTree(theTree + "/"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(theTree)));
    EXPECT_EQ(oxtest::readFile(path("outside/deep/f")), "keep");
    EXPECT_EQ(oxtest::readFile(path("outside-file")), "keep");
    // Both the scratch directory and the working directory are checked for the marker file the
    // command substitution would have created.
    EXPECT_FALSE(fs::exists(path("pwned")));
    EXPECT_FALSE(fs::exists("pwned"));

    // A link given as the path (even with a trailing '/') is removed, not its target.
    ASSERT_TRUE(oxStream::makeSymbolicLink(path("link"), path("outside")));
    // The trailing '/' would make a plain path lookup follow the link into outside; the link
    // itself must go and outside/deep/f must stay.
    EXPECT_TRUE(oxStream::removeTree(path("link") + "/"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(path("link"))));
    EXPECT_EQ(oxtest::readFile(path("outside/deep/f")), "keep");

    EXPECT_TRUE(oxStream::removeTree(path("outside-file")));
    EXPECT_FALSE(fs::exists(path("outside-file")));
    // A missing path counts as removed, while "/" is refused.
    EXPECT_TRUE(oxStream::removeTree(path("missing")));
    EXPECT_FALSE(oxStream::removeTree("/"));
}

// d.xml is a directory that matches the pattern and must not be listed. The vector starts with
// "kept" to show that findFiles appends rather than clears.
TEST_F(StreamDirectories, FindFiles) {
    makeFile("a.xml");
    makeFile("b.txt");
    ASSERT_TRUE(oxStream::makeDirectory(path("s"), 0755));
    makeFile("s/c.xml");
    ASSERT_TRUE(oxStream::makeDirectory(path("d.xml"), 0755));

    std::vector<std::string> theFiles{"kept"};
    // Not recursive, so only a.xml is found, given as the search directory joined with the name.
    oxStream::findFiles(itsDir.str(), "*.xml", theFiles, false);
    EXPECT_EQ(theFiles, (std::vector<std::string>{"kept", path("a.xml")}));

    theFiles.clear();
    // Recursive with a trailing '/'; the result still has no doubled separator, and the order is
    // not fixed, hence the sort.
    oxStream::findFiles(itsDir.str() + "/", "*.xml", theFiles, true);
    std::sort(theFiles.begin(), theFiles.end());
    EXPECT_EQ(theFiles, (std::vector<std::string>{path("a.xml"), path("s/c.xml")}));

    theFiles.clear();
    {
        // With the working directory moved into itsDir, an empty directory argument searches it
        // and yields bare names.
        const oxStream::autoDirectory theGuard(itsDir.str());
        oxStream::findFiles("", "*.xml", theFiles, false);
    }
    EXPECT_EQ(theFiles, (std::vector<std::string>{"a.xml"}));

    theFiles.clear();
    // A missing directory gives an empty result rather than an exception.
    oxStream::findFiles(path("missing"), "*", theFiles, true);
    EXPECT_TRUE(theFiles.empty());
}

TEST_F(StreamDirectories, DiskSpace) {
    makeFile("f");
    oxDiskSpace theSpace;
    // For a file, the reported directory is the file's directory with a trailing '/', and the
    // sizes keep available <= free <= total.
    ASSERT_TRUE(oxStream::getDiskSpace(path("f"), theSpace));
    EXPECT_EQ(theSpace.directory, itsDir.str() + "/");
    EXPECT_GT(theSpace.total, 0u);
    EXPECT_LE(theSpace.free, theSpace.total);
    EXPECT_LE(theSpace.available, theSpace.free);

    // An empty path and a path below a missing directory both report the current working
    // directory.
    ASSERT_TRUE(oxStream::getDiskSpace("", theSpace));
    EXPECT_EQ(theSpace.directory, oxStream::getCurrentDirectory());
    ASSERT_TRUE(oxStream::getDiskSpace(path("missing/file"), theSpace));
    EXPECT_EQ(theSpace.directory, oxStream::getCurrentDirectory());
}

// Checks that a link is copied as a regular file holding its target's contents, that the FIFO is
// skipped, that empty directories are copied, and that new directories get mode 0755.
TEST_F(StreamDirectories, CopyTree) {
    ASSERT_TRUE(oxStream::makeDirectories(path("a/sub/empty")));
    makeFile("a/one", "1");
    makeFile("a/sub/two", "2");
    ASSERT_TRUE(oxStream::makeSymbolicLink(path("a/linked"), path("a/one")));
    ASSERT_EQ(::mkfifo(path("a/fifo").c_str(), 0600), 0);

    ASSERT_TRUE(oxStream::copyTree(path("a"), path("b")));
    EXPECT_EQ(oxtest::readFile(path("b/one")), "1");
    EXPECT_EQ(oxtest::readFile(path("b/sub/two")), "2");
    EXPECT_EQ(oxtest::readFile(path("b/linked")), "1");
    EXPECT_FALSE(fs::is_symlink(path("b/linked")));
    EXPECT_FALSE(fs::exists(path("b/fifo")));
    EXPECT_TRUE(fs::is_directory(path("b/sub/empty")));
    EXPECT_EQ(modeOf(path("b/sub")), 0755u);

    // A second copy onto an existing destination overwrites files whose contents changed.
    makeFile("a/sub/two", "changed");
    ASSERT_TRUE(oxStream::copyTree(path("a"), path("b")));
    EXPECT_EQ(oxtest::readFile(path("b/sub/two")), "changed");

    // Copying fails when the destination's parent directory does not exist.
    EXPECT_FALSE(oxStream::copyTree(path("a"), path("missing/b")));
}

TEST_F(StreamDirectories, AutoDirectoryRestoresTheWorkingDirectory) {
    const std::string theStart = oxStream::getCurrentDirectory();
    {
        const oxStream::autoDirectory theGuard(itsDir.str());
        // Both sides are made canonical so that links in the scratch path cannot break the
        // comparison.
        EXPECT_EQ(fs::canonical(oxStream::getCurrentDirectory()), fs::canonical(itsDir.path()));
    }
    EXPECT_EQ(oxStream::getCurrentDirectory(), theStart);

    try {
        // A failed change throws oxException carrying value 263 and this message, and it leaves
        // the working directory unchanged.
        const oxStream::autoDirectory theGuard(path("missing"));
        FAIL() << "no exception";
    } catch (const oxException& theError) {
        EXPECT_EQ(theError.errorMessage.getErrorValue(), 263);
        EXPECT_STREQ(theError.what(), ("Unable to change directory to \"" + path("missing") + "\".").c_str());
    }
    EXPECT_EQ(oxStream::getCurrentDirectory(), theStart);

    { const oxStream::autoDirectory theGuard(""); }
    EXPECT_EQ(oxStream::getCurrentDirectory(), theStart);
    EXPECT_TRUE(oxStream::changeDirectory(""));
    EXPECT_FALSE(oxStream::changeDirectory(path("missing")));
}

// autoDeleter removes a tree or a file when it goes out of scope and ignores a missing entry. The
// link inside unpack is removed without touching target.
TEST_F(StreamDirectories, AutoDeleterRemovesFilesAndTrees) {
    ASSERT_TRUE(oxStream::makeDirectories(path("unpack/inner")));
    makeFile("unpack/inner/f");
    makeFile("package");
    makeFile("target", "keep");
    ASSERT_TRUE(oxStream::makeSymbolicLink(path("unpack/inner/link"), path("target")));
    {
        const oxStream::autoDeleter theTree(path("unpack"));
        const oxStream::autoDeleter theFile(path("package"));
        const oxStream::autoDeleter theMissing(path("missing"));
    }
    EXPECT_FALSE(fs::exists(path("unpack")));
    EXPECT_FALSE(fs::exists(path("package")));
    EXPECT_EQ(oxtest::readFile(path("target")), "keep");
}

}  // namespace
