// The real oxupdaterd process (uaAgentProcess.h) against an unprivileged local user
// (tests/peer/ua_local_attacker.py, uid 65534): the agent runs as root and installs
// packages, so nothing a local user can write may reach what it verifies and unpacks.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "oxAccessListBytes.h"
#include "oxAccessWatch.h"
#include "oxPeerProcess.h"
#include "oxTestSupport.h"
#include "uaAgentProcess.h"

namespace {

constexpr uid_t kNobody = 65534;
// The central server of the peer (tests/peer/ua_central_peer.py), bound beforehand.
const std::string kBinding = "<fingerPrint value=\"3F:2A:central-one\" />\n";
// The fingerprint the user logs in with.
const std::string kUserFingerprint = "66:66:local-user";

class AgentAndLocalUser : public uatest::AgentProcess {
protected:
    // The temporary directory as a system's is: anyone may create entries, only their
    // owner may remove them; the test's own directory lets others pass, not list.
    void openTemporaryDirectory() {
        ::chmod(itsDir.str().c_str(), 0711);
        ::chmod(itsTemp.c_str(), 01777);
    }
    // The directories in the temporary directory, removed as a periodic cleaning removes
    // idle ones; their names.
    std::vector<std::string> cleanTemporaryDirectory() {
        std::vector<std::string> theNames;
        for (const auto& theEntry : std::filesystem::directory_iterator(itsTemp)) {
            if (!theEntry.is_directory() || theEntry.is_symlink()) continue;
            theNames.push_back(theEntry.path().filename().string());
            std::filesystem::remove_all(theEntry.path());
        }
        return theNames;
    }
    std::vector<std::string> peer(std::vector<std::string> inArguments) {
        inArguments.insert(inArguments.end(), {"--port", std::to_string(itsPort)});
        return runPeer(inArguments);
    }
    // The data directory at the path, with the preference file that names the tests'
    // signing key; the path of that key's private half.
    std::string makeDataDirectory(const std::string& inPath) {
        itsData = inPath;
        std::filesystem::create_directories(itsData);
        oxtest::writeFile(preferencesPath(), "<UpdateSigningKey value=\"" + makeSigningKey() + "\" />\n");
        return itsDir.file("signing.pem");
    }
    // A "tar" first in the agent's PATH that does around the real one what a user who could
    // still reach the agent's files by their names would do: before it, the package files
    // in the work directory are replaced by an archive of "pkg/run.sh" that writes "evil"
    // to the marker; after it, once swapUnpackedPath() exists, each unpack directory is
    // moved aside and one holding such a run.sh takes its name. The agent must unpack the
    // file it checked, whatever its name leads to by then, and start no installer from a
    // directory that is not the one it unpacked into. The environment word for startAgent.
    std::string interposeTar(const std::string& inMarker) {
        const std::string theTree = itsDir.file("evil-tree");
        std::filesystem::create_directories(theTree + "/pkg");
        oxtest::writeFile(theTree + "/pkg/run.sh", "#!/bin/sh\necho evil > '" + inMarker + "'\n");
        ::chmod((theTree + "/pkg/run.sh").c_str(), 0755);
        const std::string theWork = itsData + "/packages";
        const std::string theBin = itsDir.file("bin");
        std::filesystem::create_directories(theBin);
        oxtest::writeFile(theBin + "/tar",
                          "#!/bin/sh\n"
                          "tar='" +
                              realTar() + "' work='" + theWork + "' tree='" + theTree +
                              "'\n"
                              "for p in \"$work\"/*.tar; do\n"
                              "  \"$tar\" -cf \"$work/evil.new\" -C \"$tree\" pkg && mv \"$work/evil.new\" \"$p\"\n"
                              "done\n"
                              "\"$tar\" \"$@\"\n"
                              "status=$?\n"
                              "[ -e '" +
                              swapUnpackedPath() +
                              "' ] || exit $status\n"
                              "for u in \"$work\"/unpack*; do\n"
                              "  mv \"$u\" \"$u.checked\" && cp -R \"$tree\" \"$u\"\n"
                              "done\n"
                              "exit $status\n");
        ::chmod((theBin + "/tar").c_str(), 0755);
        return "PATH=" + theBin + ":" + std::getenv("PATH");
    }
    std::string swapUnpackedPath() const { return itsDir.file("swap-unpacked"); }
    // A signing key pair of the user's own; the public key's hex, the private half's
    // path in outPem.
    std::string makeUserKey(std::string& outPem) {
        const std::string theDirectory = itsDir.file("user-key");
        std::filesystem::create_directories(theDirectory);
        const std::vector<std::string> theOutput = runPeer({"keygen", theDirectory});
        outPem = theDirectory + "/signing.pem";
        return theOutput.empty() ? std::string() : theOutput[0].substr(4);
    }
    // The user logs in with their own fingerprint and uploads a package signed with their
    // key for installation, whose run.sh writes "evil" to the marker; the peer's lines.
    std::vector<std::string> userUpload(const std::string& inPem, const std::string& inMarker) {
        return peer({"upload", "--kind", "update", "--key", inPem, "--fingerprint", kUserFingerprint, "--name",
                     "pkg.tar", "--script", "echo evil > '" + inMarker + "'"});
    }
    static std::string realTar() {
        std::stringstream theDirectories(std::getenv("PATH"));
        std::string theDirectory;
        while (std::getline(theDirectories, theDirectory, ':')) {
            if (::access((theDirectory + "/tar").c_str(), X_OK) == 0) return theDirectory + "/tar";
        }
        return "/bin/tar";
    }
};

// The work directory attack: the cleaning removes the agent's idle directories from the
// temporary directory, the user creates them again as their own and, once a package is
// stored, replaces its file by one that hands the signature check the genuine package and
// tar an archive of its own. The agent keeps its packages where the user cannot reach,
// and what the package's name leads to when tar runs (interposeTar) does not matter
// either: only the genuine installer runs. An unpack directory whose name leads elsewhere
// by the time the installer would start starts none at all.
TEST_F(AgentAndLocalUser, CannotReplaceWhatTheAgentVerifiedAndInstalls) {
    const std::string theSigning = makeDataDirectory(itsData);
    openTemporaryDirectory();
    const std::string theGenuine = itsTemp + "/genuine-ran";
    const std::string theEvil = itsTemp + "/evil-ran";
    ASSERT_NO_FATAL_FAILURE(startAgent({interposeTar(theEvil)}));

    EXPECT_EQ(peer({"upload", "--kind", "update", "--key", theSigning, "--name", "first.tar", "--script", "exit 0"})
                  .front()
                  .substr(0, 9),
              "UPLOAD 0 ");
    std::string theNames;
    for (const std::string& theName : cleanTemporaryDirectory()) theNames += theName + ",";

    const std::string thePackage = itsDir.file("pkg.tar");
    auto theAttacker = std::make_unique<oxtest::PeerProcess>(
        "ua_local_attacker.py",
        std::vector<std::string>{"squat", "--directory", itsTemp, "--names", theNames, "--genuine", thePackage,
                                 "--marker", theEvil, "--private", itsData + "," + itsData + "/packages"});
    EXPECT_EQ(theAttacker->readLine(kPeerTimeoutMs), "USER 65534");
    EXPECT_EQ(theAttacker->readLine(kPeerTimeoutMs), "PRIVATE " + itsData + " closed");
    EXPECT_EQ(theAttacker->readLine(kPeerTimeoutMs), "PRIVATE " + itsData + "/packages closed");
    EXPECT_EQ(theAttacker->readLine(kPeerTimeoutMs).substr(0, 9), "SQUATTED ");

    const std::vector<std::string> theUpload = peer({"upload", "--key", theSigning, "--name", "pkg.tar", "--script",
                                                     "echo genuine > '" + theGenuine + "'", "--save", thePackage});
    ASSERT_EQ(theUpload.size(), 1u);
    ASSERT_EQ(theUpload[0].substr(0, 9), "UPLOAD 0 ") << theUpload[0];
    // The attacker only needs to read the package it serves.
    ::chmod(thePackage.c_str(), 0644);
    oxtest::writeFile(itsTemp + "/trap-now", "");
    EXPECT_EQ(theAttacker->readLine(kPeerTimeoutMs).substr(0, 6), "TRAPS ");

    EXPECT_EQ(peer({"install", "--signature", theUpload[0].substr(9)}), (std::vector<std::string>{"INSTALL 0"}));
    EXPECT_FALSE(std::filesystem::exists(theEvil)) << "the attacker's installer ran as root";
    ASSERT_TRUE(std::filesystem::exists(theGenuine));
    EXPECT_EQ(oxtest::readFile(theGenuine), "genuine\n");

    oxtest::writeFile(swapUnpackedPath(), "");
    const std::string theSecond = itsTemp + "/second-ran";
    const std::vector<std::string> theSwapped = peer({"upload", "--kind", "update", "--key", theSigning, "--name",
                                                      "second.tar", "--script", "echo ran > '" + theSecond + "'"});
    ASSERT_EQ(theSwapped.size(), 1u);
    EXPECT_EQ(theSwapped[0].substr(0, 12), "UPLOAD 1546 ") << theSwapped[0];
    EXPECT_FALSE(std::filesystem::exists(theEvil)) << "the attacker's installer ran as root";
    EXPECT_FALSE(std::filesystem::exists(theSecond));
    theAttacker.reset();
    EXPECT_EQ(stopAgent(), 0);
    // Logged where it is thrown, and by the response it ends.
    EXPECT_EQ(errorLines("/second/run.sh\" is not started: \"" + itsData + "/packages/unpack").size(), 2u)
        << oxtest::readFile(logPath());
    EXPECT_EQ(errorLines("\" no longer leads to the directory opened.").size(), 2u) << oxtest::readFile(logPath());
}

// The name of the update records in the temporary directory, taken first by the user: a
// directory of theirs, or a link to a file of root's that they may not read. The records
// lie in the data directory, so the agent loses none across a restart (the package is
// still ready, installs, and leaves nothing behind), and never touches the user's name nor
// opens what it leads to.
TEST_F(AgentAndLocalUser, ARecordNameTakenInTheTemporaryDirectoryCostsNoRecordAndOpensNothing) {
    const std::string theSigning = makeDataDirectory(itsData);
    openTemporaryDirectory();
    const std::string theSecret = itsDir.file("secret");
    oxtest::writeFile(theSecret, "secret\n");
    ASSERT_EQ(::chmod(theSecret.c_str(), 0600), 0);
    const std::string theName = itsTemp + "/oxUpdateInfo.xml";
    const struct {
        const char* name;
        std::vector<std::string> attack;
        std::string made;
        std::string watched;
    } theCases[] = {
        {"a directory", {"mkdir", "--path", theName}, "MADE", theName},
        {"a link to root's file", {"link", "--path", theName, "--target", theSecret}, "LINKED", theSecret},
    };
    int theIndex = 0;
    for (const auto& theCase : theCases) {
        SCOPED_TRACE(theCase.name);
        std::filesystem::remove(theName);
        {
            oxtest::PeerProcess theUser("ua_local_attacker.py", theCase.attack);
            EXPECT_EQ(theUser.readLine(kPeerTimeoutMs), "USER 65534");
            EXPECT_EQ(theUser.readLine(kPeerTimeoutMs), theCase.made);
        }
        struct stat theTaken {};
        ASSERT_EQ(::lstat(theName.c_str(), &theTaken), 0);
        ASSERT_EQ(theTaken.st_uid, kNobody);
        const oxtest::AccessWatch theWatch(theCase.watched);

        const std::string thePackage = "pkg" + std::to_string(theIndex++) + ".tar";
        ASSERT_NO_FATAL_FAILURE(startAgent());
        const std::vector<std::string> theUpload =
            peer({"upload", "--key", theSigning, "--name", thePackage, "--script", "exit 0"});
        ASSERT_EQ(theUpload.size(), 1u);
        ASSERT_EQ(theUpload[0].substr(0, 9), "UPLOAD 0 ") << theUpload[0];
        const std::string theSignature = theUpload[0].substr(9);
        EXPECT_EQ(stopAgent(), 0);

        ASSERT_NO_FATAL_FAILURE(startAgent());
        EXPECT_EQ(peer({"status", "--signature", theSignature}), (std::vector<std::string>{"STATUS 02"}));
        EXPECT_EQ(peer({"install", "--signature", theSignature}), (std::vector<std::string>{"INSTALL 0"}));
        EXPECT_EQ(stopAgent(), 0);

        EXPECT_EQ(theWatch.events(), std::vector<uint32_t>());
        struct stat theAfter {};
        ASSERT_EQ(::lstat(theName.c_str(), &theAfter), 0);
        EXPECT_EQ(theAfter.st_ino, theTaken.st_ino);
        EXPECT_EQ(theAfter.st_mode, theTaken.st_mode);
        EXPECT_EQ(oxtest::readFile(theSecret), "secret\n");
        EXPECT_TRUE(oxtest::namesIn(itsData + "/packages").empty());
        EXPECT_EQ(oxtest::modeOf(itsData + "/oxUpdateInfo.xml"), 0600u);
        EXPECT_TRUE(errorLines("Unable to save the update records").empty()) << oxtest::readFile(logPath());
    }
}

// Packages are kept only below directories that no other user can change. Below a sticky
// directory that all may write (as /tmp) with root's entry in it they are taken; once the
// directory above the data directory is another user's, who could move the data directory
// away and put one of their own in its place, no central server logs in any more (1031,
// with one level-0 line that names that directory), so nothing is uploaded or installed
// and no installer runs.
TEST_F(AgentAndLocalUser, NoPackageBelowADirectoryThatAnotherUserCanChange) {
    const std::string theShared = itsDir.file("shared");
    const std::string theSigning = makeDataDirectory(theShared + "/data");
    ::chmod(theShared.c_str(), 01777);
    ASSERT_NO_FATAL_FAILURE(startAgent());
    const auto theUpload = [&](const char* inKind, const std::string& inName, const std::string& inMarker) {
        const std::vector<std::string> theLines = peer({"upload", "--kind", inKind, "--key", theSigning, "--name",
                                                        inName, "--script", "echo ran > '" + inMarker + "'"});
        std::vector<std::string> theWords;
        std::istringstream theLine(theLines.empty() ? std::string() : theLines.front());
        for (std::string theWord; theLine >> theWord;) theWords.push_back(theWord);
        theWords.resize(std::max<size_t>(theWords.size(), 2));
        return theWords;
    };
    const std::string theFirst = itsTemp + "/first-ran";
    EXPECT_EQ(theUpload("update", "first.tar", theFirst)[1], "0");
    EXPECT_TRUE(std::filesystem::exists(theFirst));
    const std::string theSecond = itsTemp + "/second-ran";
    const std::vector<std::string> theStored = theUpload("upload", "second.tar", theSecond);
    ASSERT_EQ(theStored.size(), 3u);
    ASSERT_EQ(theStored[1], "0");

    ASSERT_EQ(::chown(theShared.c_str(), kNobody, kNobody), 0);
    EXPECT_EQ(peer({"install", "--signature", theStored[2]}), (std::vector<std::string>{"LOGIN 1031"}));
    const std::string theThird = itsTemp + "/third-ran";
    EXPECT_EQ(theUpload("update", "third.tar", theThird), (std::vector<std::string>{"LOGIN", "1031"}));
    EXPECT_FALSE(std::filesystem::exists(theSecond));
    EXPECT_FALSE(std::filesystem::exists(theThird));
    EXPECT_EQ(stopAgent(), 0);
    EXPECT_EQ(
        errorLines("the way to the data directory is not safe (\"" + theShared + "\" belongs to another user)").size(),
        1u)
        << oxtest::readFile(logPath());
}

// The attack of a user who owns the directory above the data directory, end to end: the
// data directory moved aside and a link put in its place, which the user turns to a
// directory of its own once the agent's tar runs (found as the agent's child, however it
// is started), so that an installer that the agent started by its name would be the
// user's. Nothing of the user's runs as root: the agent finds the directory unsafe at
// start, does no work below it at all and reads nothing from it, not even the allow-list,
// which so lets no one in: the central server's connection is closed before its login,
// and no package even arrives.
TEST_F(AgentAndLocalUser, AUserWhoOwnsADirectoryAboveTheDataRunsNothingAsRoot) {
    openTemporaryDirectory();
    const std::string theOwn = itsDir.file("own");
    const std::string theSigning = makeDataDirectory(theOwn + "/data");
    // Bound beforehand: the agent writes nothing there, its binding neither.
    oxtest::writeFile(preferencesPath(), oxtest::readFile(preferencesPath()) + kBinding);
    ASSERT_EQ(::chown(theOwn.c_str(), kNobody, kNobody), 0);
    ASSERT_NO_FATAL_FAILURE(startAgent());
    const std::string theGenuine = itsTemp + "/genuine-ran";
    const std::string theEvil = itsTemp + "/evil-ran";
    auto theAttacker = std::make_unique<oxtest::PeerProcess>(
        "ua_local_attacker.py",
        std::vector<std::string>{"flip", "--directory", theOwn, "--name", "data", "--package", "pkg.tar", "--marker",
                                 theEvil, "--agent", std::to_string(itsAgent->getPid())});
    EXPECT_EQ(theAttacker->readLine(kPeerTimeoutMs), "USER 65534");
    EXPECT_EQ(theAttacker->readLine(kPeerTimeoutMs), "LINKED");

    // Thousands of files keep tar busy long enough for the user to see it running.
    const std::vector<std::string> theUpload =
        peer({"upload", "--kind", "update", "--key", theSigning, "--name", "pkg.tar", "--script",
              "echo genuine > '" + theGenuine + "'", "--files", "5000"});
    EXPECT_EQ(theUpload, (std::vector<std::string>{"LOGIN closed"}));
    EXPECT_FALSE(std::filesystem::exists(theEvil)) << "the attacker's installer ran as root";
    EXPECT_FALSE(std::filesystem::exists(theGenuine));
    theAttacker.reset();
    EXPECT_EQ(stopAgent(), 0);
    EXPECT_EQ(
        errorLines("The data directory \"" + itsData + "\" is not safe: \"" + theOwn + "\" belongs to another user.")
            .size(),
        1u)
        << oxtest::readFile(logPath());
}

// A user who owns a directory above the data directory points the data directory's name
// elsewhere before the agent starts: at a directory of root's (as /etc), or at one of the
// user's own with a preference file that names other places for the data directory, the
// log and the dumps. The agent changes nothing there and makes nothing in it (no mode made
// private, no preference file written, no work directory, no list of login addresses),
// reads nothing from it (its allow-list then lets no one in: every connection is closed
// before its login, so no upload and no dump on request either), logs the directory at
// fault once, and runs on.
TEST_F(AgentAndLocalUser, ADataDirectoryTurnedElsewhereBeforeStartIsLeftAsItIs) {
    const std::string theOwn = itsDir.file("own");
    const std::string theSafe = itsDir.file("safe");
    std::filesystem::create_directories(theSafe);
    ::chmod(theSafe.c_str(), 0700);
    const std::string theLogTarget = itsDir.file("log-target");
    std::filesystem::create_directory(theOwn);
    ASSERT_EQ(::chown(theOwn.c_str(), kNobody, kNobody), 0);
    const std::string theElsewhere = "<Arguments value=\"-d " + theSafe + "\" />\n<LogFileName value=\"" +
                                     theLogTarget + "\" />\n<CrashDumpDirectory value=\"" + theSafe + "\" />\n";
    const struct {
        const char* name;
        uid_t owner;
        std::string more;
    } theCases[] = {{"root's", 0, ""}, {"the user's", kNobody, theElsewhere}};
    for (const auto& theCase : theCases) {
        SCOPED_TRACE(theCase.name);
        const std::string theTarget = itsDir.file(std::string("target-") + (theCase.owner == 0 ? "root" : "user"));
        const std::string theSigning = makeDataDirectory(theTarget);
        const std::string thePreferences = oxtest::readFile(preferencesPath()) + kBinding + theCase.more;
        oxtest::writeFile(preferencesPath(), thePreferences);
        ::chmod(preferencesPath().c_str(), 0644);
        ::chmod(theTarget.c_str(), 0755);
        ASSERT_EQ(::chown(theTarget.c_str(), theCase.owner, theCase.owner), 0);
        const std::string theLink = theOwn + "/data";
        std::filesystem::remove(theLink);
        std::filesystem::create_directory_symlink(theTarget, theLink);
        ASSERT_EQ(::lchown(theLink.c_str(), kNobody, kNobody), 0);
        itsData = theLink;
        ASSERT_NO_FATAL_FAILURE(startAgent());

        EXPECT_EQ(peer({"upload", "--kind", "update", "--key", theSigning, "--name", "pkg.tar", "--script", "exit 0"}),
                  (std::vector<std::string>{"LOGIN closed"}));
        EXPECT_EQ(peer({"dumps", "--count", "1"}), (std::vector<std::string>{"LOGIN closed"}));
        EXPECT_EQ(stopAgent(), 0);
        EXPECT_EQ(oxtest::modeOf(theTarget), 0755u);
        EXPECT_EQ(oxtest::modeOf(theTarget + "/preferences.cfg"), 0644u);
        EXPECT_EQ(oxtest::readFile(theTarget + "/preferences.cfg"), thePreferences);
        EXPECT_EQ(oxtest::namesIn(theTarget), std::set<std::string>{"preferences.cfg"});
        EXPECT_TRUE(oxtest::namesIn(theSafe).empty());
        EXPECT_FALSE(std::filesystem::exists(theLogTarget));
        EXPECT_EQ(
            errorLines("The data directory \"" + itsData + "\" is not safe: \"" + itsData + "\" is a symbolic link.")
                .size(),
            1u)
            << oxtest::readFile(logPath());
    }
}

// The attack of a user whom an ACL on a directory above the data directory lets write it
// ("setfacl -m u:nobody:rwx", which shows as drwxrwxr-x root root): they swap a data
// directory of their own with the agent's (renameat2 with RENAME_EXCHANGE) over and over,
// so that what the agent would read by name is now theirs (a signing key of theirs and no
// binding), and log in with their own fingerprint to install a package of their own. The
// agent finds the way unsafe at start, so it reads nothing below it (its allow-list then
// lets no one in), and the user's installer never runs.
TEST_F(AgentAndLocalUser, AUserWhomAnACLLetsSwapTheDataDirectoryRunsNothingAsRoot) {
    openTemporaryDirectory();
    const std::string theAbove = itsDir.file("above");
    makeDataDirectory(theAbove + "/data");
    oxtest::writeFile(preferencesPath(), oxtest::readFile(preferencesPath()) + kBinding);
    ASSERT_EQ(::chmod(theAbove.c_str(), 0755), 0);
    ASSERT_TRUE(oxtest::grantUserWrite(theAbove, 0755, kNobody));
    std::string thePem;
    const std::string theKey = makeUserKey(thePem);
    ASSERT_NO_FATAL_FAILURE(startAgent());
    auto theAttacker = std::make_unique<oxtest::PeerProcess>(
        "ua_local_attacker.py",
        std::vector<std::string>{"swap", "--directory", theAbove, "--name", "data", "--key", theKey});
    EXPECT_EQ(theAttacker->readLine(kPeerTimeoutMs), "USER 65534");
    EXPECT_EQ(theAttacker->readLine(kPeerTimeoutMs), "SWAPPING");

    const std::string theEvil = itsTemp + "/evil-ran";
    for (int theTry = 0; theTry < 5; ++theTry) {
        EXPECT_EQ(userUpload(thePem, theEvil), (std::vector<std::string>{"LOGIN closed"}));
    }
    EXPECT_FALSE(std::filesystem::exists(theEvil)) << "the attacker's installer ran as root";
    theAttacker.reset();
    EXPECT_EQ(stopAgent(), 0);
    EXPECT_EQ(errorLines("The data directory \"" + itsData + "\" is not safe: \"" + theAbove +
                         "\" can be written by other users.")
                  .size(),
              1u)
        << oxtest::readFile(logPath());
}

// The attack of a user who could write the data directory itself for a while (an ACL on
// it): they put a preference file of their own there (a signing key of theirs and no
// binding) and keep a second name of it in their own directory, so that it stays theirs.
// While the directory is unsafe the agent reads nothing there and lets no one in; after
// the operator's repair, without a restart and after one, the file is not trusted: it
// reads as unreadable (a level-0 line names it), so that no binding, no allow-list and no
// signing key come from it (nor the built-in key in its stead), and the agent leaves it as
// it is. The user's installer never
// runs.
TEST_F(AgentAndLocalUser, AFileLeftWhileTheDataWasUnsafeIsNotTrustedAfterTheRepair) {
    openTemporaryDirectory();
    makeDataDirectory(itsDir.file("data"));
    oxtest::writeFile(preferencesPath(), oxtest::readFile(preferencesPath()) + kBinding);
    ASSERT_EQ(::chmod(itsData.c_str(), 0700), 0);
    ASSERT_TRUE(oxtest::grantUserWrite(itsData, 0700, kNobody));
    const std::string theHome = itsDir.file("home");
    std::filesystem::create_directory(theHome);
    ASSERT_EQ(::chown(theHome.c_str(), kNobody, kNobody), 0);
    std::string thePem;
    const std::string theKey = makeUserKey(thePem);
    const std::string theEvil = itsTemp + "/evil-ran";
    ASSERT_NO_FATAL_FAILURE(startAgent());
    oxtest::PeerProcess theAttacker("ua_local_attacker.py",
                                    {"plant", "--directory", itsData, "--keep", theHome, "--key", theKey});
    EXPECT_EQ(theAttacker.readLine(kPeerTimeoutMs), "USER 65534");
    EXPECT_EQ(theAttacker.readLine(kPeerTimeoutMs), "PLANTED");
    EXPECT_EQ(userUpload(thePem, theEvil), (std::vector<std::string>{"LOGIN closed"}));

    // The operator's repair: the ACL taken away, the mode made private again.
    ASSERT_TRUE(oxtest::removeAccessAcl(itsData));
    ASSERT_EQ(::chmod(itsData.c_str(), 0700), 0);
    EXPECT_EQ(userUpload(thePem, theEvil), (std::vector<std::string>{"LOGIN closed"}));
    EXPECT_EQ(stopAgent(), 0);
    ASSERT_NO_FATAL_FAILURE(startAgent());
    EXPECT_EQ(userUpload(thePem, theEvil), (std::vector<std::string>{"LOGIN closed"}));
    EXPECT_EQ(stopAgent(), 0);

    EXPECT_FALSE(std::filesystem::exists(theEvil)) << "the attacker's installer ran as root";
    struct stat thePlanted {};
    ASSERT_EQ(::lstat(preferencesPath().c_str(), &thePlanted), 0);
    EXPECT_EQ(thePlanted.st_uid, kNobody);
    EXPECT_EQ(thePlanted.st_nlink, 2u);
    EXPECT_EQ(oxtest::readFile(preferencesPath()), "<UpdateSigningKey value=\"" + theKey + "\" />\n");
    EXPECT_EQ(
        errorLines("The preference file \"" + preferencesPath() + "\" is not used: it belongs to another user.").size(),
        1u)
        << oxtest::readFile(logPath());
    // Not even the built-in signing key stands in for a file never read.
    EXPECT_EQ(errorLines("The preference file has not been read: there is no \"UpdateSigningKey\" until it is").size(),
              1u)
        << oxtest::readFile(logPath());
}

// The attack on the log: the operator's ACL lets a user write the log's directory, and
// the user puts a link to a file of root's in place of the log file. The agent never
// writes through it: root's file stays as it was, and the lines go to the system log,
// where (when the test can catch the agent's system log) one line says why first.
TEST_F(AgentAndLocalUser, TheLogIsNeverWrittenThroughAUsersLink) {
    openTemporaryDirectory();
    makeDataDirectory(itsData);
    const std::string theLogs = itsDir.file("logs");
    std::filesystem::create_directory(theLogs);
    ASSERT_EQ(::chmod(theLogs.c_str(), 0755), 0);
    itsLogPath = theLogs + "/agent.log";
    const std::string theSecret = itsDir.file("secret");
    oxtest::writeFile(theSecret, "secret\n");
    ASSERT_EQ(::chmod(theSecret.c_str(), 0600), 0);
    const bool theCaught = captureSystemLog();
    ASSERT_NO_FATAL_FAILURE(startAgent());
    EXPECT_EQ(oxtest::modeOf(itsLogPath), 0640u);

    ASSERT_TRUE(oxtest::grantUserWrite(theLogs, 0755, kNobody));
    oxtest::PeerProcess theAttacker("ua_local_attacker.py", {"link", "--path", itsLogPath, "--target", theSecret});
    EXPECT_EQ(theAttacker.readLine(kPeerTimeoutMs), "USER 65534");
    EXPECT_EQ(theAttacker.readLine(kPeerTimeoutMs), "LINKED");
    // A login writes its lines at the agent's level 5.
    EXPECT_EQ(peer({"install", "--signature", "00"}).size(), 1u);
    EXPECT_EQ(stopAgent(), 0);
    EXPECT_EQ(oxtest::readFile(theSecret), "secret\n");
    EXPECT_EQ(oxtest::modeOf(theSecret), 0600u);
    if (!theCaught) GTEST_SKIP() << "the agent's system log cannot be caught here";
    std::string theEntries;
    for (const std::string& theEntry : systemLogEntries()) theEntries += theEntry + "\n";
    EXPECT_NE(theEntries.find("<11>"), std::string::npos) << theEntries;
    EXPECT_NE(theEntries.find("The log file \"" + itsLogPath + "\" is not written: "), std::string::npos) << theEntries;
    EXPECT_NE(theEntries.find("Login request from"), std::string::npos) << theEntries;
    EXPECT_NE(theEntries.find("Listening stopped on port [" + std::to_string(itsPort) + "]."), std::string::npos)
        << theEntries;
}

}  // namespace
