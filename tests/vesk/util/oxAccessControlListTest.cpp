// Access ACLs: the binary form of "system.posix_acl_access" (bytes written in the tests
// from the kernel's definition of the form, oxAccessListBytes.h), who an ACL lets write,
// and the lists of real files read through every kind of descriptor.

#include "util/oxAccessControlList.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "oxAccessListBytes.h"
#include "oxTestSupport.h"
#include "util/oxFileDescriptor.h"

namespace {

using oxtest::AclEntry;
using oxtest::kAclGroup;
using oxtest::kAclMask;
using oxtest::kAclNoId;
using oxtest::kAclOther;
using oxtest::kAclOwner;
using oxtest::kAclOwningGroup;
using oxtest::kAclUser;
using Source = oxAccessControlList::Source;

constexpr uid_t kNobody = 65534;
constexpr uid_t kDaemonUser = 4321;

TEST(AccessControlList, BinaryFormsAreReadOrRefused) {
    const std::vector<AclEntry> theNamed = oxtest::aclWith(0750, {{kAclUser, 6, kNobody}, {kAclGroup, 4, 100}}, 6);
    // Written by hand: version 2, then user:: rwx, user:65534 rw-, group:: r-x,
    // group:100 r--, mask rw-, other ---.
    const std::string theHandWritten(
        "\x02\x00\x00\x00"
        "\x01\x00\x07\x00\xff\xff\xff\xff"
        "\x02\x00\x06\x00\xfe\xff\x00\x00"
        "\x04\x00\x05\x00\xff\xff\xff\xff"
        "\x08\x00\x04\x00\x64\x00\x00\x00"
        "\x10\x00\x06\x00\xff\xff\xff\xff"
        "\x20\x00\x00\x00\xff\xff\xff\xff",
        52);
    ASSERT_EQ(oxtest::aclBytes(theNamed), theHandWritten);
    const std::optional<oxAccessControlList> theList = oxAccessControlList::parse(theHandWritten);
    ASSERT_TRUE(theList);
    ASSERT_EQ(theList->entries().size(), 6u);
    EXPECT_EQ(theList->entries()[1].tag, oxAccessControlList::kUser);
    EXPECT_EQ(theList->entries()[1].permissions, 6u);
    EXPECT_EQ(theList->entries()[1].id, kNobody);
    EXPECT_EQ(theList->entries()[3].id, 100u);

    const std::vector<AclEntry> theMinimal = {
        {kAclOwner, 7, kAclNoId}, {kAclOwningGroup, 5, kAclNoId}, {kAclOther, 5, kAclNoId}};
    const struct {
        const char* name;
        std::string bytes;
        bool understood;
    } theCases[] = {
        {"named entries", theHandWritten, true},
        {"owner, group and others alone", oxtest::aclBytes(theMinimal), true},
        {"no entries", oxtest::aclBytes({}), true},
        {"version 1", oxtest::aclBytes(theNamed, 1), false},
        {"version 3", oxtest::aclBytes(theNamed, 3), false},
        {"half an entry", theHandWritten.substr(0, 48), false},
        {"a header cut short", theHandWritten.substr(0, 3), false},
        {"empty", std::string(), false},
        {"an unknown tag", oxtest::aclBytes({{kAclOwner, 7, kAclNoId}, {0x40, 7, kAclNoId}}), false},
        {"named entries without a mask",
         oxtest::aclBytes({{kAclOwner, 7, kAclNoId},
                           {kAclUser, 7, kNobody},
                           {kAclOwningGroup, 5, kAclNoId},
                           {kAclOther, 5, kAclNoId}}),
         false},
    };
    for (const auto& theCase : theCases) {
        SCOPED_TRACE(theCase.name);
        EXPECT_EQ(oxAccessControlList::parse(theCase.bytes).has_value(), theCase.understood);
    }
}

TEST(AccessControlList, WritersBeyondRootAndTheTrustedUserAreFound) {
    const struct {
        const char* name;
        std::vector<AclEntry> named;
        uint16_t mask;
        gid_t owningGroup;
        unsigned mode;
        bool othersWrite;
    } theCases[] = {
        {"another user may write", {{kAclUser, 7, kNobody}}, 7, 0, 0755, true},
        {"another user may only read", {{kAclUser, 5, kNobody}}, 7, 0, 0755, false},
        {"the mask takes another user's write", {{kAclUser, 7, kNobody}}, 5, 0, 0755, false},
        {"root may write", {{kAclUser, 7, 0}}, 7, 0, 0755, false},
        {"the trusted user may write", {{kAclUser, 7, kDaemonUser}}, 7, 0, 0755, false},
        {"another group may write", {{kAclGroup, 6, kNobody}}, 7, 0, 0755, true},
        {"root's group may write", {{kAclGroup, 7, 0}}, 7, 0, 0755, false},
        {"the trusted user's group is another group", {{kAclGroup, 7, kDaemonUser}}, 7, 0, 0755, true},
        {"the owning group may write, root's", {{kAclUser, 4, kNobody}}, 7, 0, 0775, false},
        {"the owning group may write, another", {{kAclUser, 4, kNobody}}, 7, kNobody, 0775, true},
        {"the mask takes the owning group's write", {{kAclUser, 4, kNobody}}, 5, kNobody, 0775, false},
        {"others may write", {{kAclUser, 4, kNobody}}, 5, 0, 0757, true},
    };
    for (const auto& theCase : theCases) {
        SCOPED_TRACE(theCase.name);
        const std::optional<oxAccessControlList> theList =
            oxAccessControlList::parse(oxtest::aclBytes(oxtest::aclWith(theCase.mode, theCase.named, theCase.mask)));
        ASSERT_TRUE(theList);
        EXPECT_EQ(theList->letsOthersWrite(theCase.owningGroup, kDaemonUser), theCase.othersWrite);
    }
}

// What reading a list gave decides with the mode: a list that could not be read, or whose
// bytes are not understood, lets anyone write (the kernel never hands out a malformed list,
// so the bytes here are what a damaged or unknown form would give).
TEST(AccessControlList, AListThatCannotBeReadOrIsNotUnderstoodLetsOthersWrite) {
    const std::string theGrantsNobody = oxtest::aclBytes(oxtest::aclWith(0755, {{kAclUser, 7, kNobody}}, 7));
    const std::string theGrantsNoOne =
        oxtest::aclBytes({{kAclOwner, 7, kAclNoId}, {kAclOwningGroup, 7, kAclNoId}, {kAclOther, 5, kAclNoId}});
    const struct {
        const char* name;
        unsigned mode;
        gid_t group;
        int error;
        std::string bytes;
        bool othersWrite;
    } theCases[] = {
        {"no list, root's group", 0775, 0, ENODATA, "", false},
        {"no list, another group", 0775, kNobody, ENODATA, "", true},
        {"no lists on its file system", 0775, 0, ENOTSUP, "", false},
        {"a list granting no one", 0775, 0, 0, theGrantsNoOne, false},
        {"a list granting another user", 0775, 0, 0, theGrantsNobody, true},
        {"a read that failed", 0775, 0, EIO, "", true},
        {"a list too large to read", 0775, 0, ERANGE, "", true},
        {"a list of another version", 0775, 0, 0, oxtest::aclBytes(oxtest::aclWith(0755, {}, 7), 3), true},
        {"a list with an unknown tag", 0775, 0, 0, oxtest::aclBytes({{kAclOwner, 7, kAclNoId}, {0x40, 7, kAclNoId}}),
         true},
        {"a list cut short", 0775, 0, 0, theGrantsNoOne.substr(0, 10), true},
        // The group class may not write: the mask takes everyone's write but others'.
        {"a read that failed, no group write", 0755, 0, EIO, "", false},
        {"others may write", 0757, 0, 0, theGrantsNoOne, true},
    };
    for (const auto& theCase : theCases) {
        SCOPED_TRACE(theCase.name);
        struct stat theStat {};
        theStat.st_mode = S_IFDIR | theCase.mode;
        theStat.st_gid = theCase.group;
        oxAccessControlList theList;
        const Source theSource = oxAccessControlList::fromAttribute(theCase.error, theCase.bytes, theList);
        EXPECT_EQ(oxAccessControlList::othersMayWrite(theStat, theSource, theList, kDaemonUser), theCase.othersWrite);
    }
}

// The lists of real files and directories, through a descriptor for reading, one opened
// O_PATH (which the attribute calls refuse) and one for writing.
TEST(AccessControlList, ListsAreReadThroughAnyDescriptor) {
    oxtest::TempDir theDir;
    const std::string theDirectory = theDir.file("dir");
    const std::string theFile = theDir.file("file");
    std::filesystem::create_directory(theDirectory);
    oxtest::writeFile(theFile, "x");
    ::chmod(theDirectory.c_str(), 0755);
    ::chmod(theFile.c_str(), 0644);
    const auto sourceOf = [](const std::string& inPath, int inFlags, oxAccessControlList& outList) {
        const oxFileDescriptor theOpened(::open(inPath.c_str(), inFlags | O_CLOEXEC));
        EXPECT_TRUE(theOpened.isOpen()) << inPath;
        return oxAccessControlList::read(theOpened.get(), outList);
    };
    for (const std::string& thePath : {theDirectory, theFile}) {
        SCOPED_TRACE(thePath);
        oxAccessControlList theList;
        EXPECT_EQ(sourceOf(thePath, O_PATH, theList), Source::none);
        ASSERT_TRUE(oxtest::grantUserWrite(thePath, 0755, kNobody));
        const int theOtherFlags = thePath == theFile ? O_WRONLY : O_RDONLY | O_DIRECTORY;
        for (const int theFlags : {O_PATH, theOtherFlags}) {
            SCOPED_TRACE(theFlags);
            theList = oxAccessControlList();
            EXPECT_EQ(sourceOf(thePath, theFlags, theList), Source::read);
            EXPECT_EQ(theList.entries().size(), 5u);
            EXPECT_TRUE(theList.letsOthersWrite(0, kDaemonUser));
        }
    }
}

// The one judgement: the mode alone while its group class may not write (the ACL is then
// not even read), the ACL where it may.
TEST(AccessControlList, OthersMayWriteByModeAndList) {
    oxtest::TempDir theDir;
    const std::string thePath = theDir.file("dir");
    std::filesystem::create_directory(thePath);
    const auto othersMayWrite = [&thePath](uid_t inTrustedUser) {
        const oxFileDescriptor theOpened(::open(thePath.c_str(), O_PATH | O_CLOEXEC));
        struct stat theStat {};
        EXPECT_EQ(::fstat(theOpened.get(), &theStat), 0);
        return oxAccessControlList::othersMayWrite(theOpened.get(), theStat, inTrustedUser);
    };
    ::chmod(thePath.c_str(), 0755);
    EXPECT_FALSE(othersMayWrite(kDaemonUser));
    ::chmod(thePath.c_str(), 0757);
    EXPECT_TRUE(othersMayWrite(kDaemonUser));
    // Without an ACL the group's write counts unless the group is root's.
    ::chmod(thePath.c_str(), 0775);
    ASSERT_EQ(::chown(thePath.c_str(), ::geteuid(), 0), ::geteuid() == 0 ? 0 : -1);
    if (::geteuid() == 0) {
        EXPECT_FALSE(othersMayWrite(kDaemonUser));
        ASSERT_EQ(::chown(thePath.c_str(), 0, kNobody), 0);
        EXPECT_TRUE(othersMayWrite(kDaemonUser));
        ASSERT_EQ(::chown(thePath.c_str(), 0, 0), 0);
    }
    // A named user: the mode shows the mask as group bits.
    ASSERT_TRUE(oxtest::grantUserWrite(thePath, 0755, kNobody));
    EXPECT_EQ(oxtest::modeOf(thePath), 0775u);
    EXPECT_TRUE(othersMayWrite(kDaemonUser));
    EXPECT_FALSE(othersMayWrite(kNobody));
    // chmod g-w narrows the mask: the named user's write is gone with it.
    ::chmod(thePath.c_str(), 0755);
    EXPECT_FALSE(othersMayWrite(kDaemonUser));
}

}  // namespace
