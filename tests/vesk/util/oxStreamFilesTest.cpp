/*
 * Tests the file helpers of oxStream in a scratch directory owned by each test's fixture. Tests
 * cover existence, renaming and removal, file times in UTC, replacement with a backup, symbolic
 * links, whole-file and atomic writes, first-line reads, content comparison, copying, temporary
 * files and the temporary-directory setting. make writes a file and returns its path, so a check
 * can create a file and use it in one expression. One test runs writeAll in a child process under
 * a seccomp filter that makes writes to one descriptor take nothing, and reads the outcome from
 * the child's exit code. The last test needs no fixture and changes the temporary-directory
 * setting through ScopedTmpDir guards.
 */
#include "util/oxStream.h"

#include "messages/oxException.h"
#include "util/oxFileDescriptor.h"

#include "oxTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace {

class StreamFiles : public ::testing::Test {
protected:
    // Names an entry below itsDir without creating it, for paths that must stay missing.
    std::string file(const std::string& inName) const { return itsDir.file(inName); }
    // Writes inText to the named entry and returns its full path.
    std::string make(const std::string& inName, const std::string& inText) const {
        oxtest::writeFile(file(inName), inText);
        return file(inName);
    }

    // Scratch directory; each test's fixture has its own.
    oxtest::TempDir itsDir;
};

using oxtest::ScopedTmpDir;

// renameFile fails once the source is gone, and removeFile fails on a second removal of the same
// name.
TEST_F(StreamFiles, ExistenceRemovalAndRenaming) {
    EXPECT_TRUE(oxStream::fileExists("/tmp"));
    EXPECT_FALSE(oxStream::fileExists(file("missing")));
    const std::string theFile = make("a", "x");
    EXPECT_TRUE(oxStream::fileExists(theFile));
    EXPECT_TRUE(oxStream::renameFile(theFile, file("b")));
    EXPECT_FALSE(oxStream::renameFile(theFile, file("c")));
    EXPECT_TRUE(oxStream::removeFile(file("b")));
    EXPECT_FALSE(oxStream::removeFile(file("b")));
}

TEST_F(StreamFiles, FileExistsDoesNotBlockOnAFifo) {
    const std::string theFifo = file("fifo");
    ASSERT_EQ(::mkfifo(theFifo.c_str(), 0600), 0);
    EXPECT_TRUE(oxStream::fileExists(theFifo));  // would wait for a writer without O_NONBLOCK
}

TEST_F(StreamFiles, FileTimesAreUtc) {
    const std::string theFile = make("a", "x");
    // st_mtime counts seconds since the epoch in UTC, so equality with a fixed number shows that
    // no local time-zone offset was applied.
    ASSERT_TRUE(oxStream::setFileTime(theFile, oxDate(7, 5, 2024), oxTime(14, 3, 22)));
    struct stat theStatus {};
    ASSERT_EQ(::stat(theFile.c_str(), &theStatus), 0);
    EXPECT_EQ(theStatus.st_mtime, 1715090602);  // 2024-05-07T14:03:22Z

    // The value-returning form reports failure through ok instead of a return code.
    const oxStream::FileTime theTime = oxStream::getFileTime(theFile);
    ASSERT_TRUE(theTime.ok);
    EXPECT_EQ(theTime.date, oxDate(7, 5, 2024));
    EXPECT_EQ(theTime.time, oxTime(14, 3, 22));

    // On failure the out-parameter form leaves its date and time arguments as they were.
    oxDate theDate(1, 2, 2003);
    oxTime theClock(4, 5, 6);
    EXPECT_FALSE(oxStream::getFileTime(file("missing"), theDate, theClock));
    EXPECT_EQ(theDate, oxDate(1, 2, 2003));
    EXPECT_EQ(theClock, oxTime(4, 5, 6));
    EXPECT_FALSE(oxStream::getFileTime(file("missing")).ok);
    EXPECT_FALSE(oxStream::setFileTime(file("missing"), theDate, theClock));
}

// replaceFile moves the source over the target, puts the target's old contents in the backup, and
// keeps the target's old modification date (2020 here).
TEST_F(StreamFiles, ReplaceFileKeepsTheOldTimeAndBackup) {
    const std::string theTarget = make("target", "old");
    ASSERT_TRUE(oxStream::setFileTime(theTarget, oxDate(1, 1, 2020), oxTime(1, 2, 3)));
    make("source", "new");
    ASSERT_TRUE(oxStream::replaceFile(file("source"), theTarget, file("backup")));
    EXPECT_EQ(oxtest::readFile(theTarget), "new");
    EXPECT_EQ(oxtest::readFile(file("backup")), "old");
    EXPECT_EQ(oxStream::getFileTime(theTarget).date, oxDate(1, 1, 2020));
    EXPECT_FALSE(oxStream::fileExists(file("source")));

    // A missing source leaves the target as it was, with or without a backup name.
    EXPECT_FALSE(oxStream::replaceFile(file("source"), theTarget, ""));
    EXPECT_FALSE(oxStream::replaceFile(file("source"), theTarget, file("backup2")));
    EXPECT_EQ(oxtest::readFile(theTarget), "new");
    // No backup is made when the source is missing.
    EXPECT_FALSE(oxStream::fileExists(file("backup2")));

    // A new target simply takes the source's place.
    make("source", "first");
    ASSERT_TRUE(oxStream::replaceFile(file("source"), file("fresh"), ""));
    EXPECT_EQ(oxtest::readFile(file("fresh")), "first");
}

TEST_F(StreamFiles, SymbolicLinks) {
    const std::string theLink = file("link");
    // The link's text is stored as given and need not name anything; readSymbolicLink returns it
    // unchanged.
    ASSERT_TRUE(oxStream::makeSymbolicLink(theLink, "target/name"));
    std::string theTarget;
    ASSERT_TRUE(oxStream::readSymbolicLink(theLink, theTarget));
    EXPECT_EQ(theTarget, "target/name");
    EXPECT_TRUE(oxStream::isSymbolicLink(theLink));
    EXPECT_FALSE(oxStream::isSymbolicLink(make("plain", "x")));
    // Making a link over an existing name fails, and a failed read leaves the output string
    // untouched.
    EXPECT_FALSE(oxStream::makeSymbolicLink(theLink, "other"));
    theTarget = "untouched";
    EXPECT_FALSE(oxStream::readSymbolicLink(file("missing"), theTarget));
    EXPECT_EQ(theTarget, "untouched");
}

TEST_F(StreamFiles, WholeFileReadsAndWrites) {
    // The length 6 is given so that the embedded NUL is kept; the bytes also include CR, LF and
    // 0xFF.
    const std::string theBinary("a\0b\r\n\xFF", 6);
    ASSERT_TRUE(oxStream::writeFile(file("bin"), theBinary));
    EXPECT_EQ(oxStream::readFile(file("bin"), true), theBinary);
    // Writing a shorter text truncates, so only "short" is read back.
    ASSERT_TRUE(oxStream::writeFile(file("bin"), "short"));
    EXPECT_EQ(oxStream::readFile(file("bin"), false), "short");

    ASSERT_TRUE(oxStream::writeFile(file("empty"), ""));
    std::string theContent = "stale";
    // An empty file reads successfully and clears the stale output.
    EXPECT_TRUE(oxStream::readFile(file("empty"), theContent, true));
    EXPECT_EQ(theContent, "");

    theContent = "stale";
    // Both failures, a missing file and a directory, leave theContent as it was.
    EXPECT_FALSE(oxStream::readFile(file("missing"), theContent, true));
    EXPECT_FALSE(oxStream::readFile(itsDir.str(), theContent, true));  // a directory is no file
    EXPECT_EQ(theContent, "stale");
    try {
        // The throwing form raises oxException with value 1538 and a message naming the file.
        oxStream::readFile(file("missing"), true);
        FAIL() << "no exception";
    } catch (const oxException& theError) {
        EXPECT_EQ(theError.errorMessage.getErrorValue(), 1538);
        EXPECT_STREQ(theError.what(), ("Error opening file \"" + file("missing") + "\".").c_str());
    }
    EXPECT_FALSE(oxStream::writeFile(file("no/such/dir"), "x"));
}

TEST_F(StreamFiles, AtomicWriteReplacesWholeFiles) {
    const std::string theFile = make("settings", "old");
    ASSERT_EQ(::chmod(theFile.c_str(), 0600), 0);
    // Replacing an existing file keeps its mode 0600, while the new file below gets 0644.
    ASSERT_TRUE(oxStream::writeFileAtomic(theFile, "new"));
    EXPECT_EQ(oxtest::readFile(theFile), "new");
    struct stat theStatus {};
    ASSERT_EQ(::stat(theFile.c_str(), &theStatus), 0);
    EXPECT_EQ(theStatus.st_mode & 07777, 0600u);

    ASSERT_TRUE(oxStream::writeFileAtomic(file("fresh"), "x"));
    ASSERT_EQ(::stat(file("fresh").c_str(), &theStatus), 0);
    EXPECT_EQ(theStatus.st_mode & 07777, 0644u);

    EXPECT_FALSE(oxStream::writeFileAtomic(file("no/such/dir"), "x"));
    // A directory in the target's place is not replaced, and no temporary file stays behind.
    ASSERT_TRUE(std::filesystem::create_directory(file("dir")));
    ASSERT_TRUE(oxStream::writeFile(file("dir/inner"), "x"));
    EXPECT_FALSE(oxStream::writeFileAtomic(file("dir"), "x"));
    // The 3 entries are settings, fresh and dir, so no temporary file was left by the failed
    // write.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(itsDir.path()), {}), 3);
}

TEST_F(StreamFiles, AtomicWriteThroughALinkReplacesTheFileItNames) {
    ASSERT_TRUE(std::filesystem::create_directory(file("kept")));
    const std::string theTarget = make("kept/settings", "old");
    ASSERT_EQ(::symlink("kept/settings", file("link").c_str()), 0);
    ASSERT_TRUE(oxStream::writeFileAtomic(file("link"), "new"));
    EXPECT_TRUE(std::filesystem::is_symlink(file("link"))) << "the link stays a link";
    EXPECT_EQ(oxtest::readFile(theTarget), "new");
    // The temporary file was made beside the target, and nothing stays behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(file("kept")), {}), 1);
    // The 2 entries are kept and link.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(itsDir.path()), {}), 2);
}

// A write that takes no byte and reports no error (here a filter in a child process makes
// every write to the file return 0) ends writeAll with an error instead of being tried for
// ever.
TEST_F(StreamFiles, WriteAllEndsOnAWriteThatTakesNothing) {
    // Opened before the child starts, so the child inherits it and the filter can match its
    // number.
    const oxFileDescriptor theFile(::open(file("zero").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    ASSERT_TRUE(theFile.isOpen());
    // The lambda runs in a child, so the filter never reaches the test process; its return value
    // becomes the exit code that the message below explains.
    const int theExit = oxtest::exitCodeInChild(
        [&] {
            // Loads the call number and, if it is not write, jumps 3 ahead to allow. It then loads
            // the first argument and, if that is not theFile, jumps 1 ahead to allow. Otherwise it
            // fails the call with errno 0, so write returns 0.
            sock_filter theFilter[] = {
                BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
                BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_write, 0, 3),
                BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
                BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(theFile.get()), 0, 1),
                BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | 0),
                BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
            };
            const sock_fprog theProgram{static_cast<unsigned short>(std::size(theFilter)), theFilter};
            // Without no_new_privs the kernel refuses a filter from an unprivileged process;
            // either failure ends the child with 3.
            if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
                ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &theProgram) != 0) {
                return 3;
            }
            // Cleared so that a stale EIO cannot make the check pass.
            errno = 0;
            if (oxStream::writeAll(theFile.get(), "abc", 3)) return 1;
            return errno == EIO ? 0 : 2;
        },
        std::chrono::seconds(20));
    EXPECT_EQ(theExit, 0) << "-1: it did not return, 1: it said all was written, 2: another error, 3: no filter";
}

// Lines end only at LF, so "1.2.3\r\nrest" gives "1.2.3\r". An unended line is returned whole.
TEST_F(StreamFiles, FirstLine) {
    std::string theLine;
    ASSERT_TRUE(oxStream::readFirstLine(make("a", "1.2.3\r\nrest"), theLine));
    EXPECT_EQ(theLine, "1.2.3\r");
    ASSERT_TRUE(oxStream::readFirstLine(make("b", "no end"), theLine));
    EXPECT_EQ(theLine, "no end");
    // An empty file and an empty first line both return false; the latter still sets theLine to
    // "".
    EXPECT_FALSE(oxStream::readFirstLine(make("c", ""), theLine));
    EXPECT_FALSE(oxStream::readFirstLine(make("d", "\nsecond"), theLine));
    EXPECT_EQ(theLine, "");
    EXPECT_FALSE(oxStream::readFirstLine(file("missing"), theLine));
}

// contentsEqual compares bytes, so CR LF differs from LF. textContentsEqual still counts a
// trailing newline as a difference.
TEST_F(StreamFiles, ContentComparisons) {
    const std::string theCrLf = make("crlf", "a\r\nb");
    const std::string theLf = make("lf", "a\nb");
    EXPECT_TRUE(oxStream::contentsEqual(theLf, make("lf2", "a\nb")));
    EXPECT_FALSE(oxStream::contentsEqual(theLf, theCrLf));
    EXPECT_FALSE(oxStream::contentsEqual(theLf, make("lf3", "a\nc")));
    EXPECT_FALSE(oxStream::contentsEqual(theLf, make("long", std::string(10000, 'x'))));
    EXPECT_TRUE(oxStream::contentsEqual(make("big1", std::string(10000, 'x')), make("big2", std::string(10000, 'x'))));
    EXPECT_TRUE(oxStream::textContentsEqual(theLf, make("lf4", "a\nb")));
    EXPECT_FALSE(oxStream::textContentsEqual(theLf, make("lf5", "a\nb\n")));
    // Files that cannot be opened compare as empty ones.
    EXPECT_TRUE(oxStream::contentsEqual(file("missing1"), file("missing2")));
    EXPECT_TRUE(oxStream::contentsEqual(file("missing1"), make("empty", "")));

    // With false, the CR LF file matches LF text; with true, only the exact bytes match. A missing
    // file makes it throw.
    EXPECT_TRUE(oxStream::fileContentEquals(theCrLf, "a\nb", false));
    EXPECT_FALSE(oxStream::fileContentEquals(theCrLf, "a\nb", true));
    EXPECT_TRUE(oxStream::fileContentEquals(theCrLf, "a\r\nb", true));
    EXPECT_THROW(oxStream::fileContentEquals(file("missing"), "", true), oxException);
}

TEST_F(StreamFiles, CopyFile) {
    // 100000 bytes, with a set date so that keeping or dropping the time shows up.
    const std::string theSource = make("source", std::string(100000, 'z'));
    ASSERT_TRUE(oxStream::setFileTime(theSource, oxDate(3, 4, 2015), oxTime(5, 6, 7)));
    // true keeps the source's date of 3 April 2015; false gives the copy a different date.
    ASSERT_TRUE(oxStream::copyFile(theSource, file("kept"), true));
    EXPECT_TRUE(oxStream::contentsEqual(theSource, file("kept")));
    EXPECT_EQ(oxStream::getFileTime(file("kept")).date, oxDate(3, 4, 2015));

    ASSERT_TRUE(oxStream::copyFile(theSource, file("new"), false));
    EXPECT_NE(oxStream::getFileTime(file("new")).date, oxDate(3, 4, 2015));

    // A failed copy leaves no destination file behind.
    EXPECT_FALSE(oxStream::copyFile(file("missing"), file("never"), false));
    EXPECT_FALSE(oxStream::fileExists(file("never")));
    EXPECT_FALSE(oxStream::copyFile(theSource, file("no/such/dir"), false));
    // Copying from a directory fails while reading.
    EXPECT_FALSE(oxStream::copyFile(itsDir.str(), file("fromdir"), false));  // reading fails
}

TEST_F(StreamFiles, TemporaryFiles) {
    // The X run is replaced and the name keeps the template's length: directory, '/', then 9
    // characters. The file is made with mode 0600.
    const std::string thePath = oxStream::makeTempFile(itsDir.str() + "/", "pkgXXXXXX");
    ASSERT_EQ(thePath.size(), itsDir.str().size() + 1 + 9);
    EXPECT_EQ(thePath.substr(0, itsDir.str().size() + 4), itsDir.str() + "/pkg");
    EXPECT_TRUE(oxStream::fileExists(thePath));
    struct stat theStatus {};
    ASSERT_EQ(::stat(thePath.c_str(), &theStatus), 0);
    EXPECT_EQ(theStatus.st_mode & 0777, 0600u);

    // A directory without a trailing '/' works too. An empty template gives a name that starts
    // with "oxtmp", and two calls give different names.
    const std::string theDefault = oxStream::makeTempFile(itsDir.str(), "");
    EXPECT_EQ(oxStream::getFileName(theDefault).substr(0, 5), "oxtmp");
    EXPECT_NE(theDefault, oxStream::makeTempFile(itsDir.str(), ""));

    // A missing directory or a template without Xs yields "".
    EXPECT_EQ(oxStream::makeTempFile(file("missing"), ""), "");
    EXPECT_EQ(oxStream::makeTempFile(itsDir.str(), "noTemplate"), "");
}

// getTempDirectory returns the setting as it stands, even when empty, and "/tmp" only when it is
// unset.
TEST(StreamTempDirectory, FromTheEnvironment) {
    {
        const ScopedTmpDir theSetting("/var/tmp");
        EXPECT_EQ(oxStream::getTempDirectory(), "/var/tmp");
    }
    {
        const ScopedTmpDir theSetting("");
        EXPECT_EQ(oxStream::getTempDirectory(), "");
    }
    const ScopedTmpDir theSetting(nullptr);
    EXPECT_EQ(oxStream::getTempDirectory(), "/tmp");
}

}  // namespace
