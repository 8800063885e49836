/*
 * Passes the agent's fixed protocol version and both flags to the oxNetResConnect base.
 */
#include "netobjects/uaNResConnect.h"

uaNResConnect::uaNResConnect() : oxNetResConnect(kProtocolVersion, true, false) {}
