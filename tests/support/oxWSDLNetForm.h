#pragma once
// WSDL models as the central server sends them: read from their net form, which is the
// stand-in central server's (tests/peer/central_model.py) or one made from a schema text of
// a test's own, with each element's description as its "description" attribute.

#include <memory>
#include <string>
#include <vector>

#include "util/oxWSDL.h"

namespace oxtest {

// A model read from its net form.
std::unique_ptr<oxWSDL> readModel(const std::string& inNetForm);

// The net form of a document whose schema holds the text, with the given commands (no
// namespace); each command needs its elements "Name" and "NameResponse" in the text.
std::string netFormOfSchema(const std::string& inSchema, const std::vector<std::string>& inCommands);

// The net form of the stand-in central server's model, from a stand-in started for it.
std::string standinModelNetForm();

}  // namespace oxtest
