#include "util/oxPreferences.h"

#include "debug/oxInfoLog.h"
#include "threads/oxStMutex.h"
#include "util/oxClock.h"
#include "util/oxStream.h"

#include "oxAccessListBytes.h"
#include "oxImmutableDirectory.h"
#include "oxLogCapture.h"
#include "oxTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// The wall clock ten seconds on: no file changed in this test is young enough to change
// unseen, so a look at an unchanged file reads nothing.
std::time_t tenSecondsOn() { return ::time(nullptr) + 10; }

class Preferences : public ::testing::Test {
protected:
    Preferences() { oxClock::setWallSource(&tenSecondsOn); }
    ~Preferences() override { oxClock::setWallSource(nullptr); }

    // Moves the file's modification time, as another process's edit would.
    void setFileTime(const oxDate& inDate) { ASSERT_TRUE(oxStream::setFileTime(itsPath, inDate, oxTime(10, 0, 0))); }

    // Rewrites the file behind the object's back, with a new modification time.
    void editFile(const std::string& inText, const oxDate& inDate) {
        oxtest::writeFile(itsPath, inText);
        setFileTime(inDate);
    }

    oxtest::TempDir itsDir;
    const std::string itsPath = itsDir.file("preferences.cfg");
    oxPreferences itsPreferences{false, true};
};

TEST_F(Preferences, WithoutPathEverythingFailsQuietly) {
    EXPECT_FALSE(itsPreferences.read());
    EXPECT_FALSE(itsPreferences.setValue("Key", std::string("1")));
    EXPECT_EQ(itsPreferences.write(true), oxPreferences::Written::failed);
    EXPECT_EQ(itsPreferences.getPath(), "");
}

// An edit within the second of the last read, its modification time set back to the old
// one to the nanosecond: the file is read again when anything of its stamp differs
// (change time, size, inode), and not while it stays as it was read.
TEST_F(Preferences, RereadsWhenTheFileChangesInAnyWay) {
    oxtest::writeFile(itsPath, "<A value=\"1\" />\n");
    itsPreferences.setPath(itsPath);
    ASSERT_TRUE(itsPreferences.read());
    EXPECT_EQ(itsPreferences.itsReadCount, 1u);
    ASSERT_TRUE(itsPreferences.read());
    EXPECT_EQ(itsPreferences.itsReadCount, 1u);

    enum class How { inPlace, renamedOver, longer };
    const struct {
        How how;
        const char* text;
    } theEdits[] = {
        {How::inPlace, "<A value=\"2\" />\n"},
        {How::renamedOver, "<A value=\"3\" />\n"},
        {How::longer, "<A value=\"4\" />\n<B value=\"b\" />\n"},
    };
    uint32_t theReads = 1;
    for (const auto& theEdit : theEdits) {
        SCOPED_TRACE(theEdit.text);
        struct stat theBefore {};
        ASSERT_EQ(::stat(itsPath.c_str(), &theBefore), 0);
        if (theEdit.how == How::renamedOver) {
            oxtest::writeFile(itsPath + ".new", theEdit.text);
            ASSERT_EQ(::rename((itsPath + ".new").c_str(), itsPath.c_str()), 0);
        } else {
            oxtest::writeFile(itsPath, theEdit.text);
        }
        const timespec theTimes[2] = {theBefore.st_atim, theBefore.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, itsPath.c_str(), theTimes, 0), 0);
        oxProperties theCopy;
        ASSERT_TRUE(itsPreferences.getProperties(theCopy));
        EXPECT_EQ(itsPreferences.itsReadCount, ++theReads);
        EXPECT_EQ(theCopy.getValue("A"), std::string(theEdit.text).substr(10, 1));
    }
}

// A look within a second of the file's last change does not vouch for the file: a save of
// the same size in that second could leave every part of its stamp as it was. The file
// is read again until a look falls later.
TEST_F(Preferences, ALookSoonAfterAChangeIsNotTrusted) {
    oxtest::writeFile(itsPath, "<A value=\"1\" />\n");
    itsPreferences.setPath(itsPath);
    oxClock::setWallSource(nullptr);
    ASSERT_TRUE(itsPreferences.read());
    ASSERT_TRUE(itsPreferences.read());
    EXPECT_EQ(itsPreferences.itsReadCount, 2u);
    oxClock::setWallSource(&tenSecondsOn);
    ASSERT_TRUE(itsPreferences.read());
    EXPECT_EQ(itsPreferences.itsReadCount, 3u);
    ASSERT_TRUE(itsPreferences.read());
    EXPECT_EQ(itsPreferences.itsReadCount, 3u);
}

TEST_F(Preferences, ReadOnceNeverRereads) {
    oxPreferences theOnce(true, false);
    editFile("<A value=\"1\" />\n", oxDate(1, 3, 2024));
    theOnce.setPath(itsPath);
    ASSERT_TRUE(theOnce.read());
    editFile("<A value=\"2\" />\n", oxDate(2, 3, 2024));
    ASSERT_TRUE(theOnce.read());
    EXPECT_EQ(theOnce.itsStore.getValue("A"), "1");
    EXPECT_EQ(theOnce.itsReadCount, 1u);
}

TEST_F(Preferences, SetValueWritesTheWholeStoreInInsertionOrder) {
    editFile("<Zeta value=\"z\" />\n<!-- kept out -->\n<Alpha value=\"a&amp;b\" />\n", oxDate(1, 3, 2024));
    itsPreferences.setPath(itsPath);
    ASSERT_TRUE(itsPreferences.setValue("Middle", std::string("m")));
    ASSERT_TRUE(itsPreferences.setValue("alpha", true));
    EXPECT_EQ(oxtest::readFile(itsPath), "<Zeta value=\"z\" />\n<Alpha value=\"1\" />\n<Middle value=\"m\" />\n");

    // The next access reads back what was written (another process may have replaced it
    // since), and the one after it reads nothing.
    const uint32_t theReads = itsPreferences.itsReadCount;
    ASSERT_TRUE(itsPreferences.read());
    ASSERT_TRUE(itsPreferences.read());
    EXPECT_EQ(itsPreferences.itsReadCount, theReads + 1);

    // The same value again still writes with auto-write.
    setFileTime(oxDate(1, 1, 2000));
    ASSERT_TRUE(itsPreferences.setValue("Middle", "m"));
    EXPECT_NE(oxStream::getFileTime(itsPath).date.itsYear, 2000);
    EXPECT_EQ(oxtest::readFile(itsPath), "<Zeta value=\"z\" />\n<Alpha value=\"1\" />\n<Middle value=\"m\" />\n");
}

TEST_F(Preferences, MissingFileStartsEmpty) {
    itsPreferences.setPath(itsPath);
    EXPECT_FALSE(itsPreferences.exists());
    EXPECT_FALSE(itsPreferences.read());
    ASSERT_TRUE(itsPreferences.setValue("GUID", std::string("{1}")));
    EXPECT_TRUE(itsPreferences.exists());
    EXPECT_EQ(oxtest::readFile(itsPath), "<GUID value=\"{1}\" />\n");
}

TEST_F(Preferences, RemovingTheLastKeyDeletesTheFile) {
    itsPreferences.setPath(itsPath);
    ASSERT_TRUE(itsPreferences.setValue("Only", std::string("1")));
    itsPreferences.removeValue("ONLY");
    EXPECT_FALSE(std::filesystem::exists(itsPath));
    {
        oxStMutex theLock(itsPreferences.itsMutex);
        EXPECT_EQ(itsPreferences.write(), oxPreferences::Written::failed);
    }
    // Removed by the object itself, the file may be started afresh.
    ASSERT_TRUE(itsPreferences.setValue("Next", std::string("2")));
    EXPECT_EQ(oxtest::readFile(itsPath), "<Next value=\"2\" />\n");
}

// A write whose new file took the file's name and whose directory's flush then failed
// (the flush seam of the save's steps): the file holds the change where no file before
// could be put back in its place, and the write says so, unsettled with a level-0 line,
// never failed, while the store holds what the file holds. Where the file before is put
// back, the write failed and the file holds what it held.
TEST_F(Preferences, AWriteInPlaceWhoseDirectoryIsNotFlushedIsUnsettled) {
    itsPreferences.setPath(itsPath);
    itsPreferences.setFlushCall([](int inDescriptor, oxReplacementFile::Flush inWhat) {
        if (inWhat == oxReplacementFile::Flush::content) return ::fsync(inDescriptor);
        errno = EIO;
        return -1;
    });
    const auto writeKey = [&](const std::string& inValue) {
        oxStMutex theLock(itsPreferences.itsMutex);
        itsPreferences.readStore();
        itsPreferences.itsStore.setProperty("Key", inValue);
        return itsPreferences.write();
    };
    oxtest::LogCapture theLog;
    EXPECT_EQ(writeKey("first"), oxPreferences::Written::unsettled);
    EXPECT_EQ(oxtest::readFile(itsPath), "<Key value=\"first\" />\n");
    EXPECT_EQ(itsPreferences.readText("Key", ""), "first");
    EXPECT_TRUE(theLog.has(
        0, "The preference file \"" + itsPath +
               "\" is written, but its directory could not be flushed to disk: " + std::strerror(EIO) + "."));

    EXPECT_EQ(writeKey("second"), oxPreferences::Written::failed);
    EXPECT_EQ(oxtest::readFile(itsPath), "<Key value=\"first\" />\n");
    EXPECT_EQ(oxtest::namesIn(itsDir.str()), std::set<std::string>{"preferences.cfg"});
}

// A removal of the file (its last key gone) that fails (its directory made immutable, which
// root may not change either) is named in a level-0 line, and the file, which holds its
// settings still, is read back. A file system without the flag, or a process without the
// right to set it, skips the test.
TEST_F(Preferences, ARemovalThatFailsIsNamedAndTheFileReadBack) {
    itsPreferences.setPath(itsPath);
    ASSERT_TRUE(itsPreferences.setValue("Only", std::string("1")));
    oxtest::ImmutableDirectory theDirectory(itsDir.str());
    if (!theDirectory.isSet()) GTEST_SKIP() << "no immutable flag here";
    oxtest::LogCapture theLog;
    itsPreferences.removeValue("Only");
    theDirectory.restore();
    EXPECT_TRUE(
        theLog.has(0, "The preference file \"" + itsPath + "\" cannot be removed: " + std::strerror(EPERM) + "."));
    EXPECT_EQ(itsPreferences.readText("Only", ""), std::optional<std::string>("1"));
    EXPECT_EQ(oxtest::readFile(itsPath), "<Only value=\"1\" />\n");
}

// A file that was read and is gone now, emptied or read half-way (a fault, or an editor's
// save under way) is no empty store and no short one: the settings read last stand, no
// read reports the file as it is now, and nothing writes it anew until it reads to its
// end again.
TEST_F(Preferences, TheSettingsReadLastStandWhileTheFileCannotBeRead) {
    const std::string theGood = "<A value=\"1\" />\n<fingerPrint value=\"3F:2A\" />\n";
    enum class Fault { gone, emptied, halfWay };
    const struct {
        Fault fault;
        const char* refusal;
    } theCases[] = {
        {Fault::gone, "it was read before and is gone now."},
        {Fault::emptied, "it was read before and is empty now."},
        {Fault::halfWay, "it could not be read past line 2."},
    };
    for (const auto& theCase : theCases) {
        SCOPED_TRACE(theCase.refusal);
        editFile(theGood, oxDate(1, 3, 2024));
        oxPreferences thePreferences(false, true);
        thePreferences.setPath(itsPath);
        ASSERT_TRUE(thePreferences.read());

        if (theCase.fault == Fault::gone) {
            std::filesystem::remove(itsPath);
        } else {
            oxtest::writeFile(itsPath, theCase.fault == Fault::emptied ? "" : "<A value=\"1\" />\n<fingerPr");
        }
        const auto theContent = [&] { return std::filesystem::exists(itsPath) ? oxtest::readFile(itsPath) : "(none)"; };
        const std::string theLeft = theContent();
        const oxtest::LogCapture theLog;
        for (int theTime = 0; theTime < 2; ++theTime) {
            oxProperties theCopy;
            ASSERT_TRUE(thePreferences.getProperties(theCopy));
            EXPECT_EQ(theCopy.getValue("fingerPrint"), "3F:2A");
            oxStMutex theLock(thePreferences.itsMutex);
            EXPECT_TRUE(thePreferences.readPreferences());
            EXPECT_TRUE(thePreferences.readStore());
            EXPECT_FALSE(thePreferences.isUpToDate());
            EXPECT_EQ(thePreferences.itsStore.getValue("A"), "1");
        }
        EXPECT_EQ(thePreferences.readText("A", "default"), std::nullopt);
        EXPECT_FALSE(thePreferences.setValue("B", std::string("2")));
        EXPECT_FALSE(thePreferences.setValue("C", std::string("3")));
        EXPECT_EQ(theContent(), theLeft);
        EXPECT_EQ(theLog.linesAt(0),
                  std::vector<std::string>{"Not writing the preference file \"" + itsPath + "\": " + theCase.refusal});

        // The save completed: read as it is, and written again.
        editFile("<A value=\"3\" />\n", oxDate(2, 3, 2024));
        EXPECT_EQ(thePreferences.readText("A", "default"), std::optional<std::string>("3"));
        ASSERT_TRUE(thePreferences.setValue("B", std::string("2")));
        EXPECT_EQ(oxtest::readFile(itsPath), "<A value=\"3\" />\n<B value=\"2\" />\n");
    }
}

// A file kept read only (its directory is not safe to write in) is read as ever, never
// made, written or removed.
TEST_F(Preferences, AReadOnlyFileIsNeverWritten) {
    itsPreferences.setPath(itsPath);
    itsPreferences.setReadOnly();
    const oxtest::LogCapture theLog;
    EXPECT_FALSE(itsPreferences.setValue("A", std::string("1")));
    EXPECT_FALSE(std::filesystem::exists(itsPath));
    editFile("<A value=\"1\" />\n", oxDate(1, 3, 2024));
    EXPECT_EQ(itsPreferences.readText("A", "default"), std::optional<std::string>("1"));
    EXPECT_FALSE(itsPreferences.setValue("B", std::string("2")));
    itsPreferences.removeValue("A");
    EXPECT_EQ(itsPreferences.write(true), oxPreferences::Written::failed);
    EXPECT_EQ(oxtest::readFile(itsPath), "<A value=\"1\" />\n");
    EXPECT_TRUE(theLog.linesAt(0).empty());
}

TEST_F(Preferences, WriteOnlyWhenModifiedOrForced) {
    oxPreferences theManual(false, false);
    theManual.setPath(itsPath);
    ASSERT_TRUE(theManual.setValue("A", std::string("1")));
    EXPECT_FALSE(std::filesystem::exists(itsPath));
    ASSERT_EQ(theManual.write(false), oxPreferences::Written::saved);
    EXPECT_EQ(oxtest::readFile(itsPath), "<A value=\"1\" />\n");

    std::filesystem::remove(itsPath);
    theManual.itsStore.setModified(false);
    EXPECT_EQ(theManual.write(false), oxPreferences::Written::saved);
    EXPECT_FALSE(std::filesystem::exists(itsPath));
    EXPECT_EQ(theManual.write(true), oxPreferences::Written::saved);
    EXPECT_TRUE(std::filesystem::exists(itsPath));
}

// A file that the reader stops in before its end counts as unreadable: what was read
// before the stop never replaces it, however many accesses follow.
TEST_F(Preferences, FileNotReadToItsEndIsUnreadableAndNeverRewritten) {
    struct Case {
        const char* name;
        std::string text;
        unsigned stopLine;
    };
    const std::string theEntries =
        "<UpdateSigningKey value=\"30820122\" />\n<fingerPrint value=\"3F:2A\" />\n"
        "<AllowFingerprintBinding value=\"0\" />\n";
    const Case theCases[] = {
        {"declaration", "<?xml version=\"1.0\"?>\n" + theEntries, 1},
        {"byte-order mark", "\xEF\xBB\xBF" + theEntries, 1},
        {"stray line", "<A value=\"1\" />\n\nstray words\n" + theEntries, 3},
        {"closing tag", "<A value=\"1\" />\n</A>\n" + theEntries, 2},
        {"truncated", theEntries + "<GUID value=\"{12", 4},
    };
    for (const Case& theCase : theCases) {
        SCOPED_TRACE(theCase.name);
        editFile(theCase.text, oxDate(1, 3, 2024));
        oxPreferences thePreferences(false, true);
        thePreferences.setPath(itsPath);
        const oxtest::LogCapture theLog;
        EXPECT_FALSE(thePreferences.read());
        // The unchanged file is not read again, and still counts as unreadable.
        oxProperties theCopy;
        EXPECT_FALSE(thePreferences.getProperties(theCopy));
        EXPECT_EQ(thePreferences.itsReadCount, 0u);

        EXPECT_FALSE(thePreferences.setValue("GUID", std::string("{1}")));
        EXPECT_EQ(theLog.linesAt(0).back(), "Not writing the preference file \"" + itsPath +
                                                "\": it could not be read past line " +
                                                std::to_string(theCase.stopLine) + ".");
        thePreferences.removeValue("fingerPrint");
        EXPECT_EQ(thePreferences.write(true), oxPreferences::Written::failed);
        EXPECT_EQ(oxtest::readFile(itsPath), theCase.text);
    }
}

TEST_F(Preferences, WhiteSpaceAndCommentsAfterTheLastEntryAreRead) {
    editFile("\n <A value=\"1\" />\n<!-- end -->\n \t\r\n\n", oxDate(1, 3, 2024));
    itsPreferences.setPath(itsPath);
    ASSERT_TRUE(itsPreferences.read());
    ASSERT_TRUE(itsPreferences.setValue("B", std::string("2")));
    EXPECT_EQ(oxtest::readFile(itsPath), "<A value=\"1\" />\n<B value=\"2\" />\n");
}

// An existing file that cannot be read or parsed is never written over.
TEST_F(Preferences, DamagedFileIsNeverOverwritten) {
    const std::string theDamaged = "<A value=\"1\" />\n<B value='2' />\n<C value=\"3\" />\n";
    editFile(theDamaged, oxDate(1, 3, 2024));
    itsPreferences.setPath(itsPath);
    const oxtest::LogCapture theLog;
    EXPECT_FALSE(itsPreferences.read());
    // Nothing of a file read only in part is taken.
    EXPECT_EQ(itsPreferences.itsStore.getCount(), 0);
    ASSERT_FALSE(theLog.lines().empty());
    EXPECT_EQ(theLog.lines().back().first, 6u);
    EXPECT_EQ(theLog.lines().back().second, "oxPreferences:readPreferences unable to read file \"" + itsPath +
                                                "\". Current dir \"" + oxStream::getCurrentDirectory() + "\".");

    EXPECT_FALSE(itsPreferences.setValue("D", std::string("4")));
    EXPECT_EQ(theLog.lines().back(), std::make_pair(0u, "Not writing the preference file \"" + itsPath +
                                                            "\": it could not be read past line 2."));
    itsPreferences.removeValue("A");
    EXPECT_EQ(itsPreferences.write(true), oxPreferences::Written::failed);
    EXPECT_EQ(oxtest::readFile(itsPath), theDamaged);
    // Writes may come at each connection: the refusal is logged once.
    EXPECT_FALSE(itsPreferences.setValue("D", std::string("4")));
    EXPECT_EQ(theLog.linesAt(0).size(), 1u);

    // Once the file is repaired and read, writing works again.
    editFile("<A value=\"1\" />\n", oxDate(2, 3, 2024));
    ASSERT_TRUE(itsPreferences.setValue("D", std::string("4")));
    EXPECT_EQ(oxtest::readFile(itsPath), "<A value=\"1\" />\n<D value=\"4\" />\n");
}

TEST_F(Preferences, DirectoryInPlaceOfTheFileIsNeverReplaced) {
    ASSERT_TRUE(std::filesystem::create_directory(itsPath));
    itsPreferences.setPath(itsPath);
    EXPECT_FALSE(itsPreferences.read());
    EXPECT_FALSE(itsPreferences.setValue("A", std::string("1")));
    itsPreferences.removeValue("A");
    EXPECT_TRUE(std::filesystem::is_directory(itsPath));
}

// Bound below a directory held open, the file is read and written there, wherever the
// path leads later: a directory put at the path (as a user who could change a directory
// above would put one) is never read nor written.
TEST_F(Preferences, TheFileIsReadAndWrittenBelowTheDirectoryHeld) {
    const std::string theData = itsDir.file("data");
    std::filesystem::create_directory(theData);
    const std::string thePath = theData + "/preferences.cfg";
    oxtest::writeFile(thePath, "<A value=\"1\" />\n");
    const auto theHeld = std::make_shared<oxHeldDirectory>(theData);
    ASSERT_TRUE(theHeld->hold(::geteuid()).isSafe());
    itsPreferences.setPath(thePath, theHeld);
    ASSERT_TRUE(itsPreferences.read());
    EXPECT_EQ(itsPreferences.itsStore.getValue("A"), "1");

    std::filesystem::rename(theData, itsDir.file("moved"));
    std::filesystem::create_directory(theData);
    oxtest::writeFile(thePath, "<A value=\"2\" />\n");
    ASSERT_TRUE(oxStream::setFileTime(thePath, oxDate(1, 3, 2030), oxTime(10, 0, 0)));
    ASSERT_TRUE(itsPreferences.read());
    EXPECT_EQ(itsPreferences.itsStore.getValue("A"), "1");
    ASSERT_TRUE(itsPreferences.setValue("B", std::string("2")));
    EXPECT_EQ(oxtest::readFile(itsDir.file("moved") + "/preferences.cfg"), "<A value=\"1\" />\n<B value=\"2\" />\n");
    EXPECT_EQ(oxtest::readFile(thePath), "<A value=\"2\" />\n");
    EXPECT_TRUE(itsPreferences.exists());
}

// A file that root may not trust counts as unreadable: nothing of it is used (the
// settings read last stand), it is never written over, and one level-0 line names it for
// each reason however often it is asked. It is judged again at every access, so a repair
// is seen; a file that was never trusted gives no settings at all.
TEST_F(Preferences, AFileRootMayNotTrustIsUnreadableAndNamed) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files to other users";
    const std::string theGood = "<A value=\"1\" />\n";
    const std::string theForeign = "<A value=\"2\" />\n";
    oxtest::writeFile(itsPath, theGood);
    itsPreferences.setPath(itsPath);
    const std::string theLink = itsDir.file("second-name");
    const std::string theOther = itsDir.file("other.cfg");
    oxtest::writeFile(theOther, theForeign);
    const struct {
        const char* name;
        void (*spoil)(const std::string& inPath, const std::string& inLink, const std::string& inOther);
        void (*repair)(const std::string& inPath, const std::string& inLink, const std::string& inOther);
        const char* reason;
    } theCases[] = {
        {"another user's",
         [](const std::string& inPath, const std::string&, const std::string&) {
             ASSERT_EQ(::chown(inPath.c_str(), 65534, 65534), 0);
         },
         [](const std::string& inPath, const std::string&, const std::string&) {
             ASSERT_EQ(::chown(inPath.c_str(), 0, 0), 0);
         },
         "belongs to another user"},
        {"a second name",
         [](const std::string& inPath, const std::string& inLink, const std::string&) {
             ASSERT_EQ(::link(inPath.c_str(), inLink.c_str()), 0);
         },
         [](const std::string&, const std::string& inLink, const std::string&) { std::filesystem::remove(inLink); },
         "has more than one link"},
        {"writable through an ACL",
         [](const std::string& inPath, const std::string&, const std::string&) {
             ASSERT_TRUE(oxtest::grantUserWrite(inPath, 0644, 65534));
         },
         [](const std::string& inPath, const std::string&, const std::string&) {
             ASSERT_TRUE(oxtest::removeAccessAcl(inPath));
             ASSERT_EQ(::chmod(inPath.c_str(), 0644), 0);
         },
         "can be written by other users"},
        {"a symbolic link",
         [](const std::string& inPath, const std::string& inLink, const std::string& inOther) {
             std::filesystem::rename(inPath, inLink);
             std::filesystem::create_symlink(inOther, inPath);
         },
         [](const std::string& inPath, const std::string& inLink, const std::string&) {
             std::filesystem::remove(inPath);
             std::filesystem::rename(inLink, inPath);
         },
         "is a symbolic link"},
    };
    for (const auto& theCase : theCases) {
        SCOPED_TRACE(theCase.name);
        oxtest::writeFile(itsPath, theGood);
        ASSERT_TRUE(itsPreferences.read());
        ASSERT_EQ(itsPreferences.itsStore.getValue("A"), "1");
        oxtest::LogCapture theLog;
        // What the file says from now on is another user's word.
        oxtest::writeFile(itsPath, theForeign);
        ASSERT_NO_FATAL_FAILURE(theCase.spoil(itsPath, theLink, theOther));
        for (int theTime = 0; theTime < 2; ++theTime) {
            oxStMutex theLock(itsPreferences.itsMutex);
            EXPECT_TRUE(itsPreferences.readPreferences());
            EXPECT_FALSE(itsPreferences.isUpToDate());
            EXPECT_EQ(itsPreferences.itsStore.getValue("A"), "1");
        }
        EXPECT_EQ(itsPreferences.readText("A", "default"), std::nullopt);
        EXPECT_FALSE(itsPreferences.setValue("B", std::string("2")));
        const std::string theReason = std::string("it ") + theCase.reason + ".";
        EXPECT_EQ(theLog.linesAt(0),
                  (std::vector<std::string>{"The preference file \"" + itsPath + "\" is not used: " + theReason,
                                            "Not writing the preference file \"" + itsPath + "\": " + theReason}));
        EXPECT_EQ(oxtest::readFile(itsPath), theForeign);
        EXPECT_EQ(oxtest::readFile(theOther), theForeign);
        ASSERT_NO_FATAL_FAILURE(theCase.repair(itsPath, theLink, theOther));
        EXPECT_TRUE(itsPreferences.read());
        EXPECT_EQ(itsPreferences.itsStore.getValue("A"), "2");
    }

    // Never trusted: no settings are known, not even the defaults.
    ASSERT_EQ(::chown(itsPath.c_str(), 65534, 65534), 0);
    oxPreferences theFresh(false, true);
    theFresh.setPath(itsPath);
    const oxtest::LogCapture theLog;
    oxStMutex theLock(theFresh.itsMutex);
    EXPECT_FALSE(theFresh.readStore());
    EXPECT_EQ(theLog.linesAt(0).size(), 1u);
}

// Runs the check as an unprivileged user: in a child process that drops root first, so
// that a file of mode 000 is really unreadable. The child's exit code is the result.
bool runUnprivileged(bool (*inCheck)(const std::string&), const std::string& inPath) {
    if (::geteuid() != 0) return inCheck(inPath);
    const pid_t theChild = ::fork();
    if (theChild == 0) {
        const bool theDropped = ::setgid(65534) == 0 && ::setuid(65534) == 0;
        ::_exit(theDropped && inCheck(inPath) ? 0 : 1);
    }
    int theStatus = 0;
    return theChild > 0 && ::waitpid(theChild, &theStatus, 0) == theChild && WIFEXITED(theStatus) &&
           WEXITSTATUS(theStatus) == 0;
}

TEST_F(Preferences, UnreadableFileIsNeverOverwritten) {
    editFile("<A value=\"1\" />\n", oxDate(1, 3, 2024));
    ASSERT_EQ(::chmod(itsDir.str().c_str(), 0777), 0);
    ASSERT_EQ(::chmod(itsPath.c_str(), 0), 0);
    EXPECT_TRUE(runUnprivileged(
        [](const std::string& inPath) {
            oxPreferences thePreferences(false, true);
            thePreferences.setPath(inPath);
            const bool theRefused = !thePreferences.setValue("B", std::string("2"));
            thePreferences.removeValue("A");
            return theRefused;
        },
        itsPath));
    ASSERT_EQ(::chmod(itsPath.c_str(), 0600), 0);
    EXPECT_EQ(oxtest::readFile(itsPath), "<A value=\"1\" />\n");
}

TEST_F(Preferences, WriteReplacesTheFileAndKeepsItsMode) {
    editFile("<A value=\"1\" />\n", oxDate(1, 3, 2024));
    ASSERT_EQ(::chmod(itsPath.c_str(), 0640), 0);
    itsPreferences.setPath(itsPath);
    ASSERT_TRUE(itsPreferences.setValue("B", std::string("2")));
    struct stat theStatus {};
    ASSERT_EQ(::stat(itsPath.c_str(), &theStatus), 0);
    EXPECT_EQ(theStatus.st_mode & 07777, 0640u);
    // Nothing but the file itself is left in the directory.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(itsDir.path()), {}), 1);
}

TEST_F(Preferences, ConcurrentChangesAreAllKept) {
    itsPreferences.setPath(itsPath);
    std::vector<std::thread> theThreads;
    for (int theThread = 0; theThread < 4; ++theThread) {
        theThreads.emplace_back([this, theThread] {
            for (int theKey = 0; theKey < 5; ++theKey) {
                itsPreferences.setValue("T" + std::to_string(theThread) + ":" + std::to_string(theKey),
                                        std::to_string(theKey));
            }
        });
    }
    for (std::thread& theThread : theThreads) theThread.join();

    oxPreferences theReader(false, false);
    theReader.setPath(itsPath);
    oxProperties theStore;
    ASSERT_TRUE(theReader.getProperties(theStore));
    EXPECT_EQ(theStore.getCount(), 20);
    EXPECT_EQ(theStore.getValue("T3:4"), "4");
}

}  // namespace
