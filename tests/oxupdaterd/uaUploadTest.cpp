// Uploads of update packages: the stored file, the checks that run before anything is
// recorded, the signature check and the packages already on the agent.

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "messages/oxErrorCodes.h"
#include "oxAccessWatch.h"
#include "uaUpdateFixture.h"

namespace {

using Upload = UpdateFixture;

// Returns the error's text so that failed assertions can print it after the code they compare.
std::string errorText(const oxErrorMessage& inError) { return inError.getText(); }

// Name and size of every file below the directory (none when it does not exist).
std::map<std::string, uintmax_t> filesBelow(const std::string& inDirectory) {
    // Keyed by bare file name, so two files of one name in different subdirectories share a single
    // entry; callers only count entries or add their sizes.
    std::map<std::string, uintmax_t> theFiles;
    // An empty path or a missing directory gives an empty map, because
    // recursive_directory_iterator would throw on a path that does not exist.
    if (inDirectory.empty() || !std::filesystem::exists(inDirectory)) return theFiles;
    for (const auto& theEntry : std::filesystem::recursive_directory_iterator(inDirectory)) {
        // Only regular files count: directories, links and FIFOs are skipped, so an empty
        // directory tree reads as "no files".
        if (theEntry.is_regular_file()) theFiles[theEntry.path().filename().string()] = theEntry.file_size();
    }
    return theFiles;
}

using oxtest::modeOf;

// A full upload round trip: the reply is the signature, which is also the key that record() looks
// the package up by.
TEST_F(Upload, StoresAVerifiedPackagePrivately) {
    const std::string theData = "signed bytes";
    const std::string theSignature = itsSigner.sign(theData);
    std::string theResult;
    const oxErrorMessage theError =
        upload(uatest::uploadBody(5, "pkg.tar", "-a 'b c'", theSignature, 12, theData), theResult);
    ASSERT_EQ(theError.getErrorValue(), 0) << errorText(theError);
    EXPECT_EQ(theResult, theSignature);

    const uaUpdateInfo theRecord = record(theSignature);
    EXPECT_EQ(theRecord.updateType, 5);
    EXPECT_EQ(theRecord.originalFileName, "pkg.tar");
    EXPECT_EQ(theRecord.additionalArgs, "-a 'b c'");
    EXPECT_EQ(theRecord.fileSize, 12u);
    EXPECT_EQ(theRecord.updateStatus, uaUpdateStatus_uploaded);
    // With no clash the package keeps its original base name inside the work directory.
    EXPECT_EQ(theRecord.tmpFileName, manager().getWorkDirectoryPath() + "/pkg.tar");
    EXPECT_EQ(oxtest::readFile(theRecord.tmpFileName), theData);
    // The work directory is owner-only (0700) and the package is owner read/write only (0600).
    EXPECT_EQ(modeOf(manager().getWorkDirectoryPath()), 0700u);
    EXPECT_EQ(modeOf(theRecord.tmpFileName), 0600u);
    // The work directory lies directly inside the data directory, not deeper.
    EXPECT_EQ(std::filesystem::path(manager().getWorkDirectoryPath()).parent_path(), dataPath());
}

TEST_F(Upload, FileOfAnExistingNameGoesToAFreshName) {
    std::string theResult;
    ASSERT_EQ(
        upload(uatest::uploadBody(1, "first.tar", "", itsSigner.sign("one"), 3, "one"), theResult).getErrorValue(), 0);
    // A file that no record names keeps its place; the package is written beside it.
    const std::string theStray = manager().getWorkDirectoryPath() + "/pkg.tar";
    // The stray file is written after the first upload, so the work directory already exists and
    // no record names this file.
    oxtest::writeFile(theStray, "stray");
    const std::string theSignature = itsSigner.sign("two");
    ASSERT_EQ(upload(uatest::uploadBody(1, "pkg.tar", "", theSignature, 3, "two"), theResult).getErrorValue(), 0);
    const std::string thePath = record(theSignature).tmpFileName;
    const std::string theName = std::filesystem::path(thePath).filename().string();
    EXPECT_EQ(std::filesystem::path(thePath).parent_path(), manager().getWorkDirectoryPath());
    // The fresh name is the prefix, six varying characters, then the original name: 5 + 6 + 7 = 18
    // characters, so substr(11) is exactly "pkg.tar".
    ASSERT_EQ(theName.size(), std::string("oxtmpXXXXXXpkg.tar").size());
    EXPECT_EQ(theName.substr(0, 5), "oxtmp");
    EXPECT_EQ(theName.substr(11), "pkg.tar");
    EXPECT_EQ(oxtest::readFile(thePath), "two");
    // The unrecorded file is neither overwritten nor removed.
    EXPECT_EQ(oxtest::readFile(theStray), "stray");
    // No placeholder is left: the first package, the stray file and the new package.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(manager().getWorkDirectoryPath()),
                            std::filesystem::directory_iterator()),
              3);
}

// Two good uploads of one name with different signatures: only the later one stays recorded.
TEST_F(Upload, NewerPackageOfTheSameNameReplacesTheOlder) {
    const std::string theFirst = itsSigner.sign("one");
    const std::string theSecond = itsSigner.sign("two");
    std::string theResult;
    ASSERT_EQ(upload(uatest::uploadBody(1, "pkg.tar", "", theFirst, 3, "one"), theResult).getErrorValue(), 0);
    const std::string theOldPath = record(theFirst).tmpFileName;
    ASSERT_EQ(upload(uatest::uploadBody(1, "pkg.tar", "", theSecond, 3, "two"), theResult).getErrorValue(), 0);
    // One record, not two: the older record is dropped along with its file.
    EXPECT_EQ(manager().getUpdateInfos().size(), 1u);
    EXPECT_EQ(oxtest::readFile(record(theSecond).tmpFileName), "two");
    // The older file is gone: the work directory holds the newer package alone.
    EXPECT_FALSE(std::filesystem::exists(theOldPath));
    // A count of 1 shows that no temporary or reserved file is left next to the new package.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(manager().getWorkDirectoryPath()),
                            std::filesystem::directory_iterator()),
              1);
}

// A failing upload under an existing name must not touch the older package that is already good.
TEST_F(Upload, FailedUploadOfTheSameNameKeepsTheOlderGoodPackage) {
    const std::string theGood = itsSigner.sign("good");
    std::string theResult;
    ASSERT_EQ(upload(uatest::uploadBody(1, "pkg.tar", "", theGood, 4, "good"), theResult).getErrorValue(), 0);
    const uaUpdateInfo theGoodRecord = record(theGood);

    const std::string theForged = itsSigner.sign("what was signed");
    // The signature belongs to other bytes than the six sent, so verification fails with 1541
    // after the data has been stored.
    EXPECT_EQ(upload(uatest::uploadBody(1, "pkg.tar", "", theForged, 6, "forged"), theResult).getErrorValue(), 1541);
    EXPECT_EQ(record(theGood), theGoodRecord);
    EXPECT_EQ(oxtest::readFile(theGoodRecord.tmpFileName), "good");
    // The forged signature's record reads status 0, the same value checked after every refused
    // signature in this file.
    EXPECT_EQ(record(theForged).updateStatus, 0);
    // The older package still installs as the newest good one of its name.
    EXPECT_EQ(manager().getUpdateInfos().count(theGood), 1u);
}

// Each refusal here happens before anything is recorded, so the earlier package's record and file
// must stay exactly as they were.
TEST_F(Upload, RefusalsBeforeRecordingKeepTheOlderGoodPackage) {
    const std::string theGood = itsSigner.sign("good");
    std::string theResult;
    ASSERT_EQ(upload(uatest::uploadBody(1, "pkg.tar", "", theGood, 4, "good"), theResult).getErrorValue(), 0);
    const uaUpdateInfo theGoodRecord = record(theGood);

    const std::string theOther = itsSigner.sign("other");
    // One table row per refusal: a label for the trace, the raw body, the expected error value and
    // the exact error text.
    const struct {
        const char* name;
        std::string body;
        int code;
        std::string text;
    } theCases[] = {
        {"too large", uatest::uploadBody(1, "pkg.tar", "", theOther, 78643201, ""), 772,
         "Error updating file \"pkg.tar\". File is too large."},
        {"data one byte short", uatest::uploadBody(1, "pkg.tar", "", theOther, 6, "other"), 772,
         "Got unexpected data while handling the request. The server and the client might be incompatible."},
        {"data one byte long", uatest::uploadBody(1, "pkg.tar", "", theOther, 4, "other"), 772,
         "Got unexpected data while handling the request. The server and the client might be incompatible."},
        {"path in the name", uatest::uploadBody(1, "../pkg.tar", "", theOther, 5, "other"), 772,
         "Error updating file \"../pkg.tar\". The file name is not valid."},
        {"directory in the name", uatest::uploadBody(1, "a/pkg.tar", "", theOther, 5, "other"), 772,
         "Error updating file \"a/pkg.tar\". The file name is not valid."},
        {"dot dot", uatest::uploadBody(1, "..", "", theOther, 5, "other"), 772,
         "Error updating file \"..\". The file name is not valid."},
        {"empty name", uatest::uploadBody(1, "", "", theOther, 5, "other"), 772,
         "Error updating file \"\". The file name is not valid."},
        {"hidden name", uatest::uploadBody(1, ".pkg.tar", "", theOther, 5, "other"), 772,
         "Error updating file \".pkg.tar\". The file name is not valid."},
        {"control bytes in the name", uatest::uploadBody(1, "pkg\n\x1b.tar", "", theOther, 5, "other"), 772,
         "Error updating file \"pkg...tar\". The file name is not valid."},
        {"hidden name by path", uatest::uploadBody(1, itsDir.file(".pkg.tar"), "", theOther, 0, ""), 772,
         "Error updating file \"" + itsDir.file(".pkg.tar") + "\". The file name is not valid."},
        {"control byte in a path", uatest::uploadBody(1, itsDir.file("a\tb/pkg.tar"), "", theOther, 0, ""), 772,
         "Error updating file \"" + itsDir.file("a.b/pkg.tar") + "\". The file name is not valid."},
        {"duplicate", uatest::uploadBody(1, "pkg.tar", "", theGood, 4, "good"), 1545,
         "Error uploading the update package. A package with this signature already exists."},
    };
    // The cases run one after another against the same manager, so any case that leaked a record
    // or a file would fail the checks of every later case.
    for (const auto& theCase : theCases) {
        SCOPED_TRACE(theCase.name);
        // Seeded with a marker so the test can see that a refused upload never writes the result.
        std::string theUnchanged = "unchanged";
        // The size cases announce 6 or 4 for the five bytes of "other"; the control-byte cases
        // expect each of \n, \x1b and \t to show as '.' in the message.
        const oxErrorMessage theError = upload(theCase.body, theUnchanged);
        EXPECT_EQ(theError.getErrorValue(), theCase.code);
        EXPECT_EQ(errorText(theError), theCase.text);
        EXPECT_EQ(theUnchanged, "unchanged");
        // A refused name or the duplicate signature adds no record of its own.
        EXPECT_EQ(manager().getUpdateInfos().size(), 1u);
        EXPECT_EQ(record(theGood), theGoodRecord);
        EXPECT_EQ(oxtest::readFile(theGoodRecord.tmpFileName), "good");
    }
}

// A signature that does not match the data removes the stored file, and the record is left failed.
TEST_F(Upload, BadSignatureDeletesTheFileAndFailsTheRecord) {
    const std::string theSignature = itsSigner.sign("the real content");
    // Three signatures are sent: the real one (over other content), a shortened copy and a
    // lengthened copy; all three must be refused the same way.
    for (const std::string& theSent : {theSignature, theSignature.substr(0, 510), theSignature + "00"}) {
        std::string theResult;
        const oxErrorMessage theError = upload(uatest::uploadBody(1, "pkg.tar", "", theSent, 5, "other"), theResult);
        EXPECT_EQ(theError.getErrorValue(), 1541);
        EXPECT_EQ(errorText(theError),
                  "Error updating file \"" + manager().getWorkDirectoryPath() + "/pkg.tar\". Verification failed.");
        const uaUpdateInfo theRecord = record(theSent);
        EXPECT_EQ(theRecord.updateStatus, 0);
        EXPECT_EQ(theRecord.tmpFileName, "");
        // After each refusal the work directory is empty again, so the next round starts from the
        // same state.
        EXPECT_TRUE(std::filesystem::is_empty(manager().getWorkDirectoryPath()));
    }
    // A failed upload does not block the same signature with the right content.
    std::string theResult;
    // 16 is the length of "the real content"; this success shows the earlier failures left nothing
    // behind under this signature.
    EXPECT_EQ(
        upload(uatest::uploadBody(1, "pkg.tar", "", theSignature, 16, "the real content"), theResult).getErrorValue(),
        0);
}

// A crash while the stored package is checked (its data has its name, its record says
// "uploading"): the next start removes the record and the file. The state on disk at that
// moment is kept aside, put back as a crash would have left it, and a start runs on it.
TEST_F(Upload, ACrashWhileThePackageIsCheckedLeavesNothingAfterTheNextStart) {
    // The snapshot of the data directory, taken while the package is being checked, goes here.
    const std::string theCopy = itsDir.file("crashed");
    std::string thePackageSeen;
    remakeManager([&](uaUpdateManager::Settings& ioSettings) {
        // The key supplier is called while the stored package is being verified, which gives the
        // test a hook at that exact moment.
        ioSettings.signingKey = [&] {
            // Only the first call takes the snapshot; the package "exit 0\n" is not empty, so
            // later calls skip this block.
            if (thePackageSeen.empty()) {
                thePackageSeen = oxtest::readFile(dataPath() + "/packages/pkg.tar");
                // The data directory is copied as it is at that moment: the file is under its
                // package name and the record says "uploading".
                std::filesystem::copy(dataPath(), theCopy, std::filesystem::copy_options::recursive);
            }
            return itsSigner.publicKeyHex();
        };
    });
    std::string theSignature;
    ASSERT_EQ(uploadPackage("pkg.tar", "", "exit 0\n", theSignature).getErrorValue(), 0);
    // Guards against a run in which the key was never asked for, which would make the rest of the
    // test prove nothing.
    ASSERT_FALSE(thePackageSeen.empty());

    // The running manager is dropped before its data directory is replaced by the snapshot taken
    // mid-check.
    itsManager.reset();
    std::filesystem::remove_all(dataPath());
    std::filesystem::rename(theCopy, dataPath());
    uaUpdateManager theStarted(itsSettings);
    oxErrorMessage theError;
    ASSERT_TRUE(theStarted.openDataDirectory(dataPath(), theError)) << theError.getText();
    // The record file is read on its own before loadRecordFile runs, to show that the snapshot
    // really holds the in-progress record.
    uaRecordFile::RecordMap theCrashed;
    uaRecordFile theFile;
    auto theData = std::make_shared<oxHeldDirectory>(dataPath());
    // The directory is held for the test's own effective user id before the record file is read
    // through it.
    theData->hold(::geteuid());
    theFile.setDirectory(std::move(theData));
    ASSERT_EQ(theFile.load(theCrashed), uaRecordFile::Outcome::loaded);
    ASSERT_EQ(theCrashed.size(), 1u);
    EXPECT_EQ(theCrashed.begin()->second.updateStatus, uaUpdateStatus_uploading);
    // Only this call does the cleanup: afterwards neither the record nor the package file remains.
    theStarted.loadRecordFile();
    EXPECT_TRUE(theStarted.getUpdateInfos().empty());
    EXPECT_TRUE(oxtest::namesIn(dataPath() + "/packages").empty());
}

// The exact size limit is accepted; the refusals sit one byte above it.
TEST_F(Upload, LargestPackageIsAccepted) {
    const std::string theData(uaUpdateManager::kMaxPackageSize, 'p');
    const std::string theSignature = itsSigner.sign(theData);
    std::string theResult;
    const oxErrorMessage theError = upload(
        uatest::uploadBody(1, "big.tar", "", theSignature, uaUpdateManager::kMaxPackageSize, theData), theResult);
    ASSERT_EQ(theError.getErrorValue(), 0) << errorText(theError);
    EXPECT_EQ(std::filesystem::file_size(record(theSignature).tmpFileName), uaUpdateManager::kMaxPackageSize);
}

// Sizes are checked while the body is parsed, before the update runs, by measuring what sits on
// disk in between.
TEST_F(Upload, DataPastWhatTheFieldsAllowIsNeverWritten) {
    const std::string theOther = itsSigner.sign("other");
    const std::string theLargest(uaUpdateManager::kMaxPackageSize + 1, 'p');
    const struct {
        const char* name;
        std::string body;
        uintmax_t mostStored;  // bytes the data file may hold while the body arrives
        std::string text;
    } theCases[] = {
        {"one byte past the announced size", uatest::uploadBody(1, "pkg.tar", "", theOther, 5, "other!"), 5,
         kOxUnexpectedDataText},
        {"announced size one past the largest", uatest::uploadBody(1, "pkg.tar", "", theOther, 78643201, "other"), 0,
         "Error updating file \"pkg.tar\". File is too large."},
        {"largest package and one byte more",
         uatest::uploadBody(1, "pkg.tar", "", theOther, uaUpdateManager::kMaxPackageSize, theLargest),
         uaUpdateManager::kMaxPackageSize, kOxUnexpectedDataText},
    };
    for (const auto& theCase : theCases) {
        SCOPED_TRACE(theCase.name);
        uaUploadBody theBody(manager());
        // Parsing alone returns 0 for these bodies; the refusal comes later, from uaUpdateThread.
        ASSERT_EQ(feed(theBody, theCase.body), 0);
        uintmax_t theStored = 0;
        // Everything under the test directory is summed, so stray data written anywhere in it
        // would count.
        for (const auto& [theName, theSize] : filesBelow(itsDir.str())) theStored += theSize;
        // Bytes beyond the announced size are never written: 5 of "other!", none for a size that
        // is too large, and exactly kMaxPackageSize for the largest size plus one byte.
        EXPECT_EQ(theStored, theCase.mostStored);

        std::string theResult;
        oxErrorMessage theError;
        // The update runs on the parsed body and refuses with 772 and the matching text; no record
        // is made.
        manager().uaUpdateThread(theBody, theResult, theError);
        EXPECT_EQ(theError.getErrorValue(), 772);
        EXPECT_EQ(errorText(theError), theCase.text);
        EXPECT_TRUE(manager().getUpdateInfos().empty());
    }
    // Each body goes out of scope at the end of its loop pass, and its data file goes with it.
    EXPECT_TRUE(filesBelow(itsDir.str()).empty());
}

TEST_F(Upload, BodyCutOffInItsDataLeavesNoFileAndNoRecord) {
    const std::string theData(100000, 'd');
    const std::string theBody = uatest::uploadBody(1, "pkg.tar", "", itsSigner.sign(theData), 100000, theData);
    {
        uaUploadBody theCut(manager());
        // Half the body is fed, which cuts it off inside the data because the data is 100000 bytes
        // long.
        ASSERT_EQ(feed(theCut, theBody.substr(0, theBody.size() / 2)), 0);
        // The data goes to its file as it arrives, under a name of its own.
        const auto theFiles = filesBelow(manager().getWorkDirectoryPath());
        ASSERT_EQ(theFiles.size(), 1u);
        EXPECT_EQ(theFiles.begin()->first.substr(0, 8), "oxupload");
        // Fields come before the data, so the stored bytes are half the body minus the field
        // bytes: with H field bytes, (H + 100000) / 2 - H.
        EXPECT_EQ(theFiles.begin()->second, theBody.size() / 2 - (theBody.size() - theData.size()));
    }
    // Destroying the cut-off body removes its data file, and no record was made.
    EXPECT_TRUE(filesBelow(itsDir.str()).empty());
    EXPECT_TRUE(manager().getUpdateInfos().empty());
}

TEST_F(Upload, FieldsBeyondTheirLimitAreRefusedWhileArriving) {
    const std::string theArgs(uaUploadBody::kMaxFieldSize, 'a');
    uaUploadBody theBody(manager());
    // Arguments of the full field limit push the fields as a whole over it, so the feed is refused
    // with 772 while the body arrives and nothing reaches disk.
    EXPECT_EQ(feed(theBody, uatest::uploadBody(1, "pkg.tar", theArgs, itsSigner.sign("x"), 1, "x")), 772);
    EXPECT_TRUE(filesBelow(itsDir.str()).empty());
    // Arguments that leave the fields within the limit are taken.
    std::string theResult;
    // 1024 bytes fewer leave room for the other fields under the limit.
    const std::string theShorter(uaUploadBody::kMaxFieldSize - 1024, 'a');
    const oxErrorMessage theError =
        upload(uatest::uploadBody(1, "pkg.tar", theShorter, itsSigner.sign("x"), 1, "x"), theResult);
    EXPECT_EQ(theError.getErrorValue(), 0) << errorText(theError);
    // The record is found by signing "x" again, which the test expects to give the same signature.
    EXPECT_EQ(record(itsSigner.sign("x")).additionalArgs, theShorter);
}

TEST_F(Upload, BodyEndingInsideItsFieldsThrows) {
    // An empty signature's place is taken by "aa", with size 0 and no data, so every prefix of
    // this body ends inside the fields.
    const std::string theBody = uatest::uploadBody(1, "pkg.tar", "", "aa", 0, "");
    // The prefixes are empty, one byte, five bytes and all but the last byte.
    for (size_t theLength : {size_t(0), size_t(1), size_t(5), theBody.size() - 1}) {
        std::string theResult;
        EXPECT_ANY_THROW(upload(theBody.substr(0, theLength), theResult)) << theLength;
    }
    // A parse that throws leaves no record.
    EXPECT_TRUE(manager().getUpdateInfos().empty());
}

TEST_F(Upload, LocalPackageIsCopiedFromThePackageDirectoryOnly) {
    // The name is an absolute path into the package directory; the size is announced and no data
    // follows.
    const std::string thePackages = remakeWithPackageDirectory();
    const std::string theLocal = thePackages + "/local.tar";
    oxtest::writeFile(theLocal, "local bytes");
    const std::string theSignature = itsSigner.sign("local bytes");

    std::string theResult;
    // 11 is the length of "local bytes" (5 + 1 + 5).
    const oxErrorMessage theError = upload(uatest::uploadBody(1, theLocal, "", theSignature, 11, ""), theResult);
    ASSERT_EQ(theError.getErrorValue(), 0) << errorText(theError);
    const uaUpdateInfo theRecord = record(theSignature);
    EXPECT_EQ(theRecord.originalFileName, theLocal);
    // The copy goes into the work directory under its base name; the record keeps the full
    // original path.
    EXPECT_EQ(theRecord.tmpFileName, manager().getWorkDirectoryPath() + "/local.tar");
    EXPECT_EQ(oxtest::readFile(theRecord.tmpFileName), "local bytes");
    // The original file in the package directory is left in place after the copy.
    EXPECT_EQ(oxtest::readFile(theLocal), "local bytes");

    // A bad signature deletes the copy, never the original.
    const std::string theOtherLocal = thePackages + "/other.tar";
    oxtest::writeFile(theOtherLocal, "other bytes");
    const std::string theWrongSignature = itsSigner.sign("not the other bytes");
    EXPECT_EQ(upload(uatest::uploadBody(1, theOtherLocal, "", theWrongSignature, 11, ""), theResult).getErrorValue(),
              1541);
    EXPECT_EQ(oxtest::readFile(theOtherLocal), "other bytes");
    // Only the copy in the work directory is removed on a failed verification.
    EXPECT_FALSE(std::filesystem::exists(manager().getWorkDirectoryPath() + "/other.tar"));

    // What lies elsewhere, what a link leads to, and what is no regular file are never
    // opened, not even to be refused.
    const std::string theOutside = itsDir.file("outside.tar");
    oxtest::writeFile(theOutside, "local bytes");
    std::filesystem::create_symlink(theOutside, thePackages + "/link.tar");
    std::filesystem::create_directory_symlink(itsDir.str(), thePackages + "/up");
    const std::string theFifo = thePackages + "/fifo.tar";
    // A FIFO in the package directory: the watch below shows it is not opened.
    ASSERT_EQ(::mkfifo(theFifo.c_str(), 0666), 0);
    const oxtest::AccessWatch theOutsideWatch(theOutside);
    const oxtest::AccessWatch theFifoWatch(theFifo);
    // Refused paths: outside the package directory, escaping by "..", a file link, a directory
    // link, a "./" component, a FIFO, a missing file, the directory itself and a system file; all
    // get the same text.
    for (const std::string& thePath : {theOutside, thePackages + "/../outside.tar", thePackages + "/link.tar",
                                       thePackages + "/up/outside.tar", thePackages + "/./local.tar", theFifo,
                                       thePackages + "/missing.tar", thePackages, std::string("/etc/passwd")}) {
        SCOPED_TRACE(thePath);
        const oxErrorMessage theRefusal = upload(uatest::uploadBody(1, thePath, "", theSignature, 11, ""), theResult);
        EXPECT_EQ(theRefusal.getErrorValue(), 772);
        EXPECT_EQ(errorText(theRefusal),
                  "Error updating file \"" + thePath + "\". The file is not in the package directory.");
    }
    // Empty event lists show that no refused path was opened or read.
    EXPECT_EQ(theOutsideWatch.events(), std::vector<uint32_t>());
    EXPECT_EQ(theFifoWatch.events(), std::vector<uint32_t>());
    EXPECT_EQ(oxtest::readFile(theOutside), "local bytes");
}

TEST_F(Upload, LocalPackageSwappedAfterItsNameWasResolvedIsRefused) {
    // The package directory is asked for after the package's name was resolved: right
    // then the test puts a link to an outside folder in place of the package's folder, as
    // a local user racing the agent could.
    const std::string thePackages = itsDir.file("packages");
    const std::string theOutside = itsDir.file("outside");
    std::filesystem::create_directories(thePackages + "/sub");
    std::filesystem::create_directories(theOutside);
    oxtest::writeFile(thePackages + "/sub/pkg.tar", "inside bytes");
    oxtest::writeFile(theOutside + "/pkg.tar", "outside bytes");
    bool theSwapped = false;
    remakeManager([&](uaUpdateManager::Settings& ioSettings) {
        // The paths are captured by value and the flag by reference, so the test can later see
        // that the callback ran.
        ioSettings.localPackageDirectory = [&theSwapped, thePackages, theOutside] {
            if (!theSwapped) {
                // The swap runs on the first call only: the real folder is moved aside and a link
                // to the outside folder takes its name.
                std::filesystem::rename(thePackages + "/sub", thePackages + "/sub.old");
                std::filesystem::create_directory_symlink(theOutside, thePackages + "/sub");
                theSwapped = true;
            }
            return thePackages;
        };
    });
    const std::string theSignature = itsSigner.sign("outside bytes");
    const oxtest::AccessWatch theWatch(theOutside + "/pkg.tar");
    std::string theResult;
    const oxErrorMessage theError =
        upload(uatest::uploadBody(1, thePackages + "/sub/pkg.tar", "", theSignature, 0, ""), theResult);
    // Confirms the package directory was asked for during this upload, so the swap really happened
    // in the middle of it.
    ASSERT_TRUE(theSwapped);
    EXPECT_EQ(theError.getErrorValue(), 772) << errorText(theError);
    // The refusal leaves no successful record for the outside file's signature.
    EXPECT_EQ(record(theSignature).updateStatus, 0);
    // Not even opened to be refused.
    EXPECT_EQ(theWatch.events(), std::vector<uint32_t>());
}

}  // namespace
