// The check that no other user can change a directory or one above it, on directories
// made in a temporary directory and given to uid 65534 (nobody) where a case needs it.

#include "util/oxDirectoryChain.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "oxAccessListBytes.h"
#include "oxTestSupport.h"

namespace {

using Fault = oxDirectoryChain::Fault;

// An owner and group the chain does not trust.
constexpr uid_t kNobody = 65534;
constexpr uid_t kRoot = 0;
// A user the checker trusts besides root, as a daemon that runs under its own user does.
constexpr uid_t kDaemonUser = 4321;

// Each case builds itsDir/above/entry, runs check on the entry path and compares the fault found
// and the directory it names.
class DirectoryChain : public ::testing::Test {
protected:
    void SetUp() override {
        // Giving directories to other users with chown needs root, so without it every test here
        // skips.
        if (::geteuid() != 0) GTEST_SKIP() << "needs root to give directories to other users";
    }

    // itsDir/above/entry with the owners, groups and modes given.
    void make(uid_t inAboveOwner, gid_t inAboveGroup, mode_t inAboveMode, uid_t inEntryOwner, mode_t inEntryMode) {
        // Entry's group is always root's, so only the directory above tests the group rules.
        std::filesystem::create_directories(entry());
        ASSERT_EQ(::chown(above().c_str(), inAboveOwner, inAboveGroup), 0);
        ASSERT_EQ(::chmod(above().c_str(), inAboveMode), 0);
        ASSERT_EQ(::chown(entry().c_str(), inEntryOwner, 0), 0);
        ASSERT_EQ(::chmod(entry().c_str(), inEntryMode), 0);
    }
    std::string above() const { return itsDir.file("above"); }
    std::string entry() const { return itsDir.file("above") + "/entry"; }

    oxtest::TempDir itsDir;
    // Trusts kDaemonUser as an owner besides root.
    const oxDirectoryChain itsChain{kDaemonUser};
};

// A directory fails when its owner is neither root nor the daemon user, or when anyone besides
// that owner and root's group may write it. A sticky directory writable by all passes when the
// entry below belongs to a trusted user, since others cannot move that entry; with another user's
// entry the fault is charged to the sticky directory itself. Read and search bits for others never
// count.
TEST_F(DirectoryChain, EveryDirectoryOnTheWayBelongsToATrustedUserAndOnlyItWrites) {
    // The way to itsDir itself passes /tmp: sticky, and writable by all, with root's entry.
    const struct {
        const char* name;
        uid_t aboveOwner;
        gid_t aboveGroup;
        mode_t aboveMode;
        uid_t entryOwner;
        mode_t entryMode;
        Fault fault;
        bool atEntry;  // the entry fails, not the directory above it
    } theCases[] = {
        {"root's, private", kRoot, 0, 0755, kRoot, 0700, Fault::none, false},
        {"the daemon user's", kDaemonUser, kDaemonUser, 0755, kDaemonUser, 0700, Fault::none, false},
        {"another user's above", kNobody, 0, 0755, kRoot, 0700, Fault::foreignOwner, false},
        {"another user's at the end", kRoot, 0, 0755, kNobody, 0700, Fault::foreignOwner, true},
        {"writable by all", kRoot, 0, 0777, kRoot, 0700, Fault::writableByOthers, false},
        {"writable by another group", kRoot, kNobody, 0775, kRoot, 0700, Fault::writableByOthers, false},
        {"writable by root's group", kRoot, 0, 0775, kRoot, 0700, Fault::none, false},
        {"sticky with root's entry", kRoot, 0, 01777, kRoot, 0700, Fault::none, false},
        {"sticky with the daemon user's entry", kRoot, 0, 01777, kDaemonUser, 0700, Fault::none, false},
        {"sticky with another user's entry", kRoot, 0, 01777, kNobody, 0700, Fault::writableByOthers, false},
        {"sticky but another user's", kNobody, 0, 01777, kRoot, 0700, Fault::foreignOwner, false},
        {"sticky at the end", kRoot, 0, 0755, kRoot, 01777, Fault::writableByOthers, true},
        {"sticky group-writable with root's entry", kRoot, kNobody, 01775, kRoot, 0700, Fault::none, false},
        {"only readable by others", kRoot, 0, 0555, kRoot, 0755, Fault::none, false},
    };
    for (const auto& theCase : theCases) {
        SCOPED_TRACE(theCase.name);
        // Ends the test if make's own ASSERTs fail instead of checking a half-built tree.
        ASSERT_NO_FATAL_FAILURE(
            make(theCase.aboveOwner, theCase.aboveGroup, theCase.aboveMode, theCase.entryOwner, theCase.entryMode));
        oxFileDescriptor theOpened;
        // Passing &theOpened asks check to leave the last directory open when it passes.
        const oxDirectoryChain::Result theResult = itsChain.check(entry(), &theOpened);
        EXPECT_EQ(theResult.fault, theCase.fault) << theResult.directory << " " << theResult.reason();
        if (theCase.fault == Fault::none) {
            EXPECT_TRUE(theResult.isSafe());
            EXPECT_EQ(theResult.directory, "");
            struct stat theOpenedStat {};
            struct stat theEntryStat {};
            ASSERT_EQ(::fstat(theOpened.get(), &theOpenedStat), 0);
            ASSERT_EQ(::stat(entry().c_str(), &theEntryStat), 0);
            // The same inode shows the descriptor is the entry itself, not merely that the check
            // passed.
            EXPECT_EQ(theOpenedStat.st_ino, theEntryStat.st_ino);
        } else {
            EXPECT_EQ(theResult.directory, theCase.atEntry ? entry() : above());
            // On a fault nothing is left open.
            EXPECT_FALSE(theOpened.isOpen());
        }
        // Removing above each round makes the next case rebuild the tree from nothing.
        std::filesystem::remove_all(above());
    }
}

// What an access ACL grants counts as the mode bits do: "setfacl -m u:nobody:rwx" on
// root's directory shows as group write of root's group (drwxrwxr-x root root).
TEST_F(DirectoryChain, AnAccessListThatLetsAnotherUserWriteCounts) {
    using oxtest::AclEntry;
    using oxtest::kAclGroup;
    using oxtest::kAclUser;
    // mode is the base the ACL is written over, and the mask limits named entries: a named user
    // with rwx under a mask of r-x cannot write.
    const struct {
        const char* name;
        std::vector<AclEntry> named;
        uint16_t mask;
        mode_t mode;  // the directory's before its ACL
        bool atEntry;
        Fault fault;
    } theCases[] = {
        {"another user may write above", {{kAclUser, 7, kNobody}}, 7, 0755, false, Fault::writableByOthers},
        {"another user may write at the end", {{kAclUser, 7, kNobody}}, 7, 0700, true, Fault::writableByOthers},
        {"another group may write above", {{kAclGroup, 7, kNobody}}, 7, 0755, false, Fault::writableByOthers},
        {"the daemon user may write above", {{kAclUser, 7, kDaemonUser}}, 7, 0755, false, Fault::none},
        {"root's group may write above", {{kAclGroup, 7, 0}}, 7, 0755, false, Fault::none},
        {"another user may read above", {{kAclUser, 5, kNobody}}, 5, 0755, false, Fault::none},
        {"the mask takes another user's write", {{kAclUser, 7, kNobody}}, 5, 0755, false, Fault::none},
        // Others may add entries to a sticky directory, but not move root's.
        {"another user may write a sticky directory above", {{kAclUser, 7, kNobody}}, 7, 01755, false, Fault::none},
    };
    for (const auto& theCase : theCases) {
        SCOPED_TRACE(theCase.name);
        // The case's mode goes on whichever directory gets the ACL and the other keeps a mode that
        // passes alone, so only the ACL decides the result.
        ASSERT_NO_FATAL_FAILURE(
            make(kRoot, 0, theCase.atEntry ? 0755 : theCase.mode, kRoot, theCase.atEntry ? theCase.mode : 0700));
        const std::string theTarget = theCase.atEntry ? entry() : above();
        ASSERT_TRUE(oxtest::setAccessAcl(theTarget, oxtest::aclWith(theCase.mode, theCase.named, theCase.mask)));
        oxFileDescriptor theOpened;
        const oxDirectoryChain::Result theResult = itsChain.check(entry(), &theOpened);
        EXPECT_EQ(theResult.fault, theCase.fault) << theResult.directory << " " << theResult.reason();
        // A fault names the directory that carries the ACL.
        EXPECT_EQ(theResult.directory, theCase.fault == Fault::none ? "" : theTarget);
        EXPECT_EQ(theOpened.isOpen(), theCase.fault == Fault::none);
        std::filesystem::remove_all(above());
    }
}

// A symbolic link is refused whether on the way or last, and the fault names the link path, not
// where it points; a missing part puts the system's error text into the reason.
TEST_F(DirectoryChain, WayThatCannotBeWalkedNamesWhereItEnds) {
    std::filesystem::create_directories(entry());
    oxtest::writeFile(itsDir.file("file"), "");
    std::filesystem::create_directory_symlink(entry(), itsDir.file("link"));
    const struct {
        const char* name;
        std::string path;
        Fault fault;
        std::string directory;
        std::string reason;
    } theCases[] = {
        {"a link on the way", itsDir.file("link") + "/x", Fault::symbolicLink, itsDir.file("link"),
         "is a symbolic link"},
        {"a link at the end", itsDir.file("link"), Fault::symbolicLink, itsDir.file("link"), "is a symbolic link"},
        {"a file", itsDir.file("file") + "/x", Fault::notDirectory, itsDir.file("file"), "is not a directory"},
        {"missing", itsDir.file("missing") + "/x", Fault::unreachable, itsDir.file("missing"),
         "cannot be opened: No such file or directory"},
        {"relative", "above/entry", Fault::notAbsolute, "above/entry", "is not an absolute path"},
        {"empty", "", Fault::notAbsolute, "", "is not an absolute path"},
    };
    for (const auto& theCase : theCases) {
        SCOPED_TRACE(theCase.name);
        // No out pointer here, so only the result is compared.
        const oxDirectoryChain::Result theResult = itsChain.check(theCase.path);
        EXPECT_EQ(theResult.fault, theCase.fault);
        EXPECT_EQ(theResult.directory, theCase.directory);
        EXPECT_EQ(theResult.reason(), theCase.reason);
    }
    // Doubled and trailing separators, and "/" itself.
    EXPECT_TRUE(itsChain.check(itsDir.str() + "//above///entry/").isSafe());
    EXPECT_TRUE(itsChain.check("/").isSafe());
}

// checkHeld walks the path again and compares where it leads with the directory held open.
TEST_F(DirectoryChain, HeldDirectoryMustStillBeWhereThePathLeads) {
    std::filesystem::create_directories(entry());
    oxFileDescriptor theHeld;
    ASSERT_TRUE(itsChain.check(entry(), &theHeld).isSafe());
    EXPECT_TRUE(itsChain.checkHeld(entry(), theHeld.get()).isSafe());

    // Moving the held directory aside and making a new one at its path keeps every owner and mode
    // acceptable, so only the comparison can fail.
    std::filesystem::rename(entry(), itsDir.file("moved"));
    std::filesystem::create_directories(entry());
    const oxDirectoryChain::Result theResult = itsChain.checkHeld(entry(), theHeld.get());
    EXPECT_EQ(theResult.fault, Fault::elsewhere);
    EXPECT_EQ(theResult.directory, entry());
    EXPECT_EQ(theResult.reason(), "no longer leads to the directory opened");
    // A fault on the way is named before the comparison.
    ASSERT_EQ(::chown(above().c_str(), kNobody, kNobody), 0);
    EXPECT_EQ(itsChain.checkHeld(entry(), theHeld.get()).fault, Fault::foreignOwner);
}

}  // namespace
