/*
 * Tries card data against an ordered list of decoder families. Registration appends to the list
 * and decoding walks it in that order, so the order settles which success is returned and whose
 * failure reason survives. standardCardDecoders builds the usual list.
 */
#include "sim/sandbox/cards/CardDecoders.h"

namespace lumo::sandbox {

namespace {

// Only the text is upper-cased, so prefixes must be registered in upper case: "ff00" matches "FF",
// but a prefix "ff" matches nothing.
bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace

void CardDecoderRegistry::add(std::string family, std::vector<std::string> prefixes, CardDecodeFunction decode) {
  // The null pointer tells decode which signature to call.
  families_.push_back({std::move(family), std::move(prefixes), decode, nullptr});
}

void CardDecoderRegistry::add(std::string family, std::vector<std::string> prefixes,
                              SerialCardDecodeFunction decode) {
  families_.push_back({std::move(family), std::move(prefixes), nullptr, decode});
}

CardDecode CardDecoderRegistry::decode(std::string_view cardInfo, const sim::ReaderFile& readers,
                                       std::string_view transLogNo) const {
  CardDecode out;
  for (const auto& f : families_) {
    bool offered = false;
    for (const auto& p : f.prefixes) offered = offered || startsWithIgnoringCase(cardInfo, p);
    if (!offered) continue;
    CardDecode r = f.decode ? f.decode(cardInfo, readers) : f.decodeWithSerial(cardInfo, readers, transLogNo);
    if (r.result == CardDecode::Result::Decoded) {
      r.card.family = f.name;
      return r;
    }
    // Keeps the first Unreadable, while a later family may still decode the data.
    if (r.result == CardDecode::Result::Unreadable && out.result == CardDecode::Result::NotMine) out = r;
  }
  return out;
}

// Compares whole prefixes, case included: with "FF" registered, "ff" is not claimed.
bool CardDecoderRegistry::claims(std::string_view prefix) const {
  for (const auto& f : families_)
    for (const auto& p : f.prefixes)
      if (p == prefix) return true;
  return false;
}

CardDecoderRegistry standardCardDecoders() {
  CardDecoderRegistry r;
  // "FF00" data also starts with "FF", so this decoder sees it first.
  registerRivarSwipeDecoder(r);
  registerRuiYuDecoder(r);
  registerZf200Decoder(r);
  registerOvrinDecoder(r);
  registerR70Decoder(r);
  registerOvrinBtDecoder(r);
  registerRivarIntegratedDecoder(r);
  return r;
}

}  // namespace lumo::sandbox
