// The Ovrin Bluetooth reader's card data: "FA00"/"FB00", the byte count, and its session-key block
// (SessionKeyBlocks.h). The block carries the reader's hardware serial and PSAM number, which
// tell it from an R70's; its MAC covers them as carried. Its chip kernel makes a cryptogram under
// the card's key like the other chip readers', and is held to it. A reader of device kind 5 sends
// its encrypted block instead ("FF00", decoded beside the audio readers' in OvrinDecoder.cpp).
#include "sim/sandbox/cards/SessionKeyBlocks.h"

namespace lumo::sandbox {

namespace {

CardDecode decodeOvrinBt(std::string_view cardInfo, const sim::ReaderFile& readers, std::string_view transLogNo) {
  return decodeSessionKeyBlock(cardInfo, readers, transLogNo, "ovrin-bt", SessionKeyMacIdentity::AsCarried);
}

}  // namespace

void registerOvrinBtDecoder(CardDecoderRegistry& registry) {
  registry.add("ovrin-bt", {"FA00", "FB00"}, &decodeOvrinBt);
  registry.add("ovrin-bt", {"FF00"}, &decodeOvrinBtBlock);
}

}  // namespace lumo::sandbox
