// The update records: the replacement rule, lookups ignoring letter case and the record
// file with its status changes, its trust check and its byte form.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>

#include "oxTestSupport.h"
#include "oxLogCapture.h"
#include "uaUpdateManager.h"

namespace {

uaUpdateInfo makeRecord(const std::string& inName, const std::string& inSignature, int inStatus) {
    uaUpdateInfo theRecord;
    theRecord.updateType = 1;
    theRecord.originalFileName = inName;
    theRecord.additionalArgs = "-x";
    theRecord.signature = inSignature;
    theRecord.fileSize = 10;
    theRecord.updateStatus = inStatus;
    return theRecord;
}

class UpdateRecords : public ::testing::Test {
protected:
    void SetUp() override {
        oxErrorMessage theError;
        ASSERT_TRUE(itsManager.openDataDirectory(itsData.str(), theError)) << theError.getText();
    }
    // A path in the work directory, where the agent's own package files lie.
    std::string workFile(const std::string& inName) const { return itsData.file("packages/" + inName); }

    // Elsewhere: where an older agent kept its packages and records.
    oxtest::TempDir itsDir;
    // The data directory, which holds the record file and the work directory.
    oxtest::TempDir itsData;
    uaUpdateManager itsManager{uaUpdateManager::Settings()};
};

TEST_F(UpdateRecords, BlankSignatureIsNotStored) {
    itsManager.storeUpdateInfo(makeRecord("a.tar", " \t", 2));
    itsManager.storeUpdateInfo(makeRecord("a.tar", "", 2));
    EXPECT_TRUE(itsManager.getUpdateInfos().empty());
}

TEST_F(UpdateRecords, NewerPackageOfTheSameNameReplacesTheOlderAndItsFiles) {
    uaUpdateInfo theOld = makeRecord("pkg.tar", "aa01", 2);
    theOld.tmpFileName = workFile("old.tar");
    theOld.tmpDirName = workFile("olddir");
    oxtest::writeFile(theOld.tmpFileName, "x");
    std::filesystem::create_directories(theOld.tmpDirName + "/inner");
    itsManager.storeUpdateInfo(theOld);
    // Files of a record from before that lie elsewhere (an older agent kept them in the
    // shared temporary directory) are not the agent's to remove.
    uaUpdateInfo theElsewhere = makeRecord("other.tar", "cc03", 2);
    theElsewhere.tmpFileName = itsDir.file("other.tar");
    theElsewhere.tmpDirName = itsDir.file("otherdir");
    oxtest::writeFile(theElsewhere.tmpFileName, "x");
    std::filesystem::create_directories(theElsewhere.tmpDirName);
    itsManager.storeUpdateInfo(theElsewhere);

    itsManager.storeUpdateInfo(makeRecord("pkg.tar", "bb02", 1));
    itsManager.storeUpdateInfo(makeRecord("other.tar", "dd04", 1));

    const auto theRecords = itsManager.getUpdateInfos();
    ASSERT_EQ(theRecords.size(), 2u);
    EXPECT_EQ(theRecords.count("aa01"), 0u);
    EXPECT_EQ(theRecords.at("bb02").updateStatus, 1);
    EXPECT_FALSE(std::filesystem::exists(theOld.tmpFileName));
    EXPECT_FALSE(std::filesystem::exists(theOld.tmpDirName));
    EXPECT_TRUE(std::filesystem::exists(theElsewhere.tmpFileName));
    EXPECT_TRUE(std::filesystem::exists(theElsewhere.tmpDirName));
}

TEST_F(UpdateRecords, SecondStoreOfTheSamePackageKeepsItsFiles) {
    uaUpdateInfo theRecord = makeRecord("pkg.tar", "aa01", 1);
    theRecord.tmpFileName = workFile("pkg.tar");
    oxtest::writeFile(theRecord.tmpFileName, "x");
    itsManager.storeUpdateInfo(theRecord);
    theRecord.updateStatus = 2;
    itsManager.storeUpdateInfo(theRecord);
    EXPECT_TRUE(std::filesystem::exists(theRecord.tmpFileName));
    uaUpdateInfo theFound;
    ASSERT_TRUE(itsManager.getUpdateInfo("aa01", theFound));
    EXPECT_EQ(theFound, theRecord);
}

TEST_F(UpdateRecords, ReplacementNeverRemovesTheNewRecordsOwnFiles) {
    // An older record whose file vanished may name the path the newer package now uses;
    // records differing only in the signature's letter case are one package.
    uaUpdateInfo theOld = makeRecord("pkg.tar", "aa01", 2);
    theOld.tmpFileName = workFile("pkg.tar");
    itsManager.storeUpdateInfo(theOld);
    uaUpdateInfo theNew = makeRecord("pkg.tar", "bb02", 2);
    theNew.tmpFileName = theOld.tmpFileName;
    oxtest::writeFile(theNew.tmpFileName, "new");
    itsManager.storeUpdateInfo(theNew);
    EXPECT_EQ(oxtest::readFile(theNew.tmpFileName), "new");

    theNew.signature = "BB02";
    itsManager.storeUpdateInfo(theNew);
    EXPECT_EQ(oxtest::readFile(theNew.tmpFileName), "new");
    EXPECT_EQ(itsManager.getUpdateInfos().size(), 1u);
}

TEST_F(UpdateRecords, LookupsIgnoreLetterCase) {
    itsManager.storeUpdateInfo(makeRecord("pkg.tar", "abCD", 2));
    uaUpdateInfo theFound;
    EXPECT_TRUE(itsManager.getUpdateInfo("ABcd", theFound));
    EXPECT_EQ(theFound.signature, "abCD");
    itsManager.setUpdateStatus("ABCD", 4);
    EXPECT_TRUE(itsManager.getUpdateInfo("abcd", theFound));
    EXPECT_EQ(theFound.updateStatus, 4);

    uaUpdateInfo theMissing = makeRecord("keep", "keep", 3);
    EXPECT_FALSE(itsManager.getUpdateInfo("ef01", theMissing));
    EXPECT_EQ(theMissing.updateStatus, 0);
    EXPECT_EQ(theMissing.originalFileName, "keep");
    itsManager.setUpdateStatus("ef01", 2);
    EXPECT_EQ(itsManager.getUpdateInfos().size(), 1u);
}

TEST_F(UpdateRecords, RecordFileHasItsByteFormAndRunningStepsChangeStatus) {
    uaUpdateManager::RecordMap theRecords;
    uaUpdateInfo theInstalling = makeRecord("a<&>\".tar", "aa01", 3);
    theInstalling.tmpFileName = "/tmp/x/a.tar";
    theRecords["aa01"] = theInstalling;
    theRecords["bb02"] = makeRecord("b.tar", "bb02", 1);
    itsManager.saveUpdateInfos(theRecords);

    const std::string theExpected =
        "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n"
        "<updates>\n"
        "    <update>\n"
        "        <updateType>1</updateType>\n"
        "        <originalFileName>a&lt;&amp;&gt;&quot;.tar</originalFileName>\n"
        "        <additionalArgs>-x</additionalArgs>\n"
        "        <signature>aa01</signature>\n"
        "        <fileSize>10</fileSize>\n"
        "        <updateStatus>4</updateStatus>\n"
        "        <tmpFileName>/tmp/x/a.tar</tmpFileName>\n"
        "        <tmpDirName />\n"
        "    </update>\n"
        "    <update>\n"
        "        <updateType>1</updateType>\n"
        "        <originalFileName>b.tar</originalFileName>\n"
        "        <additionalArgs>-x</additionalArgs>\n"
        "        <signature>bb02</signature>\n"
        "        <fileSize>10</fileSize>\n"
        "        <updateStatus>0</updateStatus>\n"
        "        <tmpFileName />\n"
        "        <tmpDirName />\n"
        "    </update>\n"
        "</updates>\n";
    EXPECT_EQ(oxtest::readFile(itsManager.getRecordFilePath()), theExpected);

    uaUpdateManager::RecordMap theLoaded;
    itsManager.loadUpdateInfos(theLoaded);
    ASSERT_EQ(theLoaded.size(), 2u);
    theInstalling.updateStatus = 4;
    EXPECT_EQ(theLoaded["aa01"], theInstalling);
    EXPECT_EQ(theLoaded["bb02"].updateStatus, 0);
}

TEST_F(UpdateRecords, LoadSkipsIncompleteRecordsAndRunningStatuses) {
    oxtest::writeFile(itsManager.getRecordFilePath(),
                      "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<updates>"
                      "<update><updateType>1</updateType><originalFileName>a.tar</originalFileName>"
                      "<signature>aa</signature><updateStatus>2</updateStatus></update>"
                      "<item><updateType>2</updateType><originalFileName>b.tar</originalFileName>"
                      "<signature>bb</signature><fileSize>5</fileSize><updateStatus>3</updateStatus></item>"
                      "<update><updateType>1</updateType><originalFileName>c.tar</originalFileName>"
                      "<signature>cc</signature><fileSize>x</fileSize><updateStatus>2</updateStatus></update>"
                      "<update><updateType>1</updateType><originalFileName>d.tar</originalFileName>"
                      "<signature>dd</signature><fileSize>7</fileSize><updateStatus>2</updateStatus>"
                      "<tmpFileName>/w/d.tar</tmpFileName></update>"
                      "</updates>");
    ::chmod(itsManager.getRecordFilePath().c_str(), 0644);
    itsManager.loadAndRemoveRecordFile();
    const auto theRecords = itsManager.getUpdateInfos();
    ASSERT_EQ(theRecords.size(), 2u);
    EXPECT_EQ(theRecords.at("bb").updateStatus, 0);
    EXPECT_EQ(theRecords.at("bb").updateType, 2);
    EXPECT_EQ(theRecords.at("dd").tmpFileName, "/w/d.tar");
    EXPECT_EQ(theRecords.at("dd").fileSize, 7u);
    EXPECT_FALSE(std::filesystem::exists(itsManager.getRecordFilePath()));
}

// A record file that root may not trust (left while the data directory was open to others)
// is not read, not removed and not written over: the records of the map are not saved
// then, and a level-0 line says why.
TEST_F(UpdateRecords, UntrustedRecordFileIsNeitherLoadedNorReplaced) {
    const std::string theContent =
        "<updates><update><updateType>1</updateType><originalFileName>a.tar</originalFileName>"
        "<signature>aa</signature><fileSize>1</fileSize><updateStatus>2</updateStatus></update></updates>";
    const std::string thePath = itsManager.getRecordFilePath();
    const std::string theTarget = itsDir.file("elsewhere.xml");
    oxtest::writeFile(theTarget, theContent);
    ::chmod(theTarget.c_str(), 0644);

    struct Case {
        const char* name;
        std::function<void()> prepare;
    };
    const Case theCases[] = {
        {"writable by others", [&] { oxtest::writeFile(thePath, theContent); ::chmod(thePath.c_str(), 0666); }},
        {"writable by another group",
         [&] {
             oxtest::writeFile(thePath, theContent);
             ::chmod(thePath.c_str(), 0660);
             ASSERT_EQ(::chown(thePath.c_str(), 0, 1), 0);
         }},
        {"a second name", [&] { ASSERT_EQ(::link(theTarget.c_str(), thePath.c_str()), 0); }},
        {"symbolic link", [&] { ::symlink(theTarget.c_str(), thePath.c_str()); }},
        {"owned by another user", [&] {
             oxtest::writeFile(thePath, theContent);
             ::chmod(thePath.c_str(), 0644);
             ASSERT_EQ(::chown(thePath.c_str(), 1, 1), 0);
         }},
    };
    itsManager.storeUpdateInfo(makeRecord("b.tar", "bb", 2));
    for (const Case& theCase : theCases) {
        SCOPED_TRACE(theCase.name);
        std::filesystem::remove(thePath);
        theCase.prepare();
        struct stat theBefore {};
        ASSERT_EQ(::lstat(thePath.c_str(), &theBefore), 0);
        oxtest::LogCapture theLog;
        uaUpdateManager::RecordMap theLoaded;
        itsManager.loadUpdateInfos(theLoaded);
        EXPECT_TRUE(theLoaded.empty());
        EXPECT_TRUE(theLog.has(0, "The update records \"" + thePath + "\" are not used: it "));
        itsManager.loadAndRemoveRecordFile();
        itsManager.saveRecordFile();
        EXPECT_TRUE(theLog.has(0, "Unable to save the update records to \"" + thePath + "\""));
        struct stat theAfter {};
        ASSERT_EQ(::lstat(thePath.c_str(), &theAfter), 0);
        EXPECT_EQ(theAfter.st_ino, theBefore.st_ino);
        EXPECT_EQ(theAfter.st_mode, theBefore.st_mode);
        EXPECT_EQ(itsManager.getUpdateInfos().count("aa"), 0u);
    }
    EXPECT_EQ(oxtest::readFile(theTarget), theContent);
}

// The records lie in the data directory, never in the shared temporary directory: no
// name that another user made there (a directory, a link to root's file) is looked at.
TEST_F(UpdateRecords, RecordFileLiesInTheDataDirectory) {
    EXPECT_EQ(itsManager.getRecordFilePath(), itsData.file("oxUpdateInfo.xml"));
    uaUpdateManager::RecordMap theRecords;
    theRecords["aa"] = makeRecord("a.tar", "aa", 2);
    itsManager.saveUpdateInfos(theRecords);
    struct stat theStat {};
    ASSERT_EQ(::lstat(itsManager.getRecordFilePath().c_str(), &theStat), 0);
    EXPECT_TRUE(S_ISREG(theStat.st_mode));
    EXPECT_EQ(theStat.st_mode & 07777, 0600u);
    // Nothing but the record file and the work directory in the data directory.
    EXPECT_EQ(oxtest::namesIn(itsData.str()), (std::set<std::string>{"oxUpdateInfo.xml", "packages"}));
    uaUpdateManager::RecordMap theLoaded;
    itsManager.loadUpdateInfos(theLoaded);
    EXPECT_EQ(theLoaded.size(), 1u);
}

TEST_F(UpdateRecords, EmptyMapLeavesAnExistingFileAlone) {
    oxtest::writeFile(itsManager.getRecordFilePath(), "kept");
    itsManager.saveUpdateInfos({});
    EXPECT_EQ(oxtest::readFile(itsManager.getRecordFilePath()), "kept");
}

TEST_F(UpdateRecords, FailedSaveIsLoggedAndKeepsNothingHalfWritten) {
    uaUpdateManager theManager{uaUpdateManager::Settings()};
    oxErrorMessage theError;
    EXPECT_FALSE(theManager.openDataDirectory(itsDir.file("missing"), theError));
    uaUpdateManager::RecordMap theRecords;
    theRecords["aa"] = makeRecord("a.tar", "aa", 2);
    oxtest::LogCapture theLog;
    theManager.saveUpdateInfos(theRecords);
    EXPECT_FALSE(std::filesystem::exists(theManager.getRecordFilePath()));
    EXPECT_TRUE(theLog.has(0, "Unable to save the update records"));
}

}  // namespace
