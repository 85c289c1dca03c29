/*
 * Plays one card swipe in memory: it finds the reader entry and the card, steps the KSN forward,
 * builds the card message and runs its packet through the link decoder. A missing reader, card,
 * message or decoded packet gives an empty string.
 */
#include "support/SwipeCardData.h"

#include "platform/crypto/Crypto.h"
#include "readers/rivar/link/GA_TrackDataPacket.h"
#include "sim/readers/SimSwipeReader.h"

namespace lumo::testing {

std::string swipeCardData(const sim::ReaderFile& file, const std::string& orderId, const std::string& serial,
                          const std::string& cardId, int transaction) {
  const sim::ReaderEntry* entry = nullptr;
  // There is no break, so the last entry of the family wins when a file lists several.
  for (const auto& r : file.readers)
    if (r.family == sim::SimSwipeReader::kFamily) entry = &r;
  const sim::TestCard* card = file.card(cardId);
  auto identity = entry ? sim::SwipeReaderIdentity::fromEntry(*entry) : std::nullopt;
  if (!identity || !card) return {};
  std::vector<uint8_t> ksn = identity->initialKsn;
  for (int i = 0; i < transaction; ++i) ksn = sim::SimSwipeReader::nextKsn(ksn);
  std::vector<uint8_t> random(orderId.begin(), orderId.end());
  // An odd digit count gets a leading zero to fill whole bytes: "123" becomes 01 23.
  auto digits = platform::crypto::hexDecode(serial.size() % 2 ? "0" + serial : serial).value_or(std::vector<uint8_t>{});
  random.insert(random.end(), digits.begin(), digits.end());
  auto message =
      sim::SimSwipeReader::cardMessage(*card, ksn, sim::SimSwipeReader::dataKey(identity->ipek, ksn), random);
  if (!message) return {};
  auto decoded = rivar::GA_TrackDataPacket::decodeTrackDataPacketFormat(sim::SimSwipeReader::cardPacket(*message), 0);
  return decoded ? "FF" + (*decoded)["finalMessage"].asString() : std::string();
}

}  // namespace lumo::testing
