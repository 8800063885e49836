// The real oxupdaterd process (uaAgentProcess.h) against an unprivileged local user
// (tests/peer/ua_local_attacker.py, uid 65534): the agent runs as root and installs
// packages, so nothing a local user can write may reach what it verifies and unpacks.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "oxPeerProcess.h"
#include "oxTestSupport.h"
#include "uaAgentProcess.h"

namespace {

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
};

// The work directory attack: the cleaning removes the agent's idle directories from the
// temporary directory, the user creates them again as their own and, once a package is
// stored, replaces its file by one that hands the signature check the genuine package and
// tar an archive of its own. The agent keeps its packages where the user cannot reach:
// only the genuine installer runs.
TEST_F(AgentAndLocalUser, CannotReplaceWhatTheAgentVerifiedAndInstalls) {
    const std::string theKey = makeSigningKey();
    oxtest::writeFile(preferencesPath(), "<UpdateSigningKey value=\"" + theKey + "\" />\n");
    openTemporaryDirectory();
    ASSERT_NO_FATAL_FAILURE(startAgent());
    const std::string theSigning = itsDir.file("signing.pem");

    EXPECT_EQ(peer({"upload", "--kind", "update", "--key", theSigning, "--name", "first.tar", "--script", "exit 0"})
                  .front()
                  .substr(0, 9),
              "UPLOAD 0 ");
    std::string theNames;
    for (const std::string& theName : cleanTemporaryDirectory()) theNames += theName + ",";

    const std::string theGenuine = itsTemp + "/genuine-ran";
    const std::string theEvil = itsTemp + "/evil-ran";
    const std::string thePackage = itsDir.file("pkg.tar");
    auto theAttacker = std::make_unique<oxtest::PeerProcess>(
        "ua_local_attacker.py", std::vector<std::string>{"squat", "--directory", itsTemp, "--names", theNames,
                                                         "--genuine", thePackage, "--marker", theEvil, "--private",
                                                         itsData + "," + itsData + "/packages"});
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
    theAttacker.reset();
    EXPECT_EQ(stopAgent(), 0);
}

}  // namespace
