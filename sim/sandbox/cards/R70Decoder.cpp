// The R70 reader's card data: "FA00"/"FB00", the byte count, and its session-key block
// (SessionKeyBlocks.h). The block carries the terminal number and PSAM number as the reader
// reports them; its MAC covers them as a 20- and a 16-character field.
#include "sim/sandbox/cards/SessionKeyBlocks.h"

namespace lumo::sandbox {

namespace {

CardDecode decodeR70(std::string_view cardInfo, const sim::ReaderFile& readers, std::string_view transLogNo) {
  return decodeSessionKeyBlock(cardInfo, readers, transLogNo, "r70", SessionKeyMacIdentity::PaddedFields);
}

}  // namespace

void registerR70Decoder(CardDecoderRegistry& registry) { registry.add("r70", {"FA00", "FB00"}, &decodeR70); }

}  // namespace lumo::sandbox
