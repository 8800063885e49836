/*
 * Identifies the message the server pushes by its own type and names, and reads it by consuming
 * its one text.
 */
#include "central/ewNResMessage.h"

#include "central/cenNetObjectTypes.h"
#include "debug/oxAssert.h"
#include "messages/oxErrorCodes.h"
#include "netobjects/oxNetReader.h"

uint16_t ewNResMessage::getType() const { return cenNOT_Message; }

std::string ewNResMessage::getTypeName() const { return "pexNOT_Message"; }

std::string ewNResMessage::getName() const { return "Message"; }

bool ewNResMessage::needsAuthority() const { return false; }

uint16_t ewNResMessage::readFromNet(oxNetReader& ioReader) {
    ioReader.getConstString();
    // Leftover data only trips this assertion; the read still returns oxErr_noError.
    OX_ASSERT_TEXT(ioReader.atEnd(), "ioReader.atEnd()");
    return oxErr_noError;
}
