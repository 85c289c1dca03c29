/*
 * Supplies the parts of a swipe reader test: a JSON text, the simulated reader parsed from it, and
 * a listener that turns each callback into one line of text, in order of arrival.
 */
#include "support/SwipeReaderFixture.h"

namespace lumo::testing {

std::string swipeReaderFileJson() {
  return R"({"version": 1,
    "cards": [
      {"id": "good", "pan": "6222600110012345678", "expiry": "3012", "name": "ZHANG/SAN",
       "serviceCode": "101", "pin": "123456", "outcome": "approve"},
      {"id": "decline", "pan": "6222600110087654321", "expiry": "3012", "name": "LI/SI",
       "serviceCode": "101", "pin": "123456", "outcome": "decline"}],
    "readers": [
      {"name": "swipe", "family": "rivar-swipe", "typeCode": 4, "serial": "0102030405060708",
       "ksn": "FFFF9876543210E00000", "bdk": "0123456789ABCDEFFEDCBA9876543210"}]})";
}

std::unique_ptr<sim::SimSwipeReader> makeSimSwipeReader() {
  const auto file = sim::ReaderFile::parse(swipeReaderFileJson());
  if (!file) return nullptr;
  // The lookup is dereferenced at once, so this name and the one in the JSON must stay the same.
  const auto identity = sim::SwipeReaderIdentity::fromEntry(*file->reader("swipe"));
  if (!identity) return nullptr;
  return std::make_unique<sim::SimSwipeReader>(*identity, file->cards);
}

void RecordingListener::vkPOS_ksn(int posType, const std::string& text) {
  reports.push_back("ksn " + std::to_string(posType) + " " + text);
}

void RecordingListener::vkPOS_cardNo(int posType, const std::string& text) {
  reports.push_back("cardNo " + std::to_string(posType) + " " + text);
}

void RecordingListener::vkPOS_cardData_password(int posType, const std::string& text,
                                                const std::optional<std::string>& password) {
  // Kept out of the report text; a later call without a password overwrites an earlier one with
  // nullopt.
  lastPassword = password;
  reports.push_back("cardData " + std::to_string(posType) + " " + text);
}

void RecordingListener::vkPOS_posState_msg(int posType, int state, const std::string& msg) {
  reports.push_back("state " + std::to_string(posType) + " " + std::to_string(state) + " " + msg);
}

std::vector<std::string> RecordingListener::take() {
  std::vector<std::string> out;
  // The swap leaves `reports` empty, so a call returns just what came since the one before;
  // `lastPassword` is not reset.
  out.swap(reports);
  return out;
}

}  // namespace lumo::testing
