#include "netobjects/uaNResConnect.h"

#include "netobjects/server/oxServer.h"

uaNResConnect::uaNResConnect() : oxNetResConnect(kProtocolVersion, true, oxServer::isUpdatable(), false) {}
