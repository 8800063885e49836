// The update records: the replacement rule, lookups ignoring letter case and the record
// file with its status changes, its trust check and its byte form.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <set>

#include <tinyxml.h>

#include "oxLogCapture.h"
#include "oxTestSupport.h"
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
    // The record file of the data directory, as a start reads it and a save writes it.
    uaRecordFile::RecordMap storedRecords() const {
        uaRecordFile::RecordMap theRecords;
        EXPECT_EQ(recordFile().load(theRecords), uaRecordFile::Outcome::loaded);
        return theRecords;
    }
    void storeRecords(const uaRecordFile::RecordMap& inRecords) const {
        const uaRecordFile::Saved theSaved = recordFile().save(inRecords);
        ASSERT_TRUE(theSaved.isSaved()) << theSaved.why;
    }
    // Records over the data directory, as a start leaves them.
    std::unique_ptr<uaUpdateRecords> startedRecords() const {
        auto theRecords = std::make_unique<uaUpdateRecords>();
        theRecords->file().setDirectory(heldData());
        uaRecordFile::RecordMap theStored;
        const uaRecordFile::Outcome theOutcome = theRecords->load(theStored);
        EXPECT_TRUE(theOutcome == uaRecordFile::Outcome::missing || theOutcome == uaRecordFile::Outcome::loaded);
        theRecords->adopt(theStored, false);
        return theRecords;
    }
    std::shared_ptr<oxHeldDirectory> heldData() const {
        auto theData = std::make_shared<oxHeldDirectory>(itsData.str());
        theData->hold(::geteuid());
        return theData;
    }
    uaRecordFile recordFile() const {
        uaRecordFile theFile;
        theFile.setDirectory(heldData());
        return theFile;
    }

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

// The file holds the records as the map does, the statuses of running steps included: a
// start decides what becomes of those.
TEST_F(UpdateRecords, RecordFileHasItsByteForm) {
    uaUpdateManager::RecordMap theRecords;
    uaUpdateInfo theInstalling = makeRecord("a<&>\".tar", "aa01", 3);
    theInstalling.tmpFileName = "/tmp/x/a.tar";
    theRecords["aa01"] = theInstalling;
    theRecords["bb02"] = makeRecord("b.tar", "bb02", 1);
    storeRecords(theRecords);

    const std::string theExpected =
        "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n"
        "<updates>\n"
        "    <update>\n"
        "        <updateType>1</updateType>\n"
        "        <originalFileName>a&lt;&amp;&gt;&quot;.tar</originalFileName>\n"
        "        <additionalArgs>-x</additionalArgs>\n"
        "        <signature>aa01</signature>\n"
        "        <fileSize>10</fileSize>\n"
        "        <updateStatus>3</updateStatus>\n"
        "        <tmpFileName>/tmp/x/a.tar</tmpFileName>\n"
        "        <tmpDirName />\n"
        "    </update>\n"
        "    <update>\n"
        "        <updateType>1</updateType>\n"
        "        <originalFileName>b.tar</originalFileName>\n"
        "        <additionalArgs>-x</additionalArgs>\n"
        "        <signature>bb02</signature>\n"
        "        <fileSize>10</fileSize>\n"
        "        <updateStatus>1</updateStatus>\n"
        "        <tmpFileName />\n"
        "        <tmpDirName />\n"
        "    </update>\n"
        "</updates>\n";
    EXPECT_EQ(oxtest::readFile(itsManager.getRecordFilePath()), theExpected);
    EXPECT_EQ(storedRecords(), theRecords);
}

TEST_F(UpdateRecords, LoadSkipsIncompleteRecords) {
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
    itsManager.loadRecordFile();
    const auto theRecords = itsManager.getUpdateInfos();
    ASSERT_EQ(theRecords.size(), 2u);
    EXPECT_EQ(theRecords.at("bb").updateStatus, 0);
    EXPECT_EQ(theRecords.at("bb").updateType, 2);
    EXPECT_EQ(theRecords.at("dd").tmpFileName, "/w/d.tar");
    EXPECT_EQ(theRecords.at("dd").fileSize, 7u);
    // The file stays, written again with what the start changed.
    EXPECT_EQ(storedRecords(), theRecords);
}

// A record that a start cannot read (a number past what it holds, a status that is no
// decimal number, a comment before a field's text, a field missing) is named in one line
// with its place and why, and kept as its bytes stood: every save writes it back in its
// place (after the record that stood before it), through changes and a restart. It matches
// no package: a newer package of the name it holds does not remove it, and the start keeps
// the directory it names.
TEST_F(UpdateRecords, ARecordThatCannotBeReadIsKeptAsItStood) {
    const struct {
        const char* name;
        std::string field;
        std::string why;
    } theCases[] = {
        {"a size past 2^32", "<fileSize>4294967296</fileSize>",
         "its \"fileSize\" \"4294967296\" is no whole number from 0 to 4294967295"},
        {"a size past 2^64", "<fileSize>18446744073709551616</fileSize>",
         "its \"fileSize\" \"18446744073709551616\" is no whole number from 0 to 4294967295"},
        {"a status of -1", "<updateStatus>-1</updateStatus>",
         "its \"updateStatus\" \"-1\" is no whole number from 0 to 4294967295"},
        {"a status in hexadecimal", "<updateStatus>0x4</updateStatus>",
         "its \"updateStatus\" \"0x4\" is no whole number from 0 to 4294967295"},
        {"a comment before the status", "<updateStatus><!-- x -->4</updateStatus>",
         "its \"updateStatus\" holds markup before its text"},
        {"no signature", "<signature />", "its \"signature\" is empty"},
    };
    // Each unreadable record is a good one of the name "pkg.tar" with one field changed; the
    // first names an unpacked directory, which a start would remove were it named by none.
    const auto unreadable = [&](size_t inCase) {
        const std::string theSignature = "bb0" + std::to_string(inCase);
        std::string theText =
            "    <update>\n        <updateType>1</updateType>\n"
            "        <originalFileName>pkg.tar</originalFileName>\n"
            "        <additionalArgs />\n        <signature>" +
            theSignature +
            "</signature>\n        <fileSize>10</fileSize>\n"
            "        <updateStatus>2</updateStatus>\n        <tmpFileName />\n"
            "        <tmpDirName>" +
            (inCase == 0 ? workFile("unpackKEEP00") : std::string()) + "</tmpDirName>\n    </update>\n";
        const std::string theField = theCases[inCase].field;
        const std::string theName = theField.substr(1, theField.find_first_of(" >") - 1);
        const size_t theAt = theText.find("<" + theName);
        const size_t theEnd = theText.find('\n', theAt);
        return theText.replace(theAt, theEnd - theAt, theField);
    };
    const std::string theHead = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<updates>\n";
    const std::string theTail = "</updates>\n";
    uaUpdateInfo theFirst = makeRecord("a.tar", "aa01", 2);
    uaUpdateInfo theOlder = makeRecord("pkg.tar", "cc03", 2);
    // Two before every record, two after the first and two after the last.
    const std::string theFile = theHead + unreadable(0) + unreadable(1) + uaRecordFile::recordText(theFirst) +
                                unreadable(2) + unreadable(3) + uaRecordFile::recordText(theOlder) + unreadable(4) +
                                unreadable(5) + theTail;
    oxtest::writeFile(itsManager.getRecordFilePath(), theFile);
    ::chmod(itsManager.getRecordFilePath().c_str(), 0600);
    std::filesystem::create_directories(workFile("unpackKEEP00"));

    oxtest::LogCapture theLog;
    itsManager.loadRecordFile();
    const std::vector<std::string> theLines = theLog.linesAt(2);
    ASSERT_EQ(theLines.size(), std::size(theCases));
    const size_t thePlaces[] = {1, 2, 4, 5, 7, 8};
    for (size_t theCase = 0; theCase < std::size(theCases); ++theCase) {
        SCOPED_TRACE(theCases[theCase].name);
        const std::string theLine =
            "The update record " + std::to_string(thePlaces[theCase]) + " of \"" + itsManager.getRecordFilePath() +
            "\" (line " + std::to_string(3 + 10 * theCase + (theCase >= 2 ? 10 : 0) + (theCase >= 4 ? 10 : 0)) +
            ") cannot be read: " + theCases[theCase].why +
            ". It is kept in the file as it stands, and no package is matched to it.";
        EXPECT_EQ(theLines[theCase], theLine);
    }
    EXPECT_EQ(itsManager.getUpdateInfos().size(), 2u);
    EXPECT_TRUE(std::filesystem::is_directory(workFile("unpackKEEP00")));

    // A newer package of the name replaces the older one, and no unreadable one.
    const uaUpdateInfo theNewer = makeRecord("pkg.tar", "dd04", 2);
    ASSERT_TRUE(itsManager.storeUpdateInfo(theNewer).isSaved());
    theFirst.updateStatus = 4;
    ASSERT_TRUE(itsManager.setUpdateStatus("aa01", 4).isSaved());
    const std::string theSaved = theHead + unreadable(0) + unreadable(1) + uaRecordFile::recordText(theFirst) +
                                 unreadable(2) + unreadable(3) + unreadable(4) + unreadable(5) +
                                 uaRecordFile::recordText(theNewer) + theTail;
    EXPECT_EQ(oxtest::readFile(itsManager.getRecordFilePath()), theSaved);

    // A restart finds them again, keeps them through its changes and their directory.
    uaUpdateManager theRestarted{uaUpdateManager::Settings()};
    oxErrorMessage theError;
    ASSERT_TRUE(theRestarted.openDataDirectory(itsData.str(), theError)) << theError.getText();
    theLog.clear();
    theRestarted.loadRecordFile();
    EXPECT_EQ(theLog.count(2, "cannot be read"), std::size(theCases));
    EXPECT_EQ(theRestarted.getUpdateInfos(), (uaRecordFile::RecordMap{{"aa01", theFirst}, {"dd04", theNewer}}));
    EXPECT_TRUE(std::filesystem::is_directory(workFile("unpackKEEP00")));
    ASSERT_TRUE(theRestarted.setUpdateStatus("aa01", 0).isSaved());
    theFirst.updateStatus = 0;
    EXPECT_EQ(oxtest::readFile(itsManager.getRecordFilePath()),
              theHead + unreadable(0) + unreadable(1) + uaRecordFile::recordText(theFirst) + unreadable(2) +
                  unreadable(3) + unreadable(4) + unreadable(5) + uaRecordFile::recordText(theNewer) + theTail);
}

// A record file whose records TinyXML would not all read, or not as the parts that a save
// writes back, is never taken for one that holds only what was read: a save would drop the
// rest. TinyXML stops at text or a broken declaration at the top level without an error and
// reads the first "updates" alone; a declaration's quoted '>' hides markup from the walk
// that finds each record's bytes, so that the bytes of one record that cannot be read would
// stand for another; and its parse goes one call deeper a level, also below markup that it
// ends at its first '>' whatever the quotes ("<-x a=\">"). Each such file is refused
// with a level-0 line (a level-2 one for the depth), reads no record, and no change writes
// it over; a file whose parts stand as TinyXML reads them (the same declaration after the
// records) is taken, its records that cannot be read kept as they stood.
TEST_F(UpdateRecords, AFileWhoseRecordsWouldNotAllBeReadIsRefused) {
    const std::string theHead = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n";
    const std::string theGood = uaRecordFile::recordText(makeRecord("a.tar", "aa01", 2));
    const auto unreadable = [](const std::string& inSize) {
        return "    <update><updateType>1</updateType><originalFileName>u.tar</originalFileName><signature>u" + inSize +
               "</signature><fileSize>" + inSize + "</fileSize><updateStatus>2</updateStatus></update>\n";
    };
    const std::string theHidden = "    <?xml version=\"><update/>\" ?>\n";
    std::string theNested;
    for (const std::string theLevel : {"<a>", "</a>"}) {
        for (int theCount = 0; theCount < 100000; ++theCount) theNested += theLevel;
    }
    const struct {
        const char* name;
        std::string file;
        int level;
        std::string why;
    } theCases[] = {
        {"text before updates", theHead + "x\n<updates>\n" + theGood + "</updates>\n", 0,
         "its \"updates\" element is not read"},
        {"a declaration that cannot be read before updates",
         "<?xml version=x\"1.0\" ?>\n<updates>\n" + theGood + "</updates>\n", 0, "its \"updates\" element is not read"},
        {"a second updates",
         theHead + "<updates>\n" + theGood + "</updates>\n<updates>\n" + unreadable("-1") + "</updates>\n", 0,
         "it holds more than one element at its top level"},
        {"another top element", theHead + "<Updates>\n" + theGood + "</Updates>\n", 0,
         "its top element is no \"updates\" element"},
        {"a declaration whose quoted '>' hides an element",
         theHead + "<updates>\n" + theGood + theHidden + unreadable("-1") + unreadable("-2") + "</updates>\n", 0,
         "nor kept as it stands"},
        {"elements nested deeper than the limit",
         theHead + "<updates>\n" + theGood + "    <update>" + theNested + "</update>\n</updates>\n", 2,
         "elements nested deeper than 512 levels"},
        {"the same behind markup that TinyXML ends at its first '>'",
         theHead + "<updates>\n" + theGood + "    <-x a=\"><update>" + theNested + "</update>\">\n</updates>\n", 2,
         "elements nested deeper than 512 levels"},
    };
    const std::string thePath = itsManager.getRecordFilePath();
    for (const auto& theCase : theCases) {
        SCOPED_TRACE(theCase.name);
        oxtest::writeFile(thePath, theCase.file);
        ::chmod(thePath.c_str(), 0600);
        uaUpdateManager theManager{uaUpdateManager::Settings()};
        oxErrorMessage theError;
        ASSERT_TRUE(theManager.openDataDirectory(itsData.str(), theError)) << theError.getText();
        oxtest::LogCapture theLog;
        theManager.loadRecordFile();
        EXPECT_EQ(theLog.count(theCase.level, theCase.why), 1u);
        EXPECT_TRUE(theManager.getUpdateInfos().empty());
        EXPECT_FALSE(theManager.storeUpdateInfo(makeRecord("b.tar", "bb", 2)).isSaved());
        theManager.saveRecordFile();
        EXPECT_EQ(oxtest::readFile(thePath), theCase.file);
    }

    // The same declaration after the records hides nothing that TinyXML reads as a record.
    const std::string theFile =
        theHead + "<updates>\n" + theGood + unreadable("-1") + unreadable("-2") + theHidden + "</updates>\n";
    oxtest::writeFile(thePath, theFile);
    ::chmod(thePath.c_str(), 0600);
    oxtest::LogCapture theLog;
    itsManager.loadRecordFile();
    EXPECT_EQ(theLog.count(2, "cannot be read"), 2u);
    ASSERT_TRUE(itsManager.setUpdateStatus("aa01", 4).isSaved());
    EXPECT_EQ(oxtest::readFile(thePath), theHead + "<updates>\n" +
                                             uaRecordFile::recordText(makeRecord("a.tar", "aa01", 4)) +
                                             unreadable("-1") + unreadable("-2") + "</updates>\n");
}

// A record file that root may not trust (left while the data directory was open to others)
// is not read, not removed and not written over: the records of the map are not saved
// then, neither at a change nor at the stop, and a level-0 line says why.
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
        {"writable by others",
         [&] {
             oxtest::writeFile(thePath, theContent);
             ::chmod(thePath.c_str(), 0666);
         }},
        {"writable by another group",
         [&] {
             oxtest::writeFile(thePath, theContent);
             ::chmod(thePath.c_str(), 0660);
             ASSERT_EQ(::chown(thePath.c_str(), 0, 1), 0);
         }},
        {"a second name", [&] { ASSERT_EQ(::link(theTarget.c_str(), thePath.c_str()), 0); }},
        {"symbolic link", [&] { ::symlink(theTarget.c_str(), thePath.c_str()); }},
        {"owned by another user",
         [&] {
             oxtest::writeFile(thePath, theContent);
             ::chmod(thePath.c_str(), 0644);
             ASSERT_EQ(::chown(thePath.c_str(), 1, 1), 0);
         }},
    };
    for (const Case& theCase : theCases) {
        SCOPED_TRACE(theCase.name);
        std::filesystem::remove(thePath);
        theCase.prepare();
        struct stat theBefore {};
        ASSERT_EQ(::lstat(thePath.c_str(), &theBefore), 0);
        uaUpdateManager theManager{uaUpdateManager::Settings()};
        oxErrorMessage theError;
        ASSERT_TRUE(theManager.openDataDirectory(itsData.str(), theError)) << theError.getText();
        oxtest::LogCapture theLog;
        theManager.loadRecordFile();
        EXPECT_TRUE(theLog.has(0, "The update records \"" + thePath + "\" are not used: it "));
        theManager.storeUpdateInfo(makeRecord("b.tar", "bb", 2));
        EXPECT_EQ(theLog.count(0, "Unable to save the update records to \"" + thePath + "\""), 1u);
        theManager.saveRecordFile();
        EXPECT_EQ(theLog.count(0, "Unable to save the update records to \"" + thePath + "\""), 2u);
        struct stat theAfter {};
        ASSERT_EQ(::lstat(thePath.c_str(), &theAfter), 0);
        EXPECT_EQ(theAfter.st_ino, theBefore.st_ino);
        EXPECT_EQ(theAfter.st_mode, theBefore.st_mode);
        EXPECT_EQ(theManager.getUpdateInfos().count("aa"), 0u);
        EXPECT_EQ(theManager.getUpdateInfos().count("bb"), 1u);
    }
    EXPECT_EQ(oxtest::readFile(theTarget), theContent);
}

// The records lie in the data directory, never in the shared temporary directory: no
// name that another user made there (a directory, a link to root's file) is looked at.
TEST_F(UpdateRecords, RecordFileLiesInTheDataDirectory) {
    EXPECT_EQ(itsManager.getRecordFilePath(), itsData.file("oxUpdateInfo.xml"));
    uaUpdateManager::RecordMap theRecords;
    theRecords["aa"] = makeRecord("a.tar", "aa", 2);
    storeRecords(theRecords);
    struct stat theStat {};
    ASSERT_EQ(::lstat(itsManager.getRecordFilePath().c_str(), &theStat), 0);
    EXPECT_TRUE(S_ISREG(theStat.st_mode));
    EXPECT_EQ(theStat.st_mode & 07777, 0600u);
    // Nothing but the record file and the work directory in the data directory.
    EXPECT_EQ(oxtest::namesIn(itsData.str()), (std::set<std::string>{"oxUpdateInfo.xml", "packages"}));
    EXPECT_EQ(storedRecords().size(), 1u);
}

TEST_F(UpdateRecords, FailedSaveIsLoggedAndKeepsNothingHalfWritten) {
    uaUpdateManager theManager{uaUpdateManager::Settings()};
    oxErrorMessage theError;
    EXPECT_FALSE(theManager.openDataDirectory(itsDir.file("missing"), theError));
    oxtest::LogCapture theLog;
    theManager.storeUpdateInfo(makeRecord("a.tar", "aa", 2));
    EXPECT_FALSE(std::filesystem::exists(theManager.getRecordFilePath()));
    EXPECT_EQ(theLog.count(0, "Unable to save the update records"), 1u);
}

// Names and arguments come back from the file as they were stored, whatever their blanks,
// tabs, line ends, references and bytes; the text also reads back so when a reader
// condenses white space (as a reader with TinyXML's default does).
TEST_F(UpdateRecords, RecordsReadBackByteForByte) {
    const std::string theValues[] = {
        "one 'two  spaces' ' lead'",
        "two  blanks.tar",
        " lead.tar",
        "trail.tar ",
        "\ttab\t.tar",
        "line\nend",
        "cr\r\nlf\n\r",
        "   ",
        "\t\n",
        "a&#x41;b&amp;c",
        "]]>x<![CDATA[",
        "caf\xC3\xA9.tar",
        "\xFF\xFE\x80",
        "back\\slash",
        "<&>\"'",
        "\x01\x1F\x7F",
        "a \t b",
    };
    int theIndex = 0;
    for (const std::string& theValue : theValues) {
        uaUpdateInfo theRecord = makeRecord(theValue, "sig" + std::to_string(theIndex++), 4);
        theRecord.additionalArgs = theValue;
        theRecord.tmpFileName = workFile(theValue);
        itsManager.storeUpdateInfo(theRecord);
    }
    const uaUpdateManager::RecordMap theStored = itsManager.getUpdateInfos();
    ASSERT_EQ(theStored.size(), std::size(theValues));

    const std::string theText = oxtest::readFile(itsManager.getRecordFilePath());
    const oxtest::ScopedWhiteSpaceSetting theSetting;
    for (const bool theCondensed : {true, false}) {
        SCOPED_TRACE(theCondensed ? "condensing" : "keeping white space");
        TiXmlBase::SetCondenseWhiteSpace(theCondensed);
        uaUpdateManager theRestarted{uaUpdateManager::Settings()};
        oxErrorMessage theError;
        ASSERT_TRUE(theRestarted.openDataDirectory(itsData.str(), theError)) << theError.getText();
        theRestarted.loadRecordFile();
        EXPECT_EQ(theRestarted.getUpdateInfos(), theStored);
        EXPECT_EQ(TiXmlBase::IsWhiteSpaceCondensed(), theCondensed);

        TiXmlDocument theDocument;
        theDocument.Parse(theText.c_str(), nullptr, TIXML_ENCODING_LEGACY);
        ASSERT_FALSE(theDocument.Error()) << theDocument.ErrorDesc();
        size_t theRead = 0;
        for (const TiXmlElement* theUpdate = theDocument.RootElement()->FirstChildElement("update"); theUpdate;
             theUpdate = theUpdate->NextSiblingElement("update"), ++theRead) {
            const uaUpdateInfo& theExpected = theStored.at(theUpdate->FirstChildElement("signature")->GetText());
            for (const char* theField : {"originalFileName", "additionalArgs"}) {
                const TiXmlNode* theText = theUpdate->FirstChildElement(theField)->FirstChild();
                ASSERT_NE(theText, nullptr);
                EXPECT_EQ(theText->ValueStr(), theExpected.originalFileName) << theField;
            }
        }
        EXPECT_EQ(theRead, std::size(theValues));
    }
}

// A file that an agent before wrote (raw blanks in its texts, a reference a byte) reads back
// as that agent had its records; its bytes here are that agent's own.
TEST_F(UpdateRecords, AFileOfTheFormerAgentReadsBackAsItWasWritten) {
    oxtest::writeFile(itsManager.getRecordFilePath(),
                      "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n"
                      "<updates>\n"
                      "    <update>\n"
                      "        <updateType>1</updateType>\n"
                      "        <originalFileName>caf&#xC3;&#xA9; &amp;amp; x.tgz</originalFileName>\n"
                      "        <additionalArgs>  </additionalArgs>\n"
                      "        <signature>0cf9fe124d4</signature>\n"
                      "        <fileSize>217</fileSize>\n"
                      "        <updateStatus>2</updateStatus>\n"
                      "        <tmpFileName>/tmp/uarec/t1/data/packages/caf&#xC3;&#xA9; &amp;amp; x.tgz</tmpFileName>\n"
                      "        <tmpDirName />\n"
                      "    </update>\n"
                      "    <update>\n"
                      "        <updateType>1</updateType>\n"
                      "        <originalFileName>two  blanks.tar</originalFileName>\n"
                      "        <additionalArgs>one &apos;two  spaces&apos; &apos; lead&apos;&#x09;&#xC3;&#xA9; "
                      "</additionalArgs>\n"
                      "        <signature>6dd4981d420</signature>\n"
                      "        <fileSize>10240</fileSize>\n"
                      "        <updateStatus>2</updateStatus>\n"
                      "        <tmpFileName>/tmp/uarec/t1/data/packages/two  blanks.tar</tmpFileName>\n"
                      "        <tmpDirName />\n"
                      "    </update>\n"
                      "</updates>\n");
    ::chmod(itsManager.getRecordFilePath().c_str(), 0600);
    itsManager.loadRecordFile();
    const auto theRecords = itsManager.getUpdateInfos();
    ASSERT_EQ(theRecords.size(), 2u);
    EXPECT_EQ(theRecords.at("0cf9fe124d4").originalFileName, "caf\xC3\xA9 &amp; x.tgz");
    // Arguments of blanks alone were dropped by that agent's writer already.
    EXPECT_EQ(theRecords.at("0cf9fe124d4").additionalArgs, "");
    EXPECT_EQ(theRecords.at("0cf9fe124d4").tmpFileName, "/tmp/uarec/t1/data/packages/caf\xC3\xA9 &amp; x.tgz");
    EXPECT_EQ(theRecords.at("6dd4981d420").originalFileName, "two  blanks.tar");
    EXPECT_EQ(theRecords.at("6dd4981d420").additionalArgs, "one 'two  spaces' ' lead'\t\xC3\xA9 ");
    EXPECT_EQ(theRecords.at("6dd4981d420").tmpFileName, "/tmp/uarec/t1/data/packages/two  blanks.tar");
    EXPECT_EQ(theRecords.at("6dd4981d420").fileSize, 10240u);
    EXPECT_EQ(theRecords.at("6dd4981d420").updateStatus, 2);
}

// Each change, of every kind, is in the file when the call that made it returns, and the
// call says so.
TEST_F(UpdateRecords, EveryChangeIsInTheFileWhenItsCallReturns) {
    const std::unique_ptr<uaUpdateRecords> theStarted = startedRecords();
    uaUpdateRecords& theRecords = *theStarted;
    using IfUnsaved = uaUpdateRecords::IfUnsaved;
    const struct {
        const char* name;
        std::function<uaUpdateRecords::Saved()> change;
    } theChanges[] = {
        {"stored", [&] { return theRecords.replace(makeRecord("a.tar", "aa01", 1), IfUnsaved::undo); }},
        {"put", [&] { return theRecords.put(makeRecord("b.tar", "bb02", 1), IfUnsaved::keep); }},
        {"status", [&] { return theRecords.setStatus("AA01", 2, IfUnsaved::keep); }},
        {"replaced by name", [&] { return theRecords.replace(makeRecord("a.tar", "cc03", 2), IfUnsaved::keep); }},
        {"put again, in other letters",
         [&] { return theRecords.put(makeRecord("b.tar", "BB02", 4), IfUnsaved::undo); }},
    };
    for (const auto& theChange : theChanges) {
        SCOPED_TRACE(theChange.name);
        const uaUpdateRecords::Saved theSaved = theChange.change();
        EXPECT_TRUE(theSaved.isMade() && theSaved.isSaved()) << theSaved.why;
        EXPECT_EQ(storedRecords(), theRecords.all());
        EXPECT_TRUE(theRecords.isFileCurrent());
    }
    EXPECT_EQ(theRecords.all().size(), 2u);
}

// A change whose save fails (here: the data directory has become writable by others) says
// why; kept, it stays in memory and is saved with the next change; taken back, the records
// are as they were, those that a replacement removed included. The file stays as it was.
TEST_F(UpdateRecords, AChangeThatCannotBeSavedIsKeptOrTakenBack) {
    using IfUnsaved = uaUpdateRecords::IfUnsaved;
    const struct {
        const char* name;
        std::function<uaUpdateRecords::Saved(uaUpdateRecords&, IfUnsaved)> change;
        std::function<void(uaUpdateRecords::RecordMap&)> made;
    } theChanges[] = {
        {"put",
         [](uaUpdateRecords& ioRecords, IfUnsaved inIf) { return ioRecords.put(makeRecord("c.tar", "cc03", 1), inIf); },
         [](uaUpdateRecords::RecordMap& ioMap) { ioMap["cc03"] = makeRecord("c.tar", "cc03", 1); }},
        {"put over",
         [](uaUpdateRecords& ioRecords, IfUnsaved inIf) { return ioRecords.put(makeRecord("a.tar", "AA01", 4), inIf); },
         [](uaUpdateRecords::RecordMap& ioMap) {
             ioMap.erase("aa01");
             ioMap["AA01"] = makeRecord("a.tar", "AA01", 4);
         }},
        {"replace",
         [](uaUpdateRecords& ioRecords, IfUnsaved inIf) {
             return ioRecords.replace(makeRecord("a.tar", "dd04", 2), inIf);
         },
         [](uaUpdateRecords::RecordMap& ioMap) {
             ioMap.erase("aa01");
             ioMap["dd04"] = makeRecord("a.tar", "dd04", 2);
         }},
        {"status", [](uaUpdateRecords& ioRecords, IfUnsaved inIf) { return ioRecords.setStatus("BB02", 3, inIf); },
         [](uaUpdateRecords::RecordMap& ioMap) { ioMap["bb02"].updateStatus = 3; }},
    };
    for (const auto& theChange : theChanges) {
        for (const IfUnsaved theIf : {IfUnsaved::keep, IfUnsaved::undo}) {
            SCOPED_TRACE(std::string(theChange.name) + (theIf == IfUnsaved::keep ? ", kept" : ", taken back"));
            ::chmod(itsData.str().c_str(), 0700);
            std::filesystem::remove(recordFile().getPath());
            const std::unique_ptr<uaUpdateRecords> theStarted = startedRecords();
            uaUpdateRecords& theRecords = *theStarted;
            ASSERT_TRUE(theRecords.put(makeRecord("a.tar", "aa01", 2), IfUnsaved::keep).isSaved());
            ASSERT_TRUE(theRecords.put(makeRecord("b.tar", "bb02", 2), IfUnsaved::keep).isSaved());
            const uaUpdateRecords::RecordMap theBefore = theRecords.all();
            const std::string theFile = oxtest::readFile(recordFile().getPath());

            ::chmod(itsData.str().c_str(), 0777);
            const uaUpdateRecords::Saved theSaved = theChange.change(theRecords, theIf);
            EXPECT_FALSE(theSaved.isSaved());
            EXPECT_EQ(theSaved.isMade(), theIf == IfUnsaved::keep);
            EXPECT_NE(theSaved.why.find("can be written by other users"), std::string::npos) << theSaved.why;
            uaUpdateRecords::RecordMap theExpected = theBefore;
            if (theIf == IfUnsaved::keep) theChange.made(theExpected);
            EXPECT_EQ(theRecords.all(), theExpected);
            EXPECT_EQ(oxtest::readFile(recordFile().getPath()), theFile);

            ::chmod(itsData.str().c_str(), 0700);
            theRecords.saveAtStop();
            EXPECT_EQ(storedRecords(), theExpected);
        }
    }
}

// What the agent writes a start reads: a change that would make the file larger than a
// start reads is refused before it is made, the records and the file as they were; one
// that fills it to that size is saved and read back.
TEST_F(UpdateRecords, TheRecordsNeverGrowPastWhatAStartReads) {
    using IfUnsaved = uaUpdateRecords::IfUnsaved;
    const std::unique_ptr<uaUpdateRecords> theStarted = startedRecords();
    uaUpdateRecords& theRecords = *theStarted;
    uaUpdateInfo theLarge = makeRecord("large.tar", "aa01", 2);
    theLarge.additionalArgs = "x";
    const size_t theOneByte = uaRecordFile::documentSize(uaRecordFile::recordText(theLarge).size());
    theLarge.additionalArgs.assign(uaRecordFile::kMaxSize - theOneByte + 1, 'x');
    const uaUpdateRecords::Saved theFull = theRecords.put(theLarge, IfUnsaved::keep);
    ASSERT_TRUE(theFull.isSaved()) << theFull.why;
    EXPECT_EQ(std::filesystem::file_size(recordFile().getPath()), uaRecordFile::kMaxSize);

    const uaUpdateRecords::Saved theRefused = theRecords.put(makeRecord("b.tar", "bb02", 2), IfUnsaved::keep);
    EXPECT_FALSE(theRefused.isMade());
    EXPECT_FALSE(theRefused.isSaved());
    EXPECT_NE(theRefused.why.find("more than the 67108864 that a start reads"), std::string::npos) << theRefused.why;
    uaUpdateInfo theFound;
    EXPECT_FALSE(theRecords.get("bb02", theFound));
    EXPECT_TRUE(theRecords.isFileCurrent());
    EXPECT_EQ(std::filesystem::file_size(recordFile().getPath()), uaRecordFile::kMaxSize);

    // As a start reads it.
    uaRecordFile::RecordMap theRead;
    ASSERT_EQ(recordFile().load(theRead), uaRecordFile::Outcome::loaded);
    ASSERT_EQ(theRead.size(), 1u);
    EXPECT_TRUE(theRead.at("aa01") == theLarge);
}

// The records that a start read are written again as they stood in the file, in the form of
// the agent before too (blanks and bytes above ASCII as they are, which the form here writes
// as references of up to six bytes each): a change of a status changes the status's text
// alone, a record changed otherwise is written in the form here, and the others keep their
// bytes.
TEST_F(UpdateRecords, WhatAStartReadIsWrittenAgainAsItStood) {
    const std::string theHead = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<updates>\n";
    const auto former = [](const std::string& inSignature, const std::string& inName, int inStatus) {
        return "    <update>\n"
               "        <updateType>1</updateType>\n"
               "        <originalFileName>" +
               inName +
               "</originalFileName>\n"
               "        <additionalArgs>one &apos;two  spaces&apos; caf\xC3\xA9 </additionalArgs>\n"
               "        <signature>" +
               inSignature +
               "</signature>\n"
               "        <fileSize>217</fileSize>\n"
               "        <updateStatus>" +
               std::to_string(inStatus) +
               "</updateStatus>\n"
               "        <tmpFileName />\n"
               "        <tmpDirName />\n"
               "    </update>\n";
    };
    const std::string theTail = "</updates>\n";
    const std::string theOther = former("bb02", "b  \xC3\xA9.tar", 4);
    oxtest::writeFile(recordFile().getPath(), theHead + former("aa01", "caf\xC3\xA9  x.tgz", 2) + theOther + theTail);
    ::chmod(recordFile().getPath().c_str(), 0600);
    const std::unique_ptr<uaUpdateRecords> theStarted = startedRecords();
    uaUpdateRecords& theRecords = *theStarted;
    ASSERT_EQ(theRecords.all().size(), 2u);

    ASSERT_TRUE(theRecords.setStatus("AA01", 3, uaUpdateRecords::IfUnsaved::keep).isSaved());
    EXPECT_EQ(oxtest::readFile(recordFile().getPath()),
              theHead + former("aa01", "caf\xC3\xA9  x.tgz", 3) + theOther + theTail);

    uaUpdateInfo theChanged = theRecords.all().at("aa01");
    theChanged.tmpDirName = workFile("unpackAAAAAA");
    ASSERT_TRUE(theRecords.put(theChanged, uaUpdateRecords::IfUnsaved::keep).isSaved());
    EXPECT_EQ(oxtest::readFile(recordFile().getPath()),
              theHead + uaRecordFile::recordText(theChanged) + theOther + theTail);
    EXPECT_EQ(storedRecords(), theRecords.all());
}

// The records that a start read keep the blanks before them on their lines and their line
// ends as the file has them, in files indented with tabs, with CRLF line ends or with none
// at all: a change of a status changes its digit and nothing else, so a file that a start
// read near the bound is saved again (a record written in the form here would take more).
TEST_F(UpdateRecords, AStartReadsAndSavesRecordsInTheLayoutTheyStood) {
    const auto record = [](const std::string& inIndent, const std::string& inLineEnd, const std::string& inSignature,
                           int inStatus) {
        std::string theText = inIndent + "<update>" + inLineEnd;
        for (const std::string& theField :
             {std::string("<updateType>1</updateType>"), "<originalFileName>" + inSignature + ".tar</originalFileName>",
              std::string("<additionalArgs />"), "<signature>" + inSignature + "</signature>",
              std::string("<fileSize>10</fileSize>"), "<updateStatus>" + std::to_string(inStatus) + "</updateStatus>",
              std::string("<tmpFileName />"), std::string("<tmpDirName />")}) {
            theText += inIndent + inIndent + theField + inLineEnd;
        }
        return theText + inIndent + "</update>" + inLineEnd;
    };
    const struct {
        const char* name;
        std::string indent;
        std::string lineEnd;
    } theLayouts[] = {{"tabs", "\t", "\n"}, {"CRLF", "    ", "\r\n"}, {"no line ends", "", ""}};
    const std::string theHead = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<updates>\n";
    const std::string theTail = "</updates>\n";
    for (const auto& theLayout : theLayouts) {
        SCOPED_TRACE(theLayout.name);
        const auto file = [&](int inStatus) {
            return theHead + record(theLayout.indent, theLayout.lineEnd, "aa01", 4) +
                   record(theLayout.indent, theLayout.lineEnd, "bb02", inStatus) +
                   record(theLayout.indent, theLayout.lineEnd, "cc03", 0) + theTail;
        };
        oxtest::writeFile(recordFile().getPath(), file(2));
        ::chmod(recordFile().getPath().c_str(), 0600);
        const std::unique_ptr<uaUpdateRecords> theStarted = startedRecords();
        ASSERT_EQ(theStarted->all().size(), 3u);

        ASSERT_TRUE(theStarted->setStatus("bb02", 3, uaUpdateRecords::IfUnsaved::keep).isSaved());
        EXPECT_EQ(oxtest::readFile(recordFile().getPath()), file(3));
        EXPECT_EQ(storedRecords(), theStarted->all());
    }
}

// A number edited by hand with white space around it (the agent before read it so) is read:
// its record, with the package file it names, is not dropped at the next save.
TEST_F(UpdateRecords, ANumberWithWhiteSpaceAroundItIsRead) {
    const auto file = [](const std::string& inStatus) {
        return "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<updates>\n    <update>\n"
               "        <updateType>\t1</updateType>\n"
               "        <originalFileName>a.tar</originalFileName>\n"
               "        <additionalArgs />\n"
               "        <signature>aa01</signature>\n"
               "        <fileSize>\n10\n</fileSize>\n"
               "        <updateStatus>" +
               inStatus +
               "</updateStatus>\n"
               "        <tmpFileName>/w/a.tar</tmpFileName>\n"
               "        <tmpDirName />\n"
               "    </update>\n</updates>\n";
    };
    oxtest::writeFile(recordFile().getPath(), file(" 2 "));
    ::chmod(recordFile().getPath().c_str(), 0600);
    const std::unique_ptr<uaUpdateRecords> theStarted = startedRecords();
    uaUpdateInfo theRecord;
    ASSERT_TRUE(theStarted->get("aa01", theRecord));
    EXPECT_EQ(theRecord.updateType, 1);
    EXPECT_EQ(theRecord.fileSize, 10u);
    EXPECT_EQ(theRecord.updateStatus, 2);
    EXPECT_EQ(theRecord.tmpFileName, "/w/a.tar");

    ASSERT_TRUE(theStarted->setStatus("aa01", 3, uaUpdateRecords::IfUnsaved::keep).isSaved());
    EXPECT_EQ(oxtest::readFile(recordFile().getPath()), file("3"));
    EXPECT_EQ(storedRecords(), theStarted->all());
}

// A start reads no record file larger than a save writes: one byte more, and the file is
// named in a level-0 line, nothing of it is used, and no change writes over it.
TEST_F(UpdateRecords, AStartReadsNoFileOneByteLargerThanASaveWrites) {
    uaUpdateInfo theLarge = makeRecord("large.tar", "aa01", 2);
    theLarge.additionalArgs = "x";
    const size_t theOneByte = uaRecordFile::documentSize(uaRecordFile::recordText(theLarge).size());
    theLarge.additionalArgs.assign(uaRecordFile::kMaxSize - theOneByte + 2, 'x');
    uaRecordFile::RecordMap theRecords;
    theRecords[theLarge.signature] = theLarge;
    const std::string thePath = itsManager.getRecordFilePath();
    oxtest::writeFile(thePath, uaRecordFile::toText(theRecords));
    ::chmod(thePath.c_str(), 0600);
    ASSERT_EQ(std::filesystem::file_size(thePath), uaRecordFile::kMaxSize + 1);

    oxtest::LogCapture theLog;
    itsManager.loadRecordFile();
    EXPECT_TRUE(itsManager.getUpdateInfos().empty());
    EXPECT_TRUE(theLog.has(0, "The update records \"" + thePath + "\" are not used: it is too large."));
    itsManager.storeUpdateInfo(makeRecord("b.tar", "bb02", 2));
    EXPECT_EQ(std::filesystem::file_size(thePath), uaRecordFile::kMaxSize + 1);
    EXPECT_EQ(itsManager.getUpdateInfos().size(), 1u);
}

// A start whose records would take more than a start reads, as the agent writes them (here
// a file of the largest size without line ends and without the head that the agent writes),
// keeps them and says at level 0 what to do.
TEST_F(UpdateRecords, AStartWhoseRecordsWouldNotFitSaysWhatToDo) {
    constexpr size_t kRecords = 1000;
    std::string theText = "<updates>";
    std::vector<size_t> theArgsAt;
    for (size_t theIndex = 0; theIndex < kRecords; ++theIndex) {
        std::string theRecord = uaRecordFile::recordText(
            makeRecord("p" + std::to_string(theIndex) + ".tar", "a" + std::to_string(theIndex), 4));
        std::erase(theRecord, '\n');
        theRecord.erase(0, theRecord.find('<'));
        for (size_t thePos = theRecord.find("    "); thePos != std::string::npos; thePos = theRecord.find("    "))
            theRecord.erase(thePos, 4);
        const std::string theArgs = "<additionalArgs>";
        theArgsAt.push_back(theText.size() + theRecord.find(theArgs) + theArgs.size());
        theText += theRecord;
    }
    theText += "</updates>";
    // The arguments fill the file to the size that a start reads.
    const size_t theFill = (uaRecordFile::kMaxSize - theText.size()) / kRecords;
    for (size_t theIndex = kRecords; theIndex-- > 0;) theText.insert(theArgsAt[theIndex], theFill, 'x');
    theText.insert(theArgsAt.back() + kRecords * theFill, uaRecordFile::kMaxSize - theText.size(), 'x');
    ASSERT_EQ(theText.size(), uaRecordFile::kMaxSize);
    oxtest::writeFile(itsManager.getRecordFilePath(), theText);
    ::chmod(itsManager.getRecordFilePath().c_str(), 0600);

    oxtest::LogCapture theLog;
    itsManager.loadRecordFile();
    EXPECT_EQ(itsManager.getUpdateInfos().size(), kRecords);
    const std::vector<std::string> theLines = theLog.linesAt(0);
    ASSERT_EQ(theLines.size(), 1u);
    EXPECT_NE(theLines[0].find("The update records of \"" + itsManager.getRecordFilePath() + "\" take "),
              std::string::npos)
        << theLines[0];
    EXPECT_NE(theLines[0].find("more than the 67108864 that a start reads"), std::string::npos) << theLines[0];
    EXPECT_NE(theLines[0].find("Stop the agent and remove the records of packages that are no longer needed"),
              std::string::npos)
        << theLines[0];
}

// A save that fails (here: the data directory has become writable by others) leaves the old
// file, says so in one level-0 line while it goes on failing, keeps the records in memory
// and is tried again at the next change and at the stop.
TEST_F(UpdateRecords, AFailedSaveIsTriedAgainAtTheNextChangeAndAtTheStop) {
    itsManager.loadRecordFile();
    itsManager.storeUpdateInfo(makeRecord("a.tar", "aa01", 2));
    const std::string theBefore = oxtest::readFile(itsManager.getRecordFilePath());
    const std::string theFailure = "Unable to save the update records to \"" + itsManager.getRecordFilePath() + "\"";
    oxtest::LogCapture theLog;
    ::chmod(itsData.str().c_str(), 0777);
    itsManager.storeUpdateInfo(makeRecord("b.tar", "bb02", 2));
    itsManager.setUpdateStatus("aa01", 4);
    EXPECT_EQ(theLog.count(0, theFailure), 1u);
    EXPECT_EQ(oxtest::readFile(itsManager.getRecordFilePath()), theBefore);
    EXPECT_EQ(itsManager.getUpdateInfos().size(), 2u);
    EXPECT_EQ(itsManager.getUpdateInfos().at("aa01").updateStatus, 4);
    itsManager.saveRecordFile();
    EXPECT_EQ(theLog.count(0, theFailure), 2u);

    ::chmod(itsData.str().c_str(), 0700);
    itsManager.storeUpdateInfo(makeRecord("c.tar", "cc03", 2));
    EXPECT_TRUE(theLog.has(1, "The update records are saved to"));
    EXPECT_EQ(storedRecords(), itsManager.getUpdateInfos());
    EXPECT_EQ(itsManager.getUpdateInfos().size(), 3u);

    // What the stop finds unsaved it saves.
    ::chmod(itsData.str().c_str(), 0777);
    itsManager.setUpdateStatus("cc03", 4);
    ::chmod(itsData.str().c_str(), 0700);
    itsManager.saveRecordFile();
    EXPECT_EQ(storedRecords().at("cc03").updateStatus, 4);
    EXPECT_EQ(theLog.count(0, theFailure), 3u);
}

// A start finishes or undoes what a crash left: an upload's record and file go, an
// installation whose end nobody saw becomes failed with a warning that says whether its
// package stays (its file there) and keeps its package and unpacked directory, a package
// recorded as uploaded whose file is gone becomes failed
// with a warning, and upload data, unpacked directories, second names of packages on their
// way out (with the package file they share, once no record names it) and new record
// files that nothing names go. Nothing else is touched; with a record file that cannot be
// read, nothing at all.
TEST_F(UpdateRecords, AStartFinishesOrUndoesWhatACrashLeft) {
    for (const bool theTrusted : {true, false}) {
        SCOPED_TRACE(theTrusted ? "records read" : "records not read");
        std::filesystem::remove_all(itsData.file("packages"));
        std::filesystem::create_directories(itsData.file("packages"));
        uaUpdateManager::RecordMap theRecords;
        uaUpdateInfo theUploading = makeRecord("up.tar", "aa01", 1);
        theUploading.tmpFileName = workFile("up.tar");
        uaUpdateInfo theInstalling = makeRecord("in st.tar", "bb02", 3);
        theInstalling.tmpFileName = workFile("in st.tar");
        theInstalling.tmpDirName = workFile("unpackAAAAAA");
        uaUpdateInfo theReady = makeRecord("ready.tar", "cc03", 2);
        theReady.tmpFileName = workFile("ready.tar");
        const uaUpdateInfo theInstalled = makeRecord("done.tar", "dd04", 4);
        uaUpdateInfo theGone = makeRecord("gone.tar", "ee05", 2);
        theGone.tmpFileName = workFile("gone.tar");
        uaUpdateInfo theInstallingGone = makeRecord("in gone.tar", "ff06", 3);
        theInstallingGone.tmpFileName = workFile("in gone.tar");
        for (const uaUpdateInfo& theRecord :
             {theUploading, theInstalling, theReady, theInstalled, theGone, theInstallingGone}) {
            theRecords[theRecord.signature] = theRecord;
        }
        storeRecords(theRecords);
        if (!theTrusted) ::chmod(itsManager.getRecordFilePath().c_str(), 0666);
        // unpackEEEEEE: a package that its installation had given that name, to be removed
        // once it was recorded as installed.
        for (const char* theFile :
             {"up.tar", "in st.tar", "ready.tar", "oxuploadBBBBBB", "unpackEEEEEE", "other.tar", "dropped.tar"}) {
            oxtest::writeFile(workFile(theFile), "x");
        }
        // Second names: of a package that a saved change dropped, and of one whose change
        // was not saved.
        ASSERT_EQ(::link(workFile("dropped.tar").c_str(), workFile("unpackFFFFFF").c_str()), 0);
        ASSERT_EQ(::link(workFile("ready.tar").c_str(), workFile("unpackGGGGGG").c_str()), 0);
        std::filesystem::create_directories(workFile("unpackAAAAAA/in st"));
        std::filesystem::create_directories(workFile("unpackCCCCCC/pkg"));
        oxtest::writeFile(workFile("unpackCCCCCC/pkg/run.sh"), "x");
        oxtest::writeFile(itsData.file("oxUpdateInfo.xml.tmpDDDDDD"), "<upd");
        const std::set<std::string> theAll = oxtest::namesIn(itsData.file("packages"));

        uaUpdateManager theManager{uaUpdateManager::Settings()};
        oxErrorMessage theError;
        ASSERT_TRUE(theManager.openDataDirectory(itsData.str(), theError)) << theError.getText();
        oxtest::LogCapture theLog;
        theManager.loadRecordFile();
        if (!theTrusted) {
            EXPECT_TRUE(theManager.getUpdateInfos().empty());
            EXPECT_EQ(oxtest::namesIn(itsData.file("packages")), theAll);
            EXPECT_TRUE(std::filesystem::exists(itsData.file("oxUpdateInfo.xml.tmpDDDDDD")));
            continue;
        }
        const auto theSettled = theManager.getUpdateInfos();
        ASSERT_EQ(theSettled.size(), 5u);
        EXPECT_EQ(theSettled.count("aa01"), 0u);
        theInstalling.updateStatus = 0;
        EXPECT_EQ(theSettled.at("bb02"), theInstalling);
        EXPECT_EQ(theSettled.at("cc03"), theReady);
        EXPECT_EQ(theSettled.at("dd04"), theInstalled);
        theGone.updateStatus = 0;
        theGone.tmpFileName.clear();
        EXPECT_EQ(theSettled.at("ee05"), theGone);
        EXPECT_EQ(theLog.linesAt(2).size(), 3u);
        EXPECT_TRUE(theLog.has(2,
                               "The installation of \"in st.tar\" had not ended when the agent did: the outcome of "
                               "its installer is unknown, and it is recorded as failed. Its package stays until the "
                               "central server sends it again."));
        EXPECT_TRUE(theLog.has(2,
                               "The installation of \"in gone.tar\" had not ended when the agent did: the outcome "
                               "of its installer is unknown, and it is recorded as failed. Its package is gone: it "
                               "is installed only once the central server sends it again."));
        EXPECT_TRUE(theLog.has(2, "The package file \"" + workFile("gone.tar") + "\" of \"gone.tar\" is gone"));
        EXPECT_EQ(oxtest::namesIn(itsData.file("packages")),
                  (std::set<std::string>{"in st.tar", "unpackAAAAAA", "ready.tar", "other.tar"}));
        EXPECT_TRUE(std::filesystem::exists(workFile("unpackAAAAAA/in st")));
        EXPECT_EQ(oxtest::namesIn(itsData.str()), (std::set<std::string>{"oxUpdateInfo.xml", "packages"}));
        EXPECT_EQ(storedRecords(), theSettled);
    }
}

}  // namespace
