// The Ovrin Bluetooth reader's card data: "FA00"/"FB00", the byte count, and its session-key block
// (SessionKeyBlocks.h). The block carries the reader's hardware serial and PSAM number, which
// tell it from an R70's; its MAC covers them as carried.
#include "sim/sandbox/cards/SessionKeyBlocks.h"

namespace lumo::sandbox {

namespace {

CardDecode decodeOvrinBt(std::string_view cardInfo, const sim::ReaderFile& readers, std::string_view transLogNo) {
  return decodeSessionKeyBlock(cardInfo, readers, transLogNo, "ovrin-bt", SessionKeyMacIdentity::AsCarried,
                               /*verifyCryptogram=*/false);
}

}  // namespace

void registerOvrinBtDecoder(CardDecoderRegistry& registry) {
  registry.add("ovrin-bt", {"FA00", "FB00"}, &decodeOvrinBt);
}

}  // namespace lumo::sandbox
