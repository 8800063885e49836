/*
 * Tests the appliance backup pieces: the net form of a backup entry byte for byte, archive names,
 * reading a file into an entry, and uaApplianceBackup driving fake backup and restore scripts
 * under a temporary appliance root. The ApplianceBackup fixture is itself the backup host and
 * hands backupAppliance and restoreAppliance to its own uaApplianceBackup, so responses built
 * through Probe reach that object. Each test installs a fake script, runs a backup or restore, and
 * checks the arguments the script recorded, the files written, the log lines and the error code
 * and text of the oxException thrown. The last tests check the byte layout of upload request
 * headers.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "appliance/uaApplianceBackup.h"
#include "appliance/uaAppliancePaths.h"
#include "appliance/uaBackupFile.h"
#include "appliance/uaUploadRequest.h"
#include "messages/oxException.h"
#include "netobjects/oxNetReader.h"
#include "netobjects/uaNetResConfigBackup.h"
#include "threads/oxMemMutex.h"
#include "uaApplianceFixture.h"
#include "util/oxStream.h"

namespace {

namespace fs = std::filesystem;
using Words = std::vector<std::string>;

// The bytes of an entry named "a" with 3 data bytes, dated 2 January 2024, 12:30:05.
const std::string kEntryBytes(
    "\x02\x01\x07\xE8"
    "\x0C\x1E\x05\x00\x00"
    "a\0"
    "\x00\x00\x00\x03"
    "xyz"
    "\x00",
    19);

TEST(BackupFile, NetFormBytes) {
    uaBackupFile theFile;
    theFile.date = oxDate(2, 1, 2024);
    theFile.time = oxTime(12, 30, 5);
    theFile.fileName = "a";
    theFile.data = "xyz";
    oxDynamicNetWriter theWriter(16);
    // Writing an entry must give exactly kEntryBytes. The same bytes are then read back with a
    // changed flag.
    theWriter << theFile;
    EXPECT_EQ(bytesOf(theWriter), kEntryBytes);

    std::string theBytes = kEntryBytes;
    theBytes.back() = '\x05';  // any non-zero flag reads as true
    oxNetReader theReader(theBytes.data(), static_cast<uint32_t>(theBytes.size()));
    uaBackupFile theRead;
    theReader >> theRead;
    EXPECT_EQ(theRead.date.getDayNumber(), oxDate(2, 1, 2024).getDayNumber());
    EXPECT_EQ(theRead.time, oxTime(12, 30, 5));
    EXPECT_EQ(theRead.fileName, "a");
    EXPECT_EQ(theRead.data, "xyz");
    EXPECT_TRUE(theRead.flag);
    // The reader must stop exactly after the flag byte: nothing may be left over or over-read.
    EXPECT_TRUE(theReader.atEnd());

    // A new entry: the null date and time, empty name and data, flag 0.
    oxDynamicNetWriter theEmpty(16);
    theEmpty << uaBackupFile();
    // A default entry still writes every field. Its 15 bytes are the 19 of kEntryBytes minus the
    // one name character and the three data bytes, while the name terminator and the 4-byte length
    // stay.
    EXPECT_EQ(bytesOf(theEmpty), std::string("\x01\x01\x07\x6C\0\0\0\0\0\0\0\0\0\0\0", 15));
}

TEST(BackupFile, ArchiveNamesAndSingleTexts) {
    // Only codes 2 to 4 have archive names. The neighbours 1 and 5 both give an empty name.
    EXPECT_EQ(getArchiveName(2), "config.tar");
    EXPECT_EQ(getArchiveName(3), "config.txt");
    EXPECT_EQ(getArchiveName(4), "unbound.tar");
    EXPECT_EQ(getArchiveName(1), "");
    EXPECT_EQ(getArchiveName(5), "");
    const std::string theBytes("one\0two\0", 8);
    oxNetReader theReader(theBytes.data(), 8);
    std::string theFirst;
    std::string theSecond;
    // Each text is read through its NUL terminator, so the second read starts at "two".
    theReader >> theFirst >> theSecond;
    EXPECT_EQ(theFirst + "," + theSecond, "one,two");
}

TEST(BackupFile, AddBackupFileReadsTimeAndBytes) {
    oxtest::TempDir theDir;
    const std::string thePath = theDir.file("conf.bin");
    // The data holds an embedded NUL, and all 3 bytes must come through.
    oxtest::writeFile(thePath, std::string("a\0b", 3));
    // A known modification time, so the entry's time can be compared with it.
    ASSERT_TRUE(oxStream::setFileTime(thePath, oxDate(2, 1, 2024), oxTime(12, 30, 5)));
    std::vector<uaBackupFile> theFiles;
    addBackupFile("stored.bin", thePath, theFiles);
    ASSERT_EQ(theFiles.size(), 1u);
    EXPECT_EQ(theFiles[0].fileName, "stored.bin");
    EXPECT_EQ(theFiles[0].data, std::string("a\0b", 3));
    EXPECT_EQ(theFiles[0].time, oxTime(12, 30, 5));
    try {
        // A missing source throws oxErr_fileInfo instead of adding an empty entry.
        addBackupFile("x", theDir.file("missing"), theFiles);
        ADD_FAILURE() << "no error";
    } catch (const oxException& theException) {
        EXPECT_EQ(theException.errorMessage.getErrorValue(), oxErr_fileInfo);
    }
}

// ---- Backup and restore against fake scripts -----------------------------------------

class ApplianceBackup : public ApplianceFixture, public uaApplianceBackupHost {
protected:
    // With no /opt/.ox_data marker, backups and restores are expected under /mnt/sda1 below the
    // root, so that folder is made first.
    ApplianceBackup() { fs::create_directories(rooted("/mnt/sda1")); }

    // A file below the appliance root, with its folders.
    void writeRooted(const std::string& inFixedPath, const std::string& inText) {
        fs::create_directories(fs::path(rooted(inFixedPath)).parent_path());
        oxtest::writeFile(rooted(inFixedPath), inText);
    }

    // The host calls go straight to itsBackup, so a response given this host runs the real backup
    // and restore code.
    void backupAppliance(bool inFull, uaBackupFile& outFile) override { itsBackup.backup(inFull, outFile); }
    void restoreAppliance(const std::vector<uaBackupFile>& inFiles) override { itsBackup.restore(inFiles); }

    std::string backupFolder() const { return rooted("/mnt/sda1/appliance-backup"); }
    std::string restoreFolder() const { return rooted("/mnt/sda1/appliance-restore"); }

    // A backup script that exits 3 for a delta when inNoFull, else writes a file named
    // after the mode into the folder and prints its name with a line end.
    void backupScript(bool inNoFull) {
        // The file holds "<mode>-data", which shows which run made it. "full-data" is 9 bytes, as
        // the log check in FullBackupAnswersTheNamedFile expects.
        shellScript(uaAppliancePaths::kBackupScript,
                    std::string(inNoFull ? "[ \"$1\" = delta ] && exit 3\n" : "") +
                        "mkdir -p \"$2\" && printf '%s-data' \"$1\" > \"$2/$1.tgz\" && echo \"$1.tgz\"");
    }

    // Only oxException is caught, so other exceptions pass through. A step that throws nothing
    // fails the test and yields a default message.
    oxErrorMessage errorOf(const std::function<void()>& inStep) {
        try {
            inStep();
        } catch (const oxException& theException) {
            return theException.errorMessage;
        }
        ADD_FAILURE() << "no error";
        return oxErrorMessage();
    }

    std::string runBackupResponse(uint8_t inFull) {
        Probe<uaNResConfigBackup> theResponse(this);
        // The request is one byte, the full flag, and the body is the encoded backup entry.
        oxNetReader theReader(&inFull, 1);
        EXPECT_EQ(theResponse.execute(theReader), 0);
        return theResponse.body();
    }

    // itsBackup is built from itsLock, and members are built in declaration order, so itsLock must
    // stay declared first.
    oxMemMutex itsLock{"backup"};
    uaApplianceBackup itsBackup{itsLock};
};

TEST_F(ApplianceBackup, FullBackupAnswersTheNamedFile) {
    backupScript(false);
    const std::string theAnswer = runBackupResponse(1);
    // One run only, in full mode, in the default backup folder.
    const std::vector<Words> theExpected = {{"full", backupFolder()}};
    EXPECT_EQ(argumentsOf(uaAppliancePaths::kBackupScript), theExpected);
    oxNetReader theReader(theAnswer.data(), static_cast<uint32_t>(theAnswer.size()));
    uaBackupFile theFile;
    theReader >> theFile;
    EXPECT_TRUE(theReader.atEnd());
    EXPECT_EQ(theFile.fileName, "full.tgz");
    EXPECT_EQ(theFile.data, "full-data");
    // The entry's flag stays 0 for a backup that was made.
    EXPECT_FALSE(theFile.flag);
    oxDate theDate;
    oxTime theTime;
    ASSERT_TRUE(oxStream::getFileTime(backupFolder() + "/full.tgz", theDate, theTime));
    // The entry's date and time are the backup file's modification time.
    EXPECT_EQ(theFile.date.getDayNumber(), theDate.getDayNumber());
    EXPECT_EQ(theFile.time, theTime);
    EXPECT_TRUE(logged(4, "ConfigBackup: Request from []."));
    EXPECT_TRUE(
        logged(3, "Backup script executed successfully, full path to new file is " + backupFolder() + "/full.tgz"));
    EXPECT_TRUE(logged(3, "Finished reading backup file binary data, filesize is 9"));
}

TEST_F(ApplianceBackup, DeltaWithoutFullBackupIsMadeFull) {
    backupScript(true);
    uaBackupFile theFile;
    backupAppliance(false, theFile);
    // The delta run exits 3, so a second run asks for a full backup in the same folder, and the
    // entry holds its file.
    const std::vector<Words> theExpected = {{"delta", backupFolder()}, {"full", backupFolder()}};
    EXPECT_EQ(argumentsOf(uaAppliancePaths::kBackupScript), theExpected);
    EXPECT_EQ(theFile.fileName, "full.tgz");
    EXPECT_TRUE(logged(3, "Unable to create delta file because no full backup exists"));
}

TEST_F(ApplianceBackup, DeltaThatSucceedsRunsOnce) {
    backupScript(false);
    uaBackupFile theFile;
    backupAppliance(false, theFile);
    const std::vector<Words> theExpected = {{"delta", backupFolder()}};
    EXPECT_EQ(argumentsOf(uaAppliancePaths::kBackupScript), theExpected);
    EXPECT_EQ(theFile.data, "delta-data");
}

TEST_F(ApplianceBackup, DataPartitionFromTheMarkerFileReachesTheScriptAsOneWord) {
    // Only the first line of the marker is used. The resulting argument has no doubled slash, and
    // the space and semicolon reach the script inside one argument.
    writeRooted("/opt/.ox_data", "/data part; rm -rf x/\nsecond line\n");
    fs::create_directories(rooted("/data part; rm -rf x"));
    backupScript(false);
    uaBackupFile theFile;
    backupAppliance(true, theFile);
    const std::vector<Words> theExpected = {{"full", rooted("/data part; rm -rf x/appliance-backup")}};
    EXPECT_EQ(argumentsOf(uaAppliancePaths::kBackupScript), theExpected);
    EXPECT_EQ(theFile.data, "full-data");
}

TEST_F(ApplianceBackup, BackupFailures) {
    // The script prints a line and then exits 2. The exit code decides, giving oxErr_commandFailed
    // with the code in the text.
    shellScript(uaAppliancePaths::kBackupScript, "echo 'disk full'\nexit 2");
    const oxErrorMessage theFailed = errorOf([this] {
        uaBackupFile theFile;
        backupAppliance(true, theFile);
    });
    EXPECT_EQ(theFailed.getErrorValue(), oxErr_commandFailed);
    EXPECT_EQ(theFailed.getText(), "Error while creating backup file. Got error: 2.");

    // A delta retried as full that fails again reports the second run's code.
    shellScript(uaAppliancePaths::kBackupScript, "[ \"$1\" = delta ] && exit 3\nexit 10");
    // The retry's exit code 10 shows as "A": codes appear in hex, just as 42 appears as "2A" in
    // RestoreFailures.
    EXPECT_EQ(errorOf([this] {
                  uaBackupFile theFile;
                  backupAppliance(false, theFile);
              }).getText(),
              "Error while creating backup file. Got error: A.");

    // The script succeeds but names a file it never wrote. The backup looks for that file in
    // backupFolder.
    shellScript(uaAppliancePaths::kBackupScript, "echo missing.tgz");
    const oxErrorMessage theMissing = errorOf([this] {
        uaBackupFile theFile;
        backupAppliance(true, theFile);
    });
    EXPECT_EQ(theMissing.getErrorValue(), oxErr_fileInfo);
    EXPECT_EQ(theMissing.getText(), "Error getting file information for \"" + backupFolder() + "/missing.tgz\".");

    // A name that exists but cannot be read as a file is an error, not an empty backup.
    shellScript(uaAppliancePaths::kBackupScript, "mkdir -p \"$2/folder.tgz\"\necho folder.tgz");
    const oxErrorMessage theUnreadable = errorOf([this] {
        uaBackupFile theFile;
        backupAppliance(true, theFile);
    });
    EXPECT_EQ(theUnreadable.getErrorValue(), oxErr_readFile);
    EXPECT_EQ(theUnreadable.getText(), "Error reading from file \"" + backupFolder() + "/folder.tgz\".");
}

TEST_F(ApplianceBackup, RestoreWritesFilesIntoAFreshFolderAndRunsTheScript) {
    // The script lists the folder it is given and copies b into the record folder, so the test
    // sees what existed when it ran.
    shellScript(uaAppliancePaths::kRestoreScript, "ls \"$1\" > \"$REC/listing\"\ncat \"$1/b\" > \"$REC/b\"");
    // Leftovers that must be gone before the script runs.
    fs::create_directories(restoreFolder() + "/old");
    oxtest::writeFile(restoreFolder() + "/stale", "x");

    uaBackupFile theFirst;
    theFirst.fileName = "b";
    theFirst.data = "first";
    uaBackupFile theSecond = theFirst;
    theSecond.data = std::string("sec\0nd", 6);
    uaBackupFile theOther;
    theOther.fileName = "a.tgz";
    theOther.data = "A";
    // Two entries are named b. The later one, with its embedded NUL, ends up as b's 6 bytes, and
    // the listing shows a.tgz and b only.
    restoreAppliance({theFirst, theOther, theSecond});

    EXPECT_EQ(argumentsOf(uaAppliancePaths::kRestoreScript), std::vector<Words>{{restoreFolder()}});
    // old and stale are absent from the listing, so the folder was emptied before the entries were
    // written.
    EXPECT_EQ(oxtest::readFile(itsRecords.file("_opt_ox_backup_oxDeltaRestore.sh/listing")), "a.tgz\nb\n");
    EXPECT_EQ(oxtest::readFile(restoreFolder() + "/b"), std::string("sec\0nd", 6));
    EXPECT_TRUE(logged(3, "Restore folder is " + restoreFolder()));
    EXPECT_TRUE(logged(3, "Wrote restore file " + restoreFolder() + "/b, filesize is  6"));
}

TEST_F(ApplianceBackup, RestoreOfNothingStillRunsTheScript) {
    shellScript(uaAppliancePaths::kRestoreScript, "exit 0");
    // The marker moves the restore folder to /data/appliance-restore.
    writeRooted("/opt/.ox_data", "/data/");
    fs::create_directories(rooted("/data/appliance-restore"));
    oxtest::writeFile(rooted("/data/appliance-restore/stale"), "x");
    // With no entries the folder is still emptied, and the script still runs once with it.
    restoreAppliance({});
    EXPECT_TRUE(fs::is_empty(rooted("/data/appliance-restore")));
    EXPECT_EQ(argumentsOf(uaAppliancePaths::kRestoreScript), std::vector<Words>{{rooted("/data/appliance-restore")}});
}

TEST_F(ApplianceBackup, RestoreRefusesNamesOutsideTheFolderBeforeAnythingChanges) {
    shellScript(uaAppliancePaths::kRestoreScript, "exit 0");
    fs::create_directories(restoreFolder());
    oxtest::writeFile(restoreFolder() + "/kept", "x");
    // Each bad name follows a good one, yet good is never written. The names of all entries are
    // therefore checked before any file is touched.
    for (const char* theName : {"", ".", "..", "../escape", "sub/file", "/etc/passwd"}) {
        uaBackupFile theGood;
        theGood.fileName = "good";
        uaBackupFile theBad;
        theBad.fileName = theName;
        const oxErrorMessage theError = errorOf([&] { restoreAppliance({theGood, theBad}); });
        EXPECT_EQ(theError.getErrorValue(), oxErr_invalidArgument) << theName;
    }
    // The existing folder is left as it was, and the script never ran.
    EXPECT_TRUE(fs::exists(restoreFolder() + "/kept"));
    EXPECT_FALSE(fs::exists(restoreFolder() + "/good"));
    EXPECT_TRUE(calls(uaAppliancePaths::kRestoreScript).empty());
}

TEST_F(ApplianceBackup, RestoreFailures) {
    shellScript(uaAppliancePaths::kRestoreScript, "exit 42");
    uaBackupFile theFile;
    theFile.fileName = "f";
    // Exit 42 shows as "2A".
    EXPECT_EQ(errorOf([&] { restoreAppliance({theFile}); }).getText(),
              "Error while restoring appliance. Got error: 2A.");

    // A file that cannot be written stops the restore before the script runs.
    fs::remove_all(itsRecords.path());
    shellScript(uaAppliancePaths::kRestoreScript, "exit 0");
    // A 300-character name is longer than common Linux file systems allow for one name (255
    // bytes), so writing it fails.
    theFile.fileName = std::string(300, 'n');
    const oxErrorMessage theWrite = errorOf([&] { restoreAppliance({theFile}); });
    EXPECT_EQ(theWrite.getErrorValue(), oxErr_writeFile);
    EXPECT_TRUE(calls(uaAppliancePaths::kRestoreScript).empty());

    // The restore folder's place is taken by a file: it cannot be made.
    fs::remove_all(restoreFolder());
    // A plain file in the restore folder's place makes creating the folder fail.
    oxtest::writeFile(restoreFolder(), "in the way");
    theFile.fileName = "f";
    EXPECT_EQ(errorOf([&] { restoreAppliance({theFile}); }).getErrorValue(), oxErr_createDirectory);
}

TEST_F(ApplianceBackup, RestoreResponseReadsEveryEntryFirst) {
    shellScript(uaAppliancePaths::kRestoreScript, "exit 0");
    // The entry count comes first as four bytes, high byte first, so changing the last byte to 3
    // below announces three entries. Both entries are named "a", so the folder ends up with one a
    // holding "xyz".
    std::string theRequest("\x00\x00\x00\x02", 4);
    theRequest += kEntryBytes + kEntryBytes;
    {
        Probe<uaNResConfigRestore> theResponse(this);
        oxNetReader theReader(theRequest.data(), static_cast<uint32_t>(theRequest.size()));
        EXPECT_EQ(theResponse.execute(theReader), 0);
        // A successful restore answers with an empty body.
        EXPECT_EQ(theResponse.body(), "");
        EXPECT_EQ(oxtest::readFile(restoreFolder() + "/a"), "xyz");
        EXPECT_TRUE(logged(3, "Server has been restored successfully."));
    }
    // Three announced, two sent: the read fails and nothing is touched.
    fs::remove_all(restoreFolder());
    theRequest[3] = '\x03';
    Probe<uaNResConfigRestore> theShort(this);
    oxNetReader theReader(theRequest.data(), static_cast<uint32_t>(theRequest.size()));
    // Reading the missing third entry runs past the end, and the reader throws std::out_of_range
    // before the folder is made. The call count stays at the 1 run from the block above.
    EXPECT_THROW(theShort.execute(theReader), std::out_of_range);
    EXPECT_FALSE(fs::exists(restoreFolder()));
    EXPECT_EQ(calls(uaAppliancePaths::kRestoreScript).size(), 1u);
}

TEST_F(ApplianceBackup, ResponsesWithoutAnAgentProcessFailCleanly) {
    // Built without a Probe, the response has no host, and execute throws oxErr_internal.
    uaNResConfigBackup theResponse;
    const uint8_t theFull = 1;
    oxNetReader theReader(&theFull, 1);
    try {
        theResponse.execute(theReader);
        ADD_FAILURE() << "no error";
    } catch (const oxException& theException) {
        EXPECT_EQ(theException.errorMessage.getErrorValue(), oxErr_internal);
    }
}

// ---- Upload request fields -----------------------------------------------------------

TEST(UploadRequest, HeaderWithoutData) {
    uaUploadRequest theRequest;
    theRequest.writeHeader(2, "pkg.tar", "-x", "ab12", 0x01020304);
    // The body is the type byte, then name, option and signature each NUL-terminated, then the
    // size high byte first: 0x01020304 gives 01 02 03 04, 21 bytes in all.
    EXPECT_EQ(bytesOf(theRequest.getBody()), std::string("\x02pkg.tar\0-x\0ab12\0\x01\x02\x03\x04", 21));
    EXPECT_EQ(theRequest.getDataSource(), nullptr);
}

TEST(UploadRequest, HeaderForAFileNamesItAndChecksItsSize) {
    oxtest::TempDir theDir;
    const std::string thePath = theDir.file("pkg.tgz");
    oxtest::writeFile(thePath, "12345");
    uaUploadRequest theRequest;
    theRequest.writeHeader(1, "old", "", "", 0);
    // The second header replaces the first. Only the file's base name pkg.tgz is written (18
    // bytes), and the data source reads the file itself.
    theRequest.writeHeaderForFile(3, thePath, "", "sig", 5);
    EXPECT_EQ(bytesOf(theRequest.getBody()), std::string("\x03pkg.tgz\0\0sig\0\0\0\0\x05", 18));
    ASSERT_NE(theRequest.getDataSource(), nullptr);
    std::string theData(5, ' ');
    theRequest.getDataSource()->read(theData.data(), 5);
    EXPECT_EQ(theData, "12345");

    const auto theCode = [&](const std::string& inPath, uint32_t inSize) {
        try {
            theRequest.writeHeaderForFile(3, inPath, "", "sig", inSize);
        } catch (const oxException& theException) {
            return static_cast<int>(theException.errorMessage.getErrorValue());
        }
        return 0;
    };
    // A size one byte above the file's 5 fails with oxErr_readFile, and a missing file fails with
    // oxErr_openFile.
    EXPECT_EQ(theCode(thePath, 6), oxErr_readFile);
    EXPECT_EQ(theCode(theDir.file("missing"), 0), oxErr_openFile);
}

}  // namespace
