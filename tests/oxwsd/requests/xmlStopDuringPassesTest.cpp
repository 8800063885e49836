// The long passes over a request look at the stop while they run: under a stop check that
// says stop, each pass over a large request ends with oxErr_stopped (asking once every
// oxStopCheck::kStepsPerAsk steps); without one, or while it says go on, the pass runs to
// its end. A thread without a stop check is never stopped.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include <tinyxml.h>

#include "messages/oxErrorCodes.h"
#include "messages/oxException.h"
#include "oxWSDLNetForm.h"
#include "requests/xmlMemberIndex.h"
#include "requests/xmlParameterCheck.h"
#include "requests/xmlRequestText.h"
#include "requests/xmlTreeGrowth.h"
#include "sessions/xmlSessionManager.h"
#include "util/oxStopCheck.h"
#include "util/oxWSDL.h"
#include "util/oxXMLUtil.h"

namespace {

// More members than a pass takes steps between two questions.
constexpr int kMembers = 3 * oxStopCheck::kStepsPerAsk;

// A JSON object of kMembers members "m0", "m1"... whose values are made by inValue.
std::string members(const std::function<std::string(int)>& inValue) {
    std::string theText = "{";
    for (int i = 0; i < kMembers; ++i) theText += (i ? ",\"m" : "\"m") + std::to_string(i) + "\":" + inValue(i);
    return theText + "}";
}

// The command element of SetProperties with kMembers properties, as the JSON mapping makes it.
std::unique_ptr<TiXmlElement> command(const std::string& inParams) {
    auto theCommand = std::make_unique<TiXmlElement>("SetProperties");
    EXPECT_TRUE(oxXMLUtil::jsonToXML(inParams.c_str(), theCommand.get(), true, true));
    return theCommand;
}

const oxWSDL& model() {
    static const std::unique_ptr<oxWSDL> theModel = oxtest::readModel(oxtest::standinModelNetForm());
    return *theModel;
}

TEST(xmlStopDuringPasses, EveryLongPassOverARequestEndsAtTheStop) {
    const std::string theJSON = members([](int) { return "\"v\""; });
    const std::string theProperties = "{\"properties\":" + theJSON + "}";
    struct Pass {
        const char* name;
        std::function<void()> run;  // builds its input outside the stop check
    };
    // Each pass gets a fresh input that is built before the stop check is installed.
    const std::function<Pass()> kPasses[] = {
        [&] {
            return Pass{"the JSON mapping", [&] {
                            TiXmlElement theRoot("Envelope");
                            oxXMLUtil::jsonToXML(theJSON.c_str(), &theRoot, true, true);
                        }};
        },
        [&] {
            auto theCommand = std::shared_ptr<TiXmlElement>(command(theJSON));
            return Pass{"the texts as the central server reads them",
                        [theCommand] { xmlRequestText::normaliseCommand(*theCommand); }};
        },
        [&] {
            auto theCommand = std::shared_ptr<TiXmlElement>(command(theJSON));
            return Pass{"each parameter once", [theCommand] {
                            xmlParameterCheck::checkGivenOnce(*theCommand, &model(),
                                                              model().getCommandInput("SetProperties"));
                        }};
        },
        [&] {
            auto theCommand = std::shared_ptr<TiXmlElement>(command(members([](int) { return "{\"@x\":\"1\"}"; })));
            return Pass{"no parameter beside its element", [theCommand] {
                            xmlParameterCheck::checkNoParameterAttributes(*theCommand, nullptr, nullptr,
                                                                          xmlParameterCheck::FormMarks::jsonKinds);
                        }};
        },
        [&] {
            auto theCommand = std::shared_ptr<TiXmlElement>(command(theJSON));
            return Pass{"the members of the command by name", [theCommand] {
                            xmlMemberIndex theIndex;
                            theIndex.named(*theCommand, "m0");
                        }};
        },
        [&] {
            // Elements that each carry an id, and as many references to them.
            std::string theText = "<B>";
            for (int i = 0; i < kMembers; ++i) {
                theText += "<r href=\"#i" + std::to_string(i) + "\"/><m id=\"i" + std::to_string(i) + "\"/>";
            }
            theText += "</B>";
            auto theDocument = std::make_shared<TiXmlDocument>();
            theDocument->Parse(theText.c_str());
            return Pass{"the multi-references", [theDocument, theText] {
                            xmlTreeGrowth::Bounded theGrowth(xmlTreeGrowth::kDefaultTreeLimit);
                            xmlSessionManager::resolveMultiRefs(theDocument.get(), nullptr, false, theText.size(),
                                                                theGrowth);
                        }};
        },
        [&] {
            auto theCommand = std::shared_ptr<TiXmlElement>(command(theProperties));
            return Pass{"the reshaping by the model", [theCommand] {
                            oxWSDL::convertRequest(theCommand.get(), &model(), model().getCommandInput("SetProperties"),
                                                   oxWSDL::kFormJSONRPC);
                        }};
        },
    };
    for (const auto& theMake : kPasses) {
        // Without a stop check, and with one that says go on, the pass runs to its end.
        const Pass theFree = theMake();
        SCOPED_TRACE(theFree.name);
        EXPECT_NO_THROW(theFree.run());
        int theAsked = 0;
        {
            const oxStopCheck::Scope theGoOn([&] { return ++theAsked, false; });
            const Pass theAsking = theMake();
            EXPECT_NO_THROW(theAsking.run());
        }
        EXPECT_GE(theAsked, 1);
        // Told to stop, it ends at its next question.
        const Pass theStopped = theMake();
        const oxStopCheck::Scope theStop([] { return true; });
        try {
            theStopped.run();
            ADD_FAILURE() << "ran to its end";
        } catch (const oxException& theError) {
            EXPECT_EQ(theError.errorMessage.getErrorValue(), oxErr_stopped);
        }
    }
}

TEST(xmlStopDuringPasses, AStopCheckAsksEverySoManyStepsAndGivesWayToTheOneBefore) {
    int theOuterAsks = 0;
    const oxStopCheck::Scope theOuter([&] { return ++theOuterAsks, false; });
    {
        int theInnerAsks = 0;
        const oxStopCheck::Scope theInner([&] { return ++theInnerAsks, false; });
        for (uint32_t i = 0; i < 2 * oxStopCheck::kStepsPerAsk; ++i) oxStopCheck::step();
        EXPECT_EQ(theInnerAsks, 2);
        EXPECT_EQ(theOuterAsks, 0);
    }
    oxStopCheck::askNow();
    EXPECT_EQ(theOuterAsks, 1);
}

}  // namespace
