/*
 * Sends one flag byte and reads the answer into a shared WSDL model, which the request keeps alive
 * through its shared pointer.
 */
#include "central/cenNReqGetWSDLInstance.h"

#include "central/cenNetObjectTypes.h"
#include "messages/oxErrorCodes.h"
#include "util/oxWSDL.h"

cenNReqGetWSDLInstance::cenNReqGetWSDLInstance(std::shared_ptr<oxWSDL> ioModel, uint8_t inFlag)
    : itsModel(std::move(ioModel)) {
    // The flag byte is the whole body; nothing else is written.
    itsBody.putUInt8(inFlag);
}

uint16_t cenNReqGetWSDLInstance::getType() const { return cenNOT_GetWSDLInstance; }

std::string cenNReqGetWSDLInstance::getTypeName() const { return "oxNOT_GetWSDLInstance"; }

std::string cenNReqGetWSDLInstance::getName() const { return "GetWSDLInstance"; }

uint16_t cenNReqGetWSDLInstance::readFromNet(oxNetReader& ioReader) {
    // With a null model the answer is left unread, and success is still returned.
    if (itsModel) oxWSDL::read(ioReader, *itsModel);
    return oxErr_noError;
}
