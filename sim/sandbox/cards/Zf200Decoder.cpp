// The ZF200 reader's card data: "FA00"/"FB00", the byte count, and its session-key block
// (SessionKeyBlocks.h); the identity in the block and in its MAC is the device information,
// terminal number then PSAM number, as the reader reports it.
#include "sim/sandbox/cards/SessionKeyBlocks.h"

namespace lumo::sandbox {

namespace {

CardDecode decodeZf200(std::string_view cardInfo, const sim::ReaderFile& readers, std::string_view transLogNo) {
  return decodeSessionKeyBlock(cardInfo, readers, transLogNo, "zf200", SessionKeyMacIdentity::AsCarried);
}

}  // namespace

void registerZf200Decoder(CardDecoderRegistry& registry) {
  registry.add("zf200", {"FA00", "FB00"}, &decodeZf200);
}

}  // namespace lumo::sandbox
