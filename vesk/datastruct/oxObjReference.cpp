#include "datastruct/oxObjReference.h"

#include <fmt/format.h>

std::string oxObjReference::toString() const
{
    if (isNull()) return "{#0-#0}";
    return fmt::format("{{#{}-#{}}}", itsType, itsId);
}
