// The agent's server object in process: its response factory table, and the appliance
// backup and restore responses reaching it as the process object, against fake scripts
// below the system root.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "appliance/uaAppliancePaths.h"
#include "appliance/uaBackupFile.h"
#include "messages/oxErrorCodes.h"
#include "messages/oxResourceError.h"
#include "netobjects/oxNetReader.h"
#include "netobjects/uaNetResConfigBackup.h"
#include "oxDescriptorShortage.h"
#include "oxHTTPTestSupport.h"
#include "oxLoopbackPair.h"
#include "oxTestSupport.h"
#include "threads/oxProcess.h"
#include "uaApplianceFixture.h"
#include "uaServer.h"

namespace {

namespace fs = std::filesystem;

class TestAgent : public uaServer {
public:
    TestAgent() : uaServer(uaServer::makeNames(), uaServer::kDefaultPort, uaServer::kMaxConnections) {}
    using uaServer::makeConnectionThread;
    using uaServer::makeRefusalThread;
    using uaServer::refuseForResources;
    using uaServer::registerResponseFactories;
};

class AgentServer : public ApplianceFixture {
protected:
    AgentServer() : itsTempScope(itsTemp.str().c_str()), itsAgent(std::make_unique<TestAgent>()) {}

    // The agent keeps its update records in the temporary directory: a private one here.
    oxtest::TempDir itsTemp;
    oxtest::ScopedTmpDir itsTempScope;
    std::unique_ptr<TestAgent> itsAgent;
};

TEST_F(AgentServer, FactoryTableHoldsExactlyTheEightAgentTypes) {
    itsAgent->registerResponseFactories();
    oxServer::ResponseFactoryMap& theTable = itsAgent->getResponseFactory();
    std::set<uint16_t> theTypes;
    for (const auto& [theType, theFactory] : theTable) {
        theTypes.insert(theType);
        std::unique_ptr<oxNetObject> theObject(theFactory(theType));
        ASSERT_NE(theObject, nullptr) << theType;
        EXPECT_EQ(theObject->getType(), theType);
    }
    // Login, Connect, Update, CrashDump, UploadToServer, UploadedPackageInfo,
    // UpdateServer, GetServiceVersion.
    EXPECT_EQ(theTypes, (std::set<uint16_t>{1, 2, 3, 14, 0x8012, 0x8013, 0x8014, 0x8043}));
    // The appliance handlers (GetServices first among them) and backup/restore are not served.
    for (const uint16_t theType : {0x8000, 0x801a, 0x801b}) EXPECT_EQ(theTable.count(theType), 0u) << theType;
}

// A connection whose thread gets no descriptor, served or refused for the limit, stays
// with the accept loop, which closes it: the secure channel has nothing to say before its
// handshake.
TEST_F(AgentServer, ConnectionWithoutAThreadStaysWithTheAcceptLoop) {
    using Maker = std::function<std::unique_ptr<oxThread>(oxAdmission::Newcomer&)>;
    const std::pair<const char*, Maker> kMakers[] = {
        {"served", [&](oxAdmission::Newcomer& ioNewcomer) { return itsAgent->makeConnectionThread(ioNewcomer); }},
        {"past the limit", [&](oxAdmission::Newcomer& ioNewcomer) {
             return itsAgent->makeRefusalThread(std::move(ioNewcomer.endpoint));
         }}};
    for (const auto& [theName, theMaker] : kMakers) {
        SCOPED_TRACE(theName);
        // Once with descriptors to spare: a thread that is never started (and the sanitizer
        // sees the types of what follows, see DescriptorShortage).
        oxtest::LoopbackPair theServed;
        oxAdmission::Newcomer theServedNewcomer;
        theServedNewcomer.endpoint = std::move(theServed.server);
        EXPECT_NE(theMaker(theServedNewcomer), nullptr);
        oxtest::LoopbackPair thePair;
        oxhttptest::Client theClient(thePair.client.getSocket());
        oxAdmission::Newcomer theNewcomer;
        theNewcomer.endpoint = std::move(thePair.server);
        std::pair<int, std::string> theError;
        {
            oxtest::DescriptorShortage theShortage;
            theError = oxtest::thrown([&] { theMaker(theNewcomer); });
        }
        EXPECT_EQ(theError.first, oxErr_resFull) << theError.second;
        ASSERT_NE(theNewcomer.endpoint, nullptr) << "the endpoint went with the thread that could not be made";
        itsAgent->refuseForResources(std::move(theNewcomer.endpoint), oxResourceError::descriptors());
        EXPECT_EQ(theClient.readToClose(), "");
    }
}

TEST_F(AgentServer, BackupResponsesReachTheAgentAsTheProcessObject) {
    ASSERT_EQ(oxProcess::instance(), itsAgent.get());
    fs::create_directories(rooted("/mnt/sda1"));
    shellScript(uaAppliancePaths::kBackupScript,
                "mkdir -p \"$2\" && printf 'saved' > \"$2/$1.tgz\" && echo \"$1.tgz\"");
    shellScript(uaAppliancePaths::kRestoreScript, "cat \"$1/conf.tgz\" > \"$REC/restored\"");

    // Backup: one byte, full.
    Probe<uaNResConfigBackup> theBackup;
    const uint8_t theFull = 1;
    oxNetReader theBackupRequest(&theFull, 1);
    ASSERT_EQ(theBackup.execute(theBackupRequest), 0);
    const std::string theAnswer = theBackup.body();
    oxNetReader theAnswerReader(theAnswer.data(), static_cast<uint32_t>(theAnswer.size()));
    uaBackupFile theFile;
    theAnswerReader >> theFile;
    EXPECT_EQ(theFile.fileName, "full.tgz");
    EXPECT_EQ(theFile.data, "saved");
    EXPECT_EQ(argumentsOf(uaAppliancePaths::kBackupScript),
              (std::vector<std::vector<std::string>>{{"full", rooted("/mnt/sda1/appliance-backup")}}));

    // Restore: a count and the entries.
    theFile.fileName = "conf.tgz";
    oxDynamicNetWriter theWriter(64);
    theWriter.putUInt32(1);
    theWriter << theFile;
    const std::string theRequest = bytesOf(theWriter);
    Probe<uaNResConfigRestore> theRestore;
    oxNetReader theRestoreRequest(theRequest.data(), static_cast<uint32_t>(theRequest.size()));
    ASSERT_EQ(theRestore.execute(theRestoreRequest), 0);
    EXPECT_EQ(argumentsOf(uaAppliancePaths::kRestoreScript),
              (std::vector<std::vector<std::string>>{{rooted("/mnt/sda1/appliance-restore")}}));
    EXPECT_EQ(oxtest::readFile(itsRecords.file("_opt_ox_backup_oxDeltaRestore.sh/restored")), "saved");
}

}  // namespace
