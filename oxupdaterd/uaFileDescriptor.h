#pragma once
// The agent's name for the library's owned descriptor.

#include "util/oxFileDescriptor.h"

using uaFileDescriptor = oxFileDescriptor;
