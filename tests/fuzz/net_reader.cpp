// oxNetReader's compound reads: the first byte picks the read, the rest is the data.
#include <cstddef>
#include <cstdint>
#include <exception>

#include <tinyxml.h>

#include "datastruct/oxGUID.h"
#include "datastruct/oxResourceRecord.h"
#include "messages/oxErrorMessage.h"
#include "messages/oxMessage.h"
#include "netobjects/oxNetReader.h"
#include "netobjects/oxServerInfo.h"
#include "util/oxDateTime.h"
#include "util/oxIPv6.h"
#include "util/oxProperties.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* inData, size_t inSize) {
    if (inSize < 1) return 0;
    // The reader covers only the bytes after the first, since that byte picks the read.
    oxNetReader theReader(inData + 1, static_cast<uint32_t>(inSize - 1));
    try {
        // theLast starts at ~0U, so the first pass runs; after that, a pass that leaves count()
        // unchanged ends the loop, which keeps a read that consumes nothing from spinning forever.
        for (uint32_t theLast = ~0U; !theReader.atEnd() && theReader.count() != theLast;) {
            theLast = theReader.count();
            // Every pass repeats the same read: the first byte modulo 9 picks it, e.g. 19 % 9 = 1
            // reads error messages, and only 8 reaches the default.
            switch (inData[0] % 9) {
                case 0: {
                    oxMessage theMessage;
                    theReader.getMessage(theMessage);
                    (void)theMessage.getText();
                    break;
                }
                case 1: {
                    oxErrorMessage theMessage;
                    theReader.getErrorMessage(theMessage);
                    (void)theMessage.getText();
                    break;
                }
                case 2: {
                    // The 16-byte buffer makes the bounded form cut longer strings, and the
                    // unbounded form then reads the string that follows.
                    char theBuffer[16];
                    theReader.getString(theBuffer, sizeof theBuffer);
                    (void)theReader.getString();
                    break;
                }
                case 3: {
                    (void)theReader.getIPv6().toString();
                    break;
                }
                case 4: {
                    oxServerInfo theInfo;
                    theInfo.readFrom(theReader);
                    break;
                }
                case 5: {
                    // The record starts from no XML element and then takes two reads in a row from
                    // the data: a value through getRecordValue, then a whole record through
                    // operator>>.
                    oxResourceRecord theRecord(static_cast<const TiXmlElement*>(nullptr));
                    getRecordValue(theReader, theRecord);
                    theReader >> theRecord;
                    break;
                }
                case 6: {
                    oxProperties theProperties;
                    theReader.getProperties(theProperties);
                    break;
                }
                case 7: {
                    (void)theReader.getDateTime().toString();
                    (void)theReader.getDate();
                    (void)theReader.getTime();
                    break;
                }
                // Case 8 reads a GUID followed by a data block into a string.
                default: {
                    oxGUID theGUID;
                    theReader.getGUID(theGUID);
                    std::string theText;
                    theReader.getData(theText);
                    break;
                }
            }
        }
    } catch (const std::exception&) {
    }
    return 0;
}
