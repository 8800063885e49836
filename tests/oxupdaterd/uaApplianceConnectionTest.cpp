// Appliance handlers served by a connection handler once a factory registers them: the
// answer and the error reply as a peer receives them.

#include <gtest/gtest.h>

#include <memory>

#include "appliance/uaAppliancePaths.h"
#include "netobjects/uaNetResponseAppliance.h"
#include "oxNetTestObjects.h"
#include "uaApplianceFixture.h"

using namespace oxnettest;

namespace {

// Two handlers are joined over an endpoint pair. The server knows only the factory registered
// below, so any other type is refused.
class ApplianceConnection : public ApplianceFixture {
protected:
    ApplianceConnection() {
        EndpointPair thePair = makePair();
        itsClient = std::make_unique<oxNetObjectHandler>(nullptr, std::move(thePair.client), true,
                                                         oxNetObjectHandler::kDefaultMaxPacket);
        itsServer = std::make_unique<oxNetObjectHandler>(nullptr, std::move(thePair.server), true,
                                                         oxNetObjectHandler::kDefaultMaxPacket);
        oxNetObjectFactoryTable theFactories;
        // The connection handler owns what its factory returns.
        theFactories[uaNResGetAnycastState::uaNResGetAnycastState_type] = [](uint16_t) -> oxNetObject* {
            return new uaNResGetAnycastState();
        };
        itsServer->setFactoryTable(theFactories);
        itsServer->setAuthorised(true);
        itsClient->start();
        itsServer->start();
    }
    // The handlers are stopped in the destructor body, which runs before ApplianceFixture's own
    // teardown, so no request is served against a removed fake script.
    ~ApplianceConnection() override {
        itsClient.reset();
        itsServer.reset();
    }

    // The request's error code; 0 with the answer in outAnswer.
    uint16_t request(uint16_t inType, std::string& outAnswer, std::string& outText) {
        BlobRequest theRequest(inType, std::string());
        try {
            itsClient->executeRequest(&theRequest);
        } catch (const oxException& theException) {
            outText = theException.errorMessage.getText();
            return theException.errorMessage.getErrorValue();
        }
        // outAnswer is set only when the request succeeded. After an error it keeps its earlier
        // value.
        outAnswer = theRequest.itsAnswer;
        return 0;
    }

    std::unique_ptr<oxNetObjectHandler> itsClient;
    std::unique_ptr<oxNetObjectHandler> itsServer;
};

TEST_F(ApplianceConnection, RegisteredHandlerAnswersAndUnregisteredTypesAreRefused) {
    fakeScript(uaAppliancePaths::kAnycastScript,
               "<anycastConfig><ospfConfig><enabled>1</enabled></ospfConfig></anycastConfig>");
    std::string theAnswer;
    std::string theText;
    // The fake script's output is turned into the two-byte answer by the registered handler.
    EXPECT_EQ(request(0x8033, theAnswer, theText), 0) << theText;
    EXPECT_EQ(theAnswer, std::string("\0\1", 2));

    fakeScript(uaAppliancePaths::kAnycastScript, "", 42);
    // Exit 42 comes back to the client as oxErr_commandFailed, with the code in hex ("2A") in the
    // text.
    EXPECT_EQ(request(0x8033, theAnswer, theText), oxErr_commandFailed);
    EXPECT_EQ(theText, "Error while reading Anycast state. Got error: 2A.");

    // No factory is registered for this type, so the server refuses it with
    // oxErr_unsupportedRequest.
    EXPECT_EQ(request(0x8000, theAnswer, theText), oxErr_unsupportedRequest);
}

}  // namespace
