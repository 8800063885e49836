/*
 * Draws each growth from a fixed remaining allowance, throwing the multi-references parse error
 * once it is exceeded.
 */
#include "requests/xmlTreeGrowth.h"

#include <tinyxml.h>

#include "messages/oxErrorCodes.h"
#include "messages/oxException.h"

void xmlTreeGrowth::Bounded::grow(uint64_t inBytes) {
    if (inBytes > itsLeft) throw oxException(oxErr_xmlParserBase + TiXmlBase::TIXML_ERROR, kLimitText);
    itsLeft -= inBytes;
}
