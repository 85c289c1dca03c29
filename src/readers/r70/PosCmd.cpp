#include "readers/r70/PosCmd.h"

#include <ctime>

#include "platform/core/Clock.h"

namespace lumo::r70 {

namespace {

Bytes frameOf(Bytes body) {
  Bytes frame = Crypto::GetSendBytes(body);
  wipe(body);  // bodies carry keys, PINs and amounts: no clear copy is left behind in freed memory
  return frame;
}

Bytes withCount(uint8_t code, const Bytes& data) {
  Bytes body{code, static_cast<uint8_t>(data.size() & 0xFF)};
  body.insert(body.end(), data.begin(), data.end());
  return body;
}

void appendText(Bytes& body, const std::string& text) { body.insert(body.end(), text.begin(), text.end()); }

// The body under its log text (the library's log writes nothing), then its frame.
Bytes loggedFrameOf(const char* format, Bytes body) {
  RqLog(format, toHex(body).c_str());
  return frameOf(std::move(body));
}

}  // namespace

std::string PosCmd::localDateTime14() {
  auto secs = static_cast<time_t>(platform::Clock::unixSeconds());
  struct tm tm {};
  localtime_r(&secs, &tm);
  char text[16] = {};
  std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &tm);
  return text;
}

Bytes PosCmd::setWorkKeyBody(const Bytes& key, const std::string& dateTime14) {
  Bytes body{0xA0};
  body.insert(body.end(), key.begin(), key.end());
  appendText(body, dateTime14);
  return body;
}

Bytes PosCmd::passAmtBody(int32_t amount) {
  std::string text = std::to_string(amount);
  Bytes body{0xB1, 0x06, static_cast<uint8_t>(text.size())};
  appendText(body, text);
  return body;
}

Bytes PosCmd::de55Body(const std::string& text) {
  // Laid out in a 100-byte buffer: a longer text does not fit and is refused (no frame is sent).
  if (text.size() > kMaxDE55Text) return {};
  Bytes body{0xC3, static_cast<uint8_t>(text.size())};
  appendText(body, text);
  return body;
}

Bytes PosCmd::finishBody(const std::string& authData, const std::string& authCode, const std::string& rspCode,
                         const std::string& issuerScript, const std::string& emvResult,
                         const std::string& reverFlag) {
  Bytes body{0xC7};
  appendText(body, emvResult.empty() ? "00" : emvResult);
  appendText(body, reverFlag.empty() ? "00" : reverFlag);
  for (const auto* t : {&authData, &issuerScript, &authCode, &rspCode}) {
    // A count byte cannot hold a longer text (its body would not fit in 100 bytes either): refused.
    if (t->size() > 0xFF) return {};
    body.push_back(static_cast<uint8_t>(t->size()));
  }
  for (const auto* t : {&authData, &issuerScript, &authCode, &rspCode}) appendText(body, *t);
  // Laid out in a 100-byte buffer: a longer body does not fit and is refused (no frame is sent).
  if (body.size() > kMaxFinishBody) return {};
  return body;
}

Bytes PosCmd::buildSetWorkKeyCmd(const Bytes& key) { return frameOf(setWorkKeyBody(key, localDateTime14())); }
Bytes PosCmd::buildGetMasterKeyCmd() { return frameOf({0xD3, 0x01}); }
Bytes PosCmd::buildSetMasterKeyCmd() { return frameOf({0xD3, 0x00}); }
Bytes PosCmd::buildQueryR70VersionCmd() { return frameOf({0xA1}); }
Bytes PosCmd::buildSwitchUpdateModeCmd(uint8_t mode) { return frameOf({0xA2, mode}); }
Bytes PosCmd::buildSetPlaintextMagsStateCmd(uint8_t state) { return frameOf({0xA3, state}); }
Bytes PosCmd::buildSetEncryptMagsStateCmd(uint8_t state) { return frameOf({0xB2, state}); }
Bytes PosCmd::buildGetSwipeStatusCmd() { return frameOf({0xA4}); }
Bytes PosCmd::buildGetCardInsertStatusCmd() { return frameOf({0xA6}); }
Bytes PosCmd::buildICPowerStateCmd(uint8_t state) { return frameOf({0xA7, state}); }

Bytes PosCmd::buildTransmitApduCmd(const Bytes& apdu) {
  Bytes body{0xA8};
  body.insert(body.end(), apdu.begin(), apdu.end());
  return frameOf(std::move(body));
}

Bytes PosCmd::buildCaptureCancelCmd() { return frameOf({0xAC, 0x00}); }
Bytes PosCmd::buildCaptureDataCmd(uint8_t kind, uint8_t length) {
  return frameOf({0xAC, kind, length});
}
Bytes PosCmd::buildGetEncryptTrackDataCmd() { return frameOf({0xAD}); }

Bytes PosCmd::buildInjectWkCmd(uint8_t keyKind, const Bytes& key) {
  Bytes body{0xAE, keyKind};
  body.insert(body.end(), key.begin(), key.end());
  // Not under "buildInjectWkCmd>>>>>:%@": the body carries a working key, which never goes to a log.
  return frameOf(std::move(body));
}

Bytes PosCmd::buildGetPinBlockCmd(uint8_t value) { return frameOf({0xAF, 0x01, value}); }
Bytes PosCmd::buildCancelPassAmtAndGetPlaintextPinCmd() { return frameOf({0xB1, 0x00}); }
Bytes PosCmd::buildPassAmtAndGetPlaintextPinCmd(int32_t amount) {
  return loggedFrameOf("buildPassAmtAndGetPlaintextPinCmd:%s", passAmtBody(amount));
}
Bytes PosCmd::buildPassAmtAndGetEncryptPinBlockCmd(int32_t value) {
  return frameOf({0xB3, static_cast<uint8_t>(value & 0xFF)});
}
Bytes PosCmd::buildGetKeyCodeCmd() { return frameOf({0xC1}); }
Bytes PosCmd::buildGetDE55DataCmd(const std::string& text) {
  return loggedFrameOf("buildGetDE55DataCmd>>>>>:%s", de55Body(text));
}
Bytes PosCmd::buildGetPinBlockExCmd() {
  return loggedFrameOf("buildGetPinBlockExCmd>>>>>:%s", {0xC4, 0x01});
}
Bytes PosCmd::buildGetPinBlockMagCmd() {
  return loggedFrameOf("buildGetPinBlockExCmd>>>>>:%s", {0xC4, 0x02});
}
Bytes PosCmd::buildGetField23PanSeqNoCmd() {
  return loggedFrameOf("buildGetField23PanSeqNoCmd>>>>>:%s", {0xC5});
}
Bytes PosCmd::buildGetReversalDataCmd() { return frameOf({0xC6}); }

Bytes PosCmd::buildFinishTransactionCmd(const std::string& authData, const std::string& authCode,
                                        const std::string& rspCode, const std::string& issuerScript,
                                        const std::string& emvResult, const std::string& reverFlag) {
  return frameOf(finishBody(authData, authCode, rspCode, issuerScript, emvResult, reverFlag));
}

Bytes PosCmd::buildGetTrack2Cmd() {
  return loggedFrameOf("buildGetTrack2Cmd>>>>>:%s", {0xC8});
}
Bytes PosCmd::buildSetPassAmtCmd(const Bytes& data) {
  return loggedFrameOf("buildSetPassAmtCmd>>>>>:%s", withCount(0xD1, data));
}
Bytes PosCmd::buildSetPassVisualPinCmd(const Bytes& data) {
  // Not under "buildSetPassVisualPinCmd>>>>>:%@": the body carries the PIN, which never goes to a log.
  return frameOf(withCount(0xD2, data));
}
Bytes PosCmd::buildGetCpuIdCmd() { return frameOf({0xB5}); }

}  // namespace lumo::r70
