// The rule for a file root may trust, on files made in a temporary directory and given to
// uid 65534 (nobody) where a case needs it.

#include "util/oxTrustedFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "oxAccessListBytes.h"
#include "oxTestSupport.h"
#include "util/oxFileDescriptor.h"

namespace {

using Fault = oxTrustedFile::Fault;

// The rule is built for kDaemonUser only, so files or ACL entries given to this uid count as
// another user's.
constexpr uid_t kNobody = 65534;
// A user the rule trusts besides root, as a daemon that runs under its own user does.
constexpr uid_t kDaemonUser = 4321;

// SetUp skips unless the effective uid is 0, because chown to other users needs it. It then opens
// the temporary directory with O_PATH as the base descriptor, and every call below names files
// relative to it.
class TrustedFile : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files to other users";
        itsDirectory = oxFileDescriptor(::open(itsDir.str().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    }

    // Every case uses the same name, "file", which is why the loop removes it after each case.
    std::string file() const { return itsDir.file("file"); }

    oxtest::TempDir itsDir;
    oxFileDescriptor itsDirectory;
    const oxTrustedFile itsRule{kDaemonUser};
};

// Each case builds "file" and then calls both openToRead and read. Both must give the expected
// fault, and only Fault::none may open the descriptor or replace the text. Group write passes only
// when the group is root's: the same 0660 file gives writableByOthers with group kNobody.
TEST_F(TrustedFile, ARegularFileOfATrustedUserWithOneLinkThatNoOneElseMayWrite) {
    const auto makeFile = [this](uid_t inOwner, gid_t inGroup, mode_t inMode) {
        oxtest::writeFile(file(), "content");
        EXPECT_EQ(::chown(file().c_str(), inOwner, inGroup), 0);
        EXPECT_EQ(::chmod(file().c_str(), inMode), 0);
    };
    // The second path serves as a hard link's other name and a symbolic link's target. It is
    // removed after each case as well.
    const std::string theOutside = itsDir.file("outside");
    const struct {
        const char* name;
        std::function<void()> make;
        Fault fault;
    } theCases[] = {
        {"root's", [&] { makeFile(0, 0, 0600); }, Fault::none},
        {"root's, readable by all", [&] { makeFile(0, 0, 0644); }, Fault::none},
        {"the daemon user's", [&] { makeFile(kDaemonUser, kDaemonUser, 0600); }, Fault::none},
        {"another user's", [&] { makeFile(kNobody, kNobody, 0600); }, Fault::foreignOwner},
        {"writable by all", [&] { makeFile(0, 0, 0666); }, Fault::writableByOthers},
        {"writable by root's group", [&] { makeFile(0, 0, 0660); }, Fault::none},
        {"writable by another group", [&] { makeFile(0, kNobody, 0660); }, Fault::writableByOthers},
        {"an ACL lets another user write",
         [&] {
             makeFile(0, 0, 0600);
             ASSERT_TRUE(oxtest::grantUserWrite(file(), 0600, kNobody));
         },
         Fault::writableByOthers},
        {"an ACL lets the daemon user write",
         [&] {
             makeFile(0, 0, 0600);
             ASSERT_TRUE(oxtest::grantUserWrite(file(), 0600, kDaemonUser));
         },
         Fault::none},
        {"an ACL whose mask takes the write",
         [&] {
             makeFile(0, 0, 0600);
             // The named ACL entry grants kNobody read and write (6), but the mask of 4 removes
             // the write, so no other user can write.
             ASSERT_TRUE(oxtest::setAccessAcl(file(), oxtest::aclWith(0600, {{oxtest::kAclUser, 6, kNobody}}, 4)));
         },
         Fault::none},
        {"a second name another user keeps",
         [&] {
             makeFile(0, 0, 0600);
             // The extra hard link raises the link count to two, which the rule refuses even
             // though both names are in one directory.
             ASSERT_EQ(::link(file().c_str(), theOutside.c_str()), 0);
         },
         Fault::linked},
        {"a symbolic link to root's file",
         [&] {
             makeFile(0, 0, 0600);
             // The name is now a symbolic link to a file that on its own would pass. It is still
             // refused, because the name itself is checked.
             std::filesystem::rename(file(), theOutside);
             std::filesystem::create_symlink(theOutside, file());
         },
         Fault::symbolicLink},
        {"a directory", [&] { std::filesystem::create_directory(file()); }, Fault::notRegular},
        // Opened without blocking for a writer that never comes.
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0); }, Fault::notRegular},
        {"missing", [] {}, Fault::unreachable},
    };
    for (const auto& theCase : theCases) {
        SCOPED_TRACE(theCase.name);
        // A failed ASSERT inside make, such as an ACL call, stops the test here rather than
        // checking a half-built case.
        ASSERT_NO_FATAL_FAILURE(theCase.make());
        oxFileDescriptor theFile;
        const oxTrustedFile::Result theResult = itsRule.openToRead(itsDirectory.get(), "file", theFile);
        EXPECT_EQ(theResult.fault, theCase.fault) << theResult.reason();
        EXPECT_EQ(theFile.isOpen(), theCase.fault == Fault::none);
        std::string theText = "untouched";
        EXPECT_EQ(itsRule.read(itsDirectory.get(), "file", 100, theText).fault, theCase.fault);
        EXPECT_EQ(theText, theCase.fault == Fault::none ? "content" : "untouched");
        // remove_all also clears the directory case.
        std::filesystem::remove_all(file());
        std::filesystem::remove_all(theOutside);
    }
}

TEST_F(TrustedFile, ReasonsNameTheFault) {
    oxtest::writeFile(file(), "content");
    std::string theText;
    // "content" is 7 bytes, so a limit of 6 gives tooLarge while 7 is accepted: the limit is the
    // largest size allowed. The refused read leaves theText empty.
    const oxTrustedFile::Result theTooLarge = itsRule.read(itsDirectory.get(), "file", 6, theText);
    EXPECT_EQ(theTooLarge.fault, Fault::tooLarge);
    EXPECT_EQ(theTooLarge.reason(), "is too large");
    EXPECT_TRUE(theText.empty());
    EXPECT_TRUE(itsRule.read(itsDirectory.get(), "file", 7, theText).isTrusted());
    EXPECT_EQ(theText, "content");

    const oxTrustedFile::Result theMissing = itsRule.read(itsDirectory.get(), "missing", 100, theText);
    // A missing name reports isMissing, and its reason carries the system's error text.
    EXPECT_TRUE(theMissing.isMissing());
    EXPECT_EQ(theMissing.reason(), "cannot be opened: No such file or directory");
    // A path through a regular file gives unreachable but does not count as missing.
    const oxTrustedFile::Result theFileDirectory = itsRule.read(itsDirectory.get(), "file/x", 100, theText);
    EXPECT_FALSE(theFileDirectory.isMissing());
    EXPECT_EQ(theFileDirectory.fault, Fault::unreachable);

    const std::pair<Fault, const char*> theReasons[] = {
        {Fault::symbolicLink, "is a symbolic link"},
        {Fault::notRegular, "is not a regular file"},
        {Fault::foreignOwner, "belongs to another user"},
        {Fault::linked, "has more than one link"},
        {Fault::writableByOthers, "can be written by other users"},
    };
    // Each of these faults has a fixed reason text.
    for (const auto& [theFault, theReason] : theReasons)
        EXPECT_EQ((oxTrustedFile::Result{theFault, 0}.reason()), theReason);
}

// The log's way of opening: created with the mode given when missing, appended to when
// trusted, refused (and not written) otherwise.
TEST_F(TrustedFile, AppendingCreatesOrKeepsToTheRule) {
    oxFileDescriptor theFile;
    // When the file is missing, openToAppend creates it with the given mode 0640. The second call
    // on the now-existing file appends rather than truncating, as the combined "one\ntwo\n" shows.
    ASSERT_TRUE(itsRule.openToAppend(itsDirectory.get(), "file", 0640, theFile).isTrusted());
    EXPECT_EQ(::write(theFile.get(), "one\n", 4), 4);
    theFile.reset();
    EXPECT_EQ(oxtest::modeOf(file()), 0640u);
    ASSERT_TRUE(itsRule.openToAppend(itsDirectory.get(), "file", 0640, theFile).isTrusted());
    EXPECT_EQ(::write(theFile.get(), "two\n", 4), 4);
    theFile.reset();
    EXPECT_EQ(oxtest::readFile(file()), "one\ntwo\n");

    const std::string theSecret = itsDir.file("secret");
    oxtest::writeFile(theSecret, "secret\n");
    std::filesystem::remove(file());
    std::filesystem::create_symlink(theSecret, file());
    // Both a symbolic link and a second hard link to "secret" are refused. The descriptor stays
    // closed and the target's content is unchanged.
    EXPECT_EQ(itsRule.openToAppend(itsDirectory.get(), "file", 0640, theFile).fault, Fault::symbolicLink);
    std::filesystem::remove(file());
    ASSERT_EQ(::link(theSecret.c_str(), file().c_str()), 0);
    EXPECT_EQ(itsRule.openToAppend(itsDirectory.get(), "file", 0640, theFile).fault, Fault::linked);
    EXPECT_FALSE(theFile.isOpen());
    EXPECT_EQ(oxtest::readFile(theSecret), "secret\n");
}

}  // namespace
