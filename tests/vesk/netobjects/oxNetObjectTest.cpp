// Object headers against hand-written bytes, and the object states, reception and
// sending of oxNetObject, oxNetRequest and oxNetResponse without a connection.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "messages/oxErrorCodes.h"
#include "messages/oxException.h"
#include "netobjects/oxNetObjectHeader.h"
#include "netobjects/oxNetReader.h"
#include "netobjects/oxNetRequest.h"
#include "netobjects/oxNetResponse.h"
#include "netobjects/oxNetWriter.h"
#include "threads/oxSingleEvent.h"

namespace {

std::vector<uint8_t> headerBytes(const oxNetObjectHeader& inHeader) {
    std::vector<uint8_t> theBytes(oxNetObjectHeader::kMaxSize);
    oxNetWriter theWriter(theBytes.data(), static_cast<uint32_t>(theBytes.size()));
    inHeader.write(theWriter);
    theBytes.resize(theWriter.count());
    return theBytes;
}

// Records what readFromNet saw.
class RecordingRequest : public oxNetRequest {
public:
    uint16_t getType() const override { return 254; }
    uint16_t readFromNet(oxNetReader& ioReader) override {
        ++itsReads;
        itsSeen.assign(ioReader.size(), 0);
        if (ioReader.size()) ioReader.getData(itsSeen.data(), ioReader.size());
        return itsReadResult;
    }
    int itsReads = 0;
    std::vector<uint8_t> itsSeen;
    uint16_t itsReadResult = 0;
};

class EchoResponse : public oxNetResponse {
public:
    uint16_t getType() const override { return 0x8014; }
    uint16_t readFromNet(oxNetReader& ioReader) override {
        const uint32_t theValue = ioReader.getUInt32();
        itsBody.putUInt32(theValue + 1);
        return 0;
    }
};

uint16_t deliver(oxNetObject& ioObj, const std::vector<uint8_t>& inData, bool inLast) {
    ++ioObj.itsPacketsReceived;
    return ioObj.receiveData(inData.data(), static_cast<uint32_t>(inData.size()), inLast);
}

}  // namespace

// Each case pairs a header with its exact bytes. Type 254 fits the six-byte form (id 01 02, type
// FE, status 0B, error 00 00), while type 255 or 0x8014 puts FF in the type byte and grows the
// header to ten bytes: status, then the two error bytes (04 03 for 0x0403), then the two-byte type
// and two zero bytes. Every case is written, measured with size() and read back.
TEST(oxNetObjectHeader, ShortAndLongFormsOnTheWire) {
    struct Case {
        oxNetObjectHeader header;
        std::vector<uint8_t> wire;
    };
    const Case theCases[] = {
        {{0x0102, 254, 0x0B, 0}, {0x01, 0x02, 0xFE, 0x0B, 0x00, 0x00}},
        {{7, 255, 0x03, 0}, {0x00, 0x07, 0xFF, 0x03, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00}},
        {{7, 0x8014, 0x08, 0x0403}, {0x00, 0x07, 0xFF, 0x08, 0x04, 0x03, 0x80, 0x14, 0x00, 0x00}},
        {{0, oxNOT_KeepAlive, 0x08, 0}, {0x00, 0x00, 0x00, 0x08, 0x00, 0x00}},
        {{0, oxNOT_Error, 0x01, 1030}, {0x00, 0x00, 0x05, 0x01, 0x04, 0x06}},
    };
    for (const Case& theCase : theCases) {
        EXPECT_EQ(headerBytes(theCase.header), theCase.wire);
        EXPECT_EQ(theCase.header.size(), theCase.wire.size());
        oxNetReader theReader(theCase.wire.data(), static_cast<uint32_t>(theCase.wire.size()));
        oxNetObjectHeader theRead;
        theRead.read(theReader);
        EXPECT_EQ(theRead.id, theCase.header.id);
        EXPECT_EQ(theRead.type, theCase.header.type);
        EXPECT_EQ(theRead.status, theCase.header.status);
        EXPECT_EQ(theRead.error, theCase.header.error);
    }
}

// The cut lengths show both forms need every byte. Zero and five bytes are short of the six-byte
// form. Seven bytes carry the FF marker, so the reader expects ten and throws std::out_of_range.
TEST(oxNetObjectHeader, ShortPayloadThrowsOutOfRange) {
    const uint8_t theShort[] = {0x00, 0x01, 0xFF, 0x03, 0x00, 0x00, 0x80};
    for (uint32_t theLength : {0u, 5u, 7u}) {
        oxNetReader theReader(theShort, theLength);
        oxNetObjectHeader theHeader;
        EXPECT_THROW(theHeader.read(theReader), std::out_of_range);
    }
}

// A single packet flagged last is read in place by one readFromNet call. Parts flagged not-last
// are only collected: no read happens and the state stays idle. When the last part comes, all
// parts (1,2,3 then 4,5) are read once as one five-byte block. An empty first part adds nothing,
// so the later {9} arrives alone.
TEST(oxNetObject, OnePacketIsReadInPlaceAndSeveralOnceAsOneBlock) {
    RecordingRequest theWhole;
    ASSERT_EQ(deliver(theWhole, {1, 2, 3}, true), 0);
    EXPECT_EQ(theWhole.itsReads, 1);
    EXPECT_EQ(theWhole.itsSeen, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(theWhole.getNextState(), oxNOS_done);

    RecordingRequest theParts;
    ASSERT_EQ(deliver(theParts, {1, 2}, false), 0);
    ASSERT_EQ(deliver(theParts, {3}, false), 0);
    EXPECT_EQ(theParts.itsReads, 0);
    EXPECT_EQ(theParts.getNextState(), oxNOS_idle);
    ASSERT_EQ(deliver(theParts, {4, 5}, true), 0);
    EXPECT_EQ(theParts.itsReads, 1);
    EXPECT_EQ(theParts.itsSeen, (std::vector<uint8_t>{1, 2, 3, 4, 5}));

    RecordingRequest theEmptyFirst;
    ASSERT_EQ(deliver(theEmptyFirst, {}, false), 0);
    ASSERT_EQ(deliver(theEmptyFirst, {9}, true), 0);
    EXPECT_EQ(theEmptyFirst.itsSeen, (std::vector<uint8_t>{9}));
}

// The code returned by readFromNet comes back from receiveData unchanged, and the object must not
// reach oxNOS_done afterwards.
TEST(oxNetObject, ReadErrorKeepsTheRequestFromDone) {
    RecordingRequest theRequest;
    theRequest.itsReadResult = oxErr_unexpectedData;
    EXPECT_EQ(deliver(theRequest, {1}, true), oxErr_unexpectedData);
    EXPECT_NE(theRequest.getNextState(), oxNOS_done);
}

// The callback fires only on the final state oxNOS_failed, not on sending or idle. It deletes the
// object through deleteObject, so theObj must not be touched after the third setState. The
// destructor flag proves the delete ran.
TEST(oxNetObject, FinalStatesRunTheCallbackOthersDoNot) {
    int theCalls = 0;
    bool theDeleted = false;
    struct Tracked : oxNetResponse {
        explicit Tracked(bool& outDeleted) : itsDeleted(outDeleted) {}
        ~Tracked() override { itsDeleted = true; }
        uint16_t getType() const override { return 3; }
        bool& itsDeleted;
    };
    auto* theObj = new Tracked(theDeleted);
    theObj->setCompletionCallback([&theCalls](oxNetObject* inObj) {
        ++theCalls;
        oxNetObject::deleteObject(inObj);
    });
    theObj->setState(oxNOS_sending);
    theObj->setState(oxNOS_idle);
    EXPECT_EQ(theCalls, 0);
    EXPECT_FALSE(theDeleted);
    theObj->setState(oxNOS_failed);
    EXPECT_EQ(theCalls, 1);
    EXPECT_TRUE(theDeleted);
}

// succeeded() needs both oxNOS_done and no error code: setting an error after done turns it false.
// resetState() returns the object to idle and clears the error code to 0.
TEST(oxNetObject, SucceededNeedsDoneAndNoError) {
    RecordingRequest theRequest;
    theRequest.setState(oxNOS_done);
    EXPECT_TRUE(theRequest.succeeded());
    theRequest.setError(oxErr_internal, "broken");
    EXPECT_FALSE(theRequest.succeeded());
    theRequest.resetState();
    EXPECT_EQ(theRequest.getState(), oxNOS_idle);
    EXPECT_EQ(theRequest.getErrorCode(), 0);
}

// The limit of 4 takes the first 3 bytes, but 3 + 2 = 5 is over it. That delivery fails with
// oxErr_unexpectedData, the same code is stored on the object, and readFromNet is never called.
TEST(oxNetObject, CollectingPastTheTypesLimitFailsWith772) {
    struct Small : RecordingRequest {
        uint64_t getMaxReceiveSize() const override { return 4; }
    } theRequest;
    ASSERT_EQ(deliver(theRequest, {1, 2, 3}, false), 0);
    EXPECT_EQ(deliver(theRequest, {4, 5}, false), oxErr_unexpectedData);
    EXPECT_EQ(theRequest.getErrorCode(), oxErr_unexpectedData);
    EXPECT_EQ(theRequest.itsReads, 0);
}

// The buffer's capacity is checked, not just its length, after each 300-byte part (300, 600, 900),
// so growth must not reserve past the limit. The last 100 bytes bring the total to exactly 1000,
// which is still accepted and read once.
TEST(oxNetObject, CollectedDataNeverHoldsMoreThanTheTypesLimit) {
    struct Limited : RecordingRequest {
        uint64_t getMaxReceiveSize() const override { return 1000; }
        size_t held() const { return itsReceiveBuffer.capacity(); }
    } theRequest;
    const std::vector<uint8_t> thePart(300, 7);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(deliver(theRequest, thePart, false), 0);
        EXPECT_LE(theRequest.held(), 1000u);
    }
    ASSERT_EQ(deliver(theRequest, std::vector<uint8_t>(100, 8), true), 0);
    EXPECT_EQ(theRequest.itsReads, 1);
}

// The ten bytes 0..9 go out in packets of 4: 4 + 4 + 2. Only the third packet sets theLast, and it
// begins with bytes 8 and 9. theError and theLast start at 1 and true to prove fillPacket
// overwrites both.
TEST(oxNetObject, FillPacketSplitsTheBodyAndMarksTheLast) {
    struct Body : RecordingRequest {
        void write() {
            for (uint8_t i = 0; i < 10; ++i) itsBody.putUInt8(i);
        }
    } theBody;
    theBody.write();
    theBody.startSending();
    EXPECT_EQ(theBody.getNextState(), oxNOS_sending);
    uint8_t theOut[16] = {};
    uint16_t theError = 1;
    bool theLast = true;
    EXPECT_EQ(theBody.fillPacket(theOut, 4, theError, theLast), 4u);
    EXPECT_FALSE(theLast);
    EXPECT_EQ(theError, 0);
    EXPECT_EQ(theBody.fillPacket(theOut, 4, theError, theLast), 4u);
    EXPECT_EQ(theBody.fillPacket(theOut, 4, theError, theLast), 2u);
    EXPECT_TRUE(theLast);
    EXPECT_EQ(theOut[0], 8);
    EXPECT_EQ(theOut[1], 9);
    // A request waits for its answer after the last part.
    EXPECT_EQ(theBody.getNextState(), oxNOS_idle);
}

// The four bytes 0,0,0,41 arrive in two parts, so no answer exists until the last part. Then the
// state moves to sending, with the reply 41 + 1 written as four big-endian bytes. Once that one
// packet is filled, the response ends done.
TEST(oxNetResponse, AnswersAfterTheLastPacketAndEndsDone) {
    EchoResponse theResponse;
    ASSERT_EQ(deliver(theResponse, {0, 0}, false), 0);
    EXPECT_EQ(theResponse.getNextState(), oxNOS_idle);
    ASSERT_EQ(deliver(theResponse, {0, 41}, true), 0);
    EXPECT_EQ(theResponse.getNextState(), oxNOS_sending);
    uint8_t theOut[8] = {};
    uint16_t theError = 0;
    bool theLast = false;
    ASSERT_EQ(theResponse.fillPacket(theOut, 8, theError, theLast), 4u);
    EXPECT_TRUE(theLast);
    EXPECT_EQ(theOut[3], 42);
    EXPECT_EQ(theResponse.getNextState(), oxNOS_done);
}

// Only two of the four bytes getUInt32 needs are there. The std::out_of_range it throws passes out
// through receiveData uncaught.
TEST(oxNetResponse, ShortRequestThrowsOutOfRange) {
    EchoResponse theResponse;
    EXPECT_THROW(deliver(theResponse, {0, 1}, true), std::out_of_range);
}

// Each move to oxNOS_delayed adds one retry and schedules a resend. The start delay is checked as
// above 400 and at most 500, which allows for time passing between setState and getStartDelay.
TEST(oxNetResponse, DelayedStateCountsRetriesAndWaits500ms) {
    EchoResponse theResponse;
    theResponse.setState(oxNOS_delayed);
    EXPECT_EQ(theResponse.getRetryCount(), 1u);
    EXPECT_EQ(theResponse.getNextState(), oxNOS_sending);
    EXPECT_GT(theResponse.getStartDelay(), 400u);
    EXPECT_LE(theResponse.getStartDelay(), 500u);
    theResponse.setState(oxNOS_delayed);
    EXPECT_EQ(theResponse.getRetryCount(), 2u);
}

// The request is already finished (oxNOS_error) before anyone waits, so the completion event must
// come into being already set. A zero timeout then still returns true.
TEST(oxNetRequest, CompletionEventMadeAfterTheEndIsSetAtOnce) {
    RecordingRequest theRequest;
    theRequest.setState(oxNOS_error);
    EXPECT_TRUE(theRequest.waitForCompletion(0, nullptr));
    EXPECT_TRUE(theRequest.getCompletionEvent()->isSet());
}

// A 20 ms timeout on an unfinished request returns false. Setting the extra event first makes an
// infinite (-1) wait return false at once, and that path leaves the completion event unset.
TEST(oxNetRequest, WaitEndsWithTheExtraEventAndOnTimeout) {
    RecordingRequest theRequest;
    oxSingleEvent theStop;
    EXPECT_FALSE(theRequest.waitForCompletion(20, nullptr));
    theStop.set();
    EXPECT_FALSE(theRequest.waitForCompletion(-1, &theStop));
    EXPECT_FALSE(theRequest.getCompletionEvent()->isSet());
}

// With no handler, send throws oxException carrying oxErr_handlerNotRunning. It also marks the
// request failed and sets its completion event, so waiters are released.
TEST(oxNetRequest, SendWithoutHandlerFailsWith773) {
    RecordingRequest theRequest;
    try {
        theRequest.send(nullptr);
        FAIL() << "no exception";
    } catch (const oxException& theException) {
        EXPECT_EQ(theException.errorMessage.getErrorValue(), oxErr_handlerNotRunning);
    }
    EXPECT_EQ(theRequest.getState(), oxNOS_failed);
    EXPECT_TRUE(theRequest.getCompletionEvent()->isSet());
}

#include "netobjects/oxServerInfo.h"

namespace {

// Builds the first five fields of a record: two bytes 03 01 (protocol version 769), a flag byte
// 01, the one-byte code 12, a NUL-terminated platform text, then one byte 1 for the kind code.
std::vector<uint8_t> firstFiveFields() {
    std::vector<uint8_t> theWire = {0x03, 0x01, 0x01, 12};
    for (char theChar : std::string("Linux 6.1 x86_64")) theWire.push_back(static_cast<uint8_t>(theChar));
    theWire.push_back(0);
    theWire.push_back(1);
    return theWire;
}

}  // namespace

// After a record that stops at the fifth field, the later fields are at their defaults:
// itsGUIDText is cleared from "old" to empty. itsConnectionOption, set to true beforehand, is
// still true after the read.
TEST(oxServerInfo, FiveFieldRecordTakesTheDefaultsOfTheRest) {
    const std::vector<uint8_t> theWire = firstFiveFields();
    oxServerInfo theInfo;
    theInfo.itsGUIDText = "old";
    theInfo.itsConnectionOption = true;
    oxNetReader theReader(theWire.data(), static_cast<uint32_t>(theWire.size()));
    theInfo.readFrom(theReader);
    EXPECT_EQ(theInfo.itsProtocolVersion, 769);
    EXPECT_TRUE(theInfo.itsFingerPrint);
    EXPECT_EQ(theInfo.itsPlatformCode, 12);
    EXPECT_EQ(theInfo.itsPlatformText, "Linux 6.1 x86_64");
    EXPECT_EQ(theInfo.itsKindCode, 1);
    EXPECT_TRUE(theInfo.itsUpdatable);
    EXPECT_EQ(theInfo.itsBuildNumber, 0u);
    EXPECT_EQ(theInfo.itsVersionText, "");
    EXPECT_EQ(theInfo.itsGUIDText, "");
    EXPECT_TRUE(theInfo.itsConnectionOption);
}

TEST(oxServerInfo, RecordStoppingAfterTheBuildNumberAndAFullRoundTrip) {
    std::vector<uint8_t> theWire = firstFiveFields();
    // After the five fields come the text "7.1" with its NUL, one zero byte and four bytes 00 00
    // 01 02. The test expects these as itsUpdatable false and build number 0x0102.
    for (uint8_t theByte : {uint8_t('7'), uint8_t('.'), uint8_t('1'), uint8_t(0), uint8_t(0), uint8_t(0), uint8_t(0),
                            uint8_t(0x01), uint8_t(0x02)}) {
        theWire.push_back(theByte);
    }
    oxServerInfo theInfo;
    theInfo.itsSecondFlag = true;
    oxNetReader theReader(theWire.data(), static_cast<uint32_t>(theWire.size()));
    theInfo.readFrom(theReader);
    EXPECT_EQ(theInfo.itsVersionText, "7.1");
    EXPECT_FALSE(theInfo.itsUpdatable);
    EXPECT_EQ(theInfo.itsBuildNumber, 0x0102u);
    // The record ends after the build number, so itsSecondFlag, set true beforehand, is reset to
    // false and the GUID text left empty.
    EXPECT_FALSE(theInfo.itsSecondFlag);
    EXPECT_EQ(theInfo.itsGUIDText, "");

    oxServerInfo theFull;
    // fill(nullptr) sets the version and platform fields, and the later fields are set by hand. A
    // reader that reaches atEnd after readFrom shows that writeTo and readFrom use the same field
    // layout.
    theFull.fill(nullptr);
    theFull.itsGUIDText = "{00000000-0000-0000-0000-000000000001}";
    theFull.itsSecondFlag = true;
    oxDynamicNetWriter theWriter(64);
    theFull.writeTo(theWriter);
    oxServerInfo theBack;
    oxNetReader theBackReader(theWriter.getBuffer(), theWriter.count());
    theBack.readFrom(theBackReader);
    EXPECT_TRUE(theBackReader.atEnd());
    EXPECT_EQ(theBack.itsProtocolVersion, 4160);
    EXPECT_EQ(theBack.itsKindCode, 1);
    EXPECT_EQ(theBack.itsGUIDText, theFull.itsGUIDText);
    EXPECT_TRUE(theBack.itsSecondFlag);
    EXPECT_EQ(theBack.itsPlatformText, theFull.itsPlatformText);

    // Three bytes stop inside the first five fields. These fields are required, so the read throws
    // instead of falling back to defaults.
    const std::vector<uint8_t> theShort = {0x03, 0x01, 0x01};
    oxNetReader theShortReader(theShort.data(), 3);
    EXPECT_THROW(theInfo.readFrom(theShortReader), std::out_of_range);
}
