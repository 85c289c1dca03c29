// Fuzzes the sandbox's card-data reading: the shape of every reader format and the decoders of
// the reader families. The first byte picks the prefix and whether the swipe reader's KSN field
// (where the lengths place it) is made the KSN of the one reader on file, so that the decoder goes
// on to derive the key and decrypt the fuzzed track bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/crypto/Crypto.h"
#include "sim/sandbox/SandboxBlocks.h"
#include "sim/sandbox/cards/CardDecoders.h"
#include "sim/readers/ReaderFile.h"

namespace {

const char* kKsn = "FFFF9876543210E00000";

const lumo::sim::ReaderFile& readerFile() {
  static const auto file = *lumo::sim::ReaderFile::parse(std::string(R"({"version":1,
    "cards":[{"id":"good","pan":"6222600110012345678","expiry":"3012","serviceCode":"101","pin":"123456",
              "outcome":"approve"}],
    "readers":[{"name":"swipe","family":"rivar-swipe","typeCode":4,"ksn":")") + kKsn + R"(",
                "bdk":"0123456789ABCDEFFEDCBA9876543210"}]})");
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lumo::sandbox;
  if (size < 1) return 0;
  static const CardDecoderRegistry decoders = standardCardDecoders();
  const uint8_t selector = data[0];
  std::vector<uint8_t> message(data + 1, data + size);
  if ((selector & 0x01) && message.size() >= 9) {
    const size_t at = 9 + size_t{message[3]} + message[4] + message[5] + message[6];
    const auto ksn = *lumo::platform::crypto::hexDecode(kKsn);
    if (at + ksn.size() <= message.size()) std::copy(ksn.begin(), ksn.end(), message.begin() + static_cast<long>(at));
  }
  static const char* kPrefixes[] = {"FF", "FC", "FB", "FA", "FF00", "FE00", "FD00", "FB00"};
  const std::string cardInfo =
      kPrefixes[(selector >> 1) % 8] + lumo::platform::crypto::hexEncode(message, (selector & 0x10) != 0);
  (void)decoders.decode(cardInfo, readerFile());
  (void)readCardData(cardInfo);
  return 0;
}
