/*
 * Turns a command id and payload into the byte frame that a client code's reader expects. The
 * dispatcher picks one of the layouts by clientCode_; channel commands instead come as a keyed
 * record straight to getWholeCommandData_C11. A layout builds its bytes along with a readable text
 * kept in debugSendHexString_, and most then derive signalPlayingTime_ from the frame length. That
 * time depends on outputFrequency_, so setDefaultSettingByClientCode has to run first for it to be
 * more than 0. Both values describe the latest frame that set them, not a particular call.
 */
#include "readers/rivar/link/GA_CommandFormatBuilder.h"

#include <cstdio>
#include <exception>

#include "platform/core/Log.h"
#include "readers/rivar/link/GA_Checksum.h"
#include "readers/rivar/link/GA_Ciphers.h"
#include "readers/rivar/link/GA_DataUtility.h"
#include "readers/rivar/link/GA_ReaderKeys.h"

namespace lumo::rivar {
namespace {

using Bytes = GA_CommandFormatBuilder::Bytes;

// A frame under construction with its readable rendering.
struct Frame {
  Bytes bytes;
  // Leading zeros are added to bytes alone, so this text is no full dump of the frame.
  std::string text;

  void zeros(int n) {
    // A negative count would become a huge size and abort the build (fault mended): no zeros.
    if (n > 0) bytes.insert(bytes.end(), static_cast<size_t>(n), 0);
  }
  // Bytes shown as they are (start byte, flag, trailing zeros).
  void plain(const Bytes& b) {
    bytes.insert(bytes.end(), b.begin(), b.end());
    // Nothing is added for an empty part, so no stray space appears.
    if (!b.empty()) text += " " + GA_hex(b);
  }
  // Bytes shown in parentheses (command, length, payload, CRC).
  void group(const Bytes& b) {
    bytes.insert(bytes.end(), b.begin(), b.end());
    // The parentheses are written even for an empty payload, which keeps the fields countable in
    // the text.
    text += " (" + GA_hex(b) + ")";
  }
};

// Every layout that has a check byte uses this CRC-8; they differ only in which bytes they pass to
// it.
uint8_t crc(const Bytes& b) {
  return GA_getCRC8_CCITT(b);
}

// High byte first: 300 (0x012C) gives 01 2C. Sizes above 65535 do not fit and keep only their low
// 16 bits.
Bytes be16(size_t v) {
  return {static_cast<uint8_t>((v >> 8) & 0xFF), static_cast<uint8_t>(v & 0xFF)};
}

// Joins the parts in the order given, which must be their order in the frame for the CRC to match.
// The pointers are used only during the call.
Bytes concat(std::initializer_list<const Bytes*> parts) {
  Bytes out;
  for (const Bytes* p : parts) out.insert(out.end(), p->begin(), p->end());
  return out;
}

}  // namespace

// Loads all nine settings for a known client code or none: for a code not listed, such as 2, the
// earlier values stay.
void GA_CommandFormatBuilder::setDefaultSettingByClientCode() {
  // The profiles below are filled by position, so the field order is part of their meaning;
  // swapping two of the bool fields would still compile.
  struct Profile {
    int callback;
    double out, in, volume;
    bool hide, history, audio, bt2, bt4;
  };
  // Widened from float on purpose of value: the result is about 0.85000002, not the double 0.85,
  // so comparing it with 0.85 fails.
  const double v85 = static_cast<double>(0.85f);
  const double v80 = static_cast<double>(0.8f);
  std::optional<Profile> p;
  switch (clientCode_) {
    case 0:
    case 6:
    case 9:
      p = Profile{4, 4000.0, 2000.0, v85, true, false, true, false, false};
      break;
    case 1:
      p = Profile{3, 11025.0, 7350.0, 1.0, true, false, true, false, false};
      break;
    case 3:
      p = Profile{1, 3100.0, 2000.0, v80, true, false, true, false, false};
      break;
    case 4:
      p = Profile{3, 3000.0, 4000.0, v85, true, true, true, false, false};
      break;
    case 5:
      p = Profile{6, 3150.0, 2000.0, v85, true, true, true, true, false};
      break;
    case 7:
      p = Profile{3, 11025.0, 7350.0, v85, true, true, true, true, true};
      break;
    case 8:
      p = Profile{4, 4009.0, 2000.0, v85, true, false, true, false, false};
      break;
    case 10:
      p = Profile{5, 3000.0, 4000.0, 1.0, false, true, false, false, true};
      break;
    case 11:
    case 12:
      p = Profile{4, 4009.0, 2000.0, v85, true, false, false, false, true};
      break;
    case 13:
      p = Profile{4, 11025.0, 7350.0, v85, true, false, true, true, true};
      break;
    default:
      return;
  }
  audioCallbackCode_ = p->callback;
  outputFrequency_ = p->out;
  inputFrequency_ = p->in;
  audioVolume_ = p->volume;
  isHideSystemVolumePopup_ = p->hide;
  isEnableCommandHistory_ = p->history;
  isEnableAudio_ = p->audio;
  isEnableBTv2_ = p->bt2;
  isEnableBTv4_ = p->bt4;
}

// ---- dispatcher ----

std::optional<Bytes>
GA_CommandFormatBuilder::getWholeCommandData_isResend_dataOut_isRequirePreamble_isRequireDummy_commandFormat(
    uint8_t cmdId, bool isResend, const Bytes& dataOut, bool isRequirePreamble, bool isRequireDummy,
    int commandFormat) {
  // Only codes 7 and 13 follow the caller's preamble and dummy choice; the other layouts have
  // fixed counts.
  const int n = isRequirePreamble ? 16 : 0;
  const int m = isRequireDummy ? 1 : 0;
  switch (clientCode_) {
    case 0:
      // Formats 1 to 4 become the second byte of the set ID, so format 3 sends 00 03; other values
      // fall through to C04.
      if (commandFormat >= 1 && commandFormat <= 4)
        return getWholeCommandData_RUzovedGenericCommand(
            cmdId, Bytes{0x00, static_cast<uint8_t>(commandFormat)}, dataOut);
      return getWholeCommandData_C04(cmdId, isResend, dataOut);
    case 1:
    case 2:
      return getWholeCommandData_C03(cmdId, isResend, dataOut);
    case 3:
      return getWholeCommandData_C01(static_cast<uint8_t>(cmdId), dataOut);
    case 4:
      // Format 1 goes to C04, which has no resend mark, so isResend has no effect here.
      if (commandFormat == 1) return getWholeCommandData_C04(cmdId, false, dataOut);
      return getWholeCommandData_C05(cmdId, isResend, dataOut, 16, 1, commandFormat);
    case 5:
      return getWholeCommandData_C06(cmdId, isResend, dataOut);
    case 6:
    case 9:
      return getWholeCommandData_C07(cmdId, isResend, dataOut);
    case 7:
      return getWholeCommandData_C05(cmdId, isResend, dataOut, n, m, commandFormat);
    case 8:
      return getWholeCommandData_C08(cmdId, isResend, dataOut, 16, 1);
    case 10:
      return getWholeCommandData_C09(cmdId, isResend, dataOut, 0, 0);
    case 11:
      return getWholeCommandData_C08(cmdId, isResend, dataOut, 0, 0);
    case 12:
      return getWholeCommandData_C10(cmdId, isResend, dataOut, 0, 0);
    case 13:
      // Command 0x50 is the only one framed for this code, and its format is fixed at 0x50
      // whatever commandFormat says. The others give nullopt, which differs from the empty frame
      // C05 returns for an empty payload.
      if (cmdId == 0x50) return getWholeCommandData_C05(cmdId, isResend, dataOut, n, m, 0x50);
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

std::optional<Bytes>
GA_CommandFormatBuilder::getWholeCommandData_isResend_dataOut_isRequirePreamble_isRequireDummy(
    uint8_t cmdId, bool isResend, const Bytes& dataOut, bool isRequirePreamble, bool isRequireDummy) {
  return getWholeCommandData_isResend_dataOut_isRequirePreamble_isRequireDummy_commandFormat(
      cmdId, isResend, dataOut, isRequirePreamble, isRequireDummy, 0);
}

std::optional<Bytes> GA_CommandFormatBuilder::getWholeCommandData_isResend_dataOut(uint8_t cmdId,
                                                                                   bool isResend,
                                                                                   const Bytes& dataOut) {
  // Preamble and dummy are on by default, so code 7 gets 16 leading zeros and one trailing zero.
  return getWholeCommandData_isResend_dataOut_isRequirePreamble_isRequireDummy_commandFormat(
      cmdId, isResend, dataOut, true, true, 0);
}

// ---- formats ----

bool GA_CommandFormatBuilder::isRequireAppendEscapeChar(uint8_t b) {
  // These are the start, end and escape bytes of the C01 frame; inside the body each needs 0xD6 in
  // front, or the frame's ends could not be told from data.
  return b == 0x9B || b == 0xB9 || b == 0xD6;
}

// The command id is not used: the body is 00, the payload and the CRC. A payload of 9B has CRC C8
// and goes out as 01 9B 00 D6 9B C8 B9 between 16 leading and 5 trailing zeros, 28 bytes in all.
Bytes GA_CommandFormatBuilder::getWholeCommandData_C01(uint8_t, const Bytes& dataOut) {
  Bytes body{0x00};
  body.insert(body.end(), dataOut.begin(), dataOut.end());
  // Computed before escaping, so a receiver has to remove the escapes before checking it. As part
  // of the body, the CRC byte can itself be escaped.
  body.push_back(crc(body));
  Bytes frame(16, 0x00);
  frame.push_back(0x01);
  frame.push_back(0x9B);
  int escapes = 0;
  for (uint8_t b : body) {
    if (isRequireAppendEscapeChar(b)) {
      frame.push_back(0xD6);
      ++escapes;
    }
    frame.push_back(b);
  }
  frame.push_back(0xB9);
  frame.insert(frame.end(), 5, 0x00);
  debugSendHexString_ = "[EscChar: " + std::to_string(escapes) + "]: " + GA_hex(frame);
  updataSignalPlayingTime(static_cast<int>(frame.size()));
  return frame;
}

Bytes GA_CommandFormatBuilder::getWholeCommandData_C03(uint8_t cmdId, bool, const Bytes& dataOut) {
  const size_t len = dataOut.size();
  const Bytes cmd{cmdId};
  // Low byte first, the reverse of be16 in the other layouts: 300 gives 2C 01.
  const Bytes length{static_cast<uint8_t>(len & 0xFF), static_cast<uint8_t>((len >> 8) & 0xFF)};
  Frame f;
  f.plain({0x00, 0x01});
  f.group(cmd);
  f.group(length);
  f.group(dataOut);
  // Covers command, length and payload, but neither the leading 00 01 nor the trailing zeros.
  f.group({crc(concat({&cmd, &length, &dataOut}))});
  f.plain({0x00, 0x00});
  debugSendHexString_ = f.text;
  updataSignalPlayingTime(static_cast<int>(f.bytes.size()));
  return f.bytes;
}

Bytes GA_CommandFormatBuilder::getWholeCommandData_C04(uint8_t cmdId, bool, const Bytes& dataOut) {
  const Bytes cmd{cmdId};
  // Commands 0x1B and 0x21 carry FF here whatever the payload size. For the others one byte holds
  // sizes up to 255 and only the low byte of larger ones.
  const Bytes length{(cmdId == 0x1B || cmdId == 0x21) ? uint8_t{0xFF}
                                                      : static_cast<uint8_t>(dataOut.size() & 0xFF)};
  Frame f;
  f.zeros(80);
  f.plain({0x01});
  f.group(cmd);
  f.group(length);
  f.group(dataOut);
  f.group({crc(concat({&cmd, &length, &dataOut}))});
  f.plain({0x00});
  debugSendHexString_ = f.text;
  updataSignalPlayingTime(static_cast<int>(f.bytes.size()));
  return f.bytes;
}

Bytes GA_CommandFormatBuilder::getWholeCommandData_C05(uint8_t cmdId, bool isResend, const Bytes& dataOut,
                                                       int numOfPreamble, int numOfDummy, int commandFormat) {
  // No frame for an empty payload, the acknowledgement included; the debug text and playing time
  // keep their former values.
  if (dataOut.empty()) return {};
  try {
    // The payload is sent as it stands, without command, length or CRC, and the playing time is
    // not updated.
    if (cmdId == 0x55) {
      debugSendHexString_ = GA_hex(dataOut);
      return dataOut;
    }
    const Bytes cmd{cmdId};
    Bytes header;  // flag and length, absent for the acknowledgement
    Frame f;
    // A negative count would become a huge size and abort the build (fault mended): no zeros.
    f.bytes.insert(f.bytes.end(), static_cast<size_t>(std::max(numOfPreamble, 0)), 0x00);
    // The start byte belongs to the preamble: with a count of 0 the frame begins directly with the
    // command.
    if (numOfPreamble >= 1) f.plain({0x01});
    f.group(cmd);
    if (cmdId != 0xF1) {
      uint8_t flag = isResend ? 0x01 : 0x00;
      // Bit 7 marks format 0x50 and bit 0 a resend. Command 0x50 resent with payload AB CD
      // therefore starts 50 81 00 02 AB CD, followed by the CRC.
      if (commandFormat == 0x50) flag |= 0x80;
      const Bytes length = be16(dataOut.size());
      f.plain({flag});
      f.group(length);
      header.push_back(flag);
      header.insert(header.end(), length.begin(), length.end());
    }
    f.group(dataOut);
    // For 0xF1 the header is empty, so the CRC covers just the command and the payload.
    f.group({crc(concat({&cmd, &header, &dataOut}))});
    // A negative count would become a huge size and abort the build (fault mended): no zeros.
    if (numOfDummy > 0) f.plain(Bytes(static_cast<size_t>(numOfDummy), 0x00));
    debugSendHexString_ = f.text;
    updataSignalPlayingTime(static_cast<int>(f.bytes.size()));
    return f.bytes;
  } catch (const std::exception& e) {
    // A failure while building ends as an empty frame, which a caller cannot tell from the one for
    // an empty payload except by this log entry.
    LOG_ERROR(kGALogTag, "ERR_C05: {}", e.what());
    return {};
  }
}

Bytes GA_CommandFormatBuilder::getWholeCommandData_C06(uint8_t cmdId, bool isResend, const Bytes& dataOut) {
  Frame f;
  f.zeros(8);
  f.plain({0x01, 0x02});
  if (cmdId == 0xF1) {
    // The acknowledgement carries its two bytes in place of command, flag and length; with fewer
    // than two it would be read past the payload's end (fault mended): no frame.
    if (dataOut.size() < 2) return {};
    // Bytes after the second are not sent, and 0xF1 itself does not appear in the frame.
    const Bytes two{dataOut[0], dataOut[1]};
    f.group(two);
    f.group({crc(two)});
  } else {
    const Bytes cmd{cmdId};
    const Bytes flag{static_cast<uint8_t>(isResend ? 0x01 : 0x00)};
    const Bytes length = be16(dataOut.size());
    f.group(cmd);
    f.plain(flag);
    f.group(length);
    f.group(dataOut);
    // The enclosing 01 02 and 03 00 stay outside the CRC.
    f.group({crc(concat({&cmd, &flag, &length, &dataOut}))});
  }
  f.plain({0x03, 0x00});
  debugSendHexString_ = f.text;
  updataSignalPlayingTime(static_cast<int>(f.bytes.size()));
  return f.bytes;
}

// Chooses a layout per command. The five ids sent through C05 keep the resend flag but give no
// frame for an empty payload; the default, C04, frames an empty payload and carries no resend
// flag.
Bytes GA_CommandFormatBuilder::getWholeCommandData_C07(uint8_t cmdId, bool isResend, const Bytes& dataOut) {
  switch (cmdId) {
    case 0x22:
      return getWholeCommandData_RUzovedGenericCommand(cmdId, Bytes{0x00, 0x00}, dataOut);
    case 0x08:
    case 0x26:
    case 0x28:
    case 0x78:
    case 0x7A:
      return getWholeCommandData_C05(cmdId, isResend, dataOut, 16, 1, 0);
    default:
      return getWholeCommandData_C04(cmdId, false, dataOut);
  }
}

Bytes GA_CommandFormatBuilder::getWholeCommandData_C08(uint8_t cmdId, bool, const Bytes& dataOut,
                                                       int numOfPreamble, int numOfDummy) {
  const Bytes cmd{cmdId};
  Bytes length;
  // Only here is the length three bytes: 300 gives 00 01 2C. Every other case has one byte, which
  // for 300 would hold just 2C.
  if (subProtocolVersion_ == 1 && (cmdId == 0xD0 || cmdId == 0xD1)) {
    length = {0x00, static_cast<uint8_t>((dataOut.size() >> 8) & 0xFF),
              static_cast<uint8_t>(dataOut.size() & 0xFF)};
  } else {
    length = {static_cast<uint8_t>(dataOut.size() & 0xFF)};
  }
  Frame f;
  f.zeros(numOfPreamble);
  // Written even when numOfPreamble is 0, unlike in C05.
  f.plain({0x01});
  f.group(cmd);
  f.group(length);
  f.group(dataOut);
  f.group({crc(concat({&cmd, &length, &dataOut}))});
  // A negative count would become a huge size and abort the build (fault mended): no zeros.
  if (numOfDummy > 0) f.plain(Bytes(static_cast<size_t>(numOfDummy), 0x00));
  debugSendHexString_ = f.text;
  updataSignalPlayingTime(static_cast<int>(f.bytes.size()));
  return f.bytes;
}

// The payload has to be a finished frame already: neither id, length nor CRC is added, and the
// playing time keeps its former value.
Bytes GA_CommandFormatBuilder::getWholeCommandData_C09(uint8_t, bool, const Bytes& dataOut, int, int) {
  debugSendHexString_ = " (" + GA_hex(dataOut) + ")";
  return dataOut;
}

// The one layout that adds its own header but no check byte: 00, the command, a two-byte length
// and the payload.
Bytes GA_CommandFormatBuilder::getWholeCommandData_C10(uint8_t cmdId, bool, const Bytes& dataOut, int, int) {
  Frame f;
  f.plain({0x00});
  f.group({cmdId});
  f.group(be16(dataOut.size()));
  f.group(dataOut);
  debugSendHexString_ = f.text;
  updataSignalPlayingTime(static_cast<int>(f.bytes.size()));
  return f.bytes;
}

Bytes GA_CommandFormatBuilder::getWholeCommandData_RUzovedGenericCommand(uint8_t, const Bytes& cmdSetID,
                                                                         const Bytes& dataOut) {
  // The set ID is two bytes on the wire; a shorter one is completed with 00 rather than read past
  // its end (fault mended: out-of-bounds read).
  const Bytes setId{cmdSetID.size() > 0 ? cmdSetID[0] : uint8_t{0},
                    cmdSetID.size() > 1 ? cmdSetID[1] : uint8_t{0}};
  // The first byte is fixed at 0x22, so the command id passed in has no influence on the frame.
  const Bytes head{0x22, 0xFF, 0x00, 0x00};
  // The length counts the two set ID bytes as well: a 3-byte payload gives 00 05.
  const Bytes length = be16(dataOut.size() + 2);
  Frame f;
  f.zeros(16);
  f.plain({0x01});
  f.group(head);
  f.group(length);
  f.group(setId);
  f.group(dataOut);
  f.group({crc(concat({&head, &length, &setId, &dataOut}))});
  f.plain({0x00});
  debugSendHexString_ = f.text;
  updataSignalPlayingTime(static_cast<int>(f.bytes.size()));
  return f.bytes;
}

// ---- C11 ----

Bytes GA_CommandFormatBuilder::singleCommandChannelData(const Value& record) const {
  // The id is hexadecimal text and may stand for several bytes. With a 2-byte id and 3 payload
  // bytes the result is 2 + 1 status + 2 length + 3 + 1 CRC = 9 bytes; without an id it is empty.
  const std::string id = record.getString("apiCommandID");
  if (id.empty()) return {};
  const Bytes data = record["apiCommandData"].asBytes();
  Bytes out = GA_DataUtility::hexStringToBytes(id);
  out.push_back(static_cast<uint8_t>(record.getInt("cCommandStatus") & 0xFF));
  const Bytes length = be16(data.size());
  out.insert(out.end(), length.begin(), length.end());
  out.insert(out.end(), data.begin(), data.end());
  // This inner CRC covers the command alone; getWholeCommandData_C11 adds another over the whole
  // channel frame.
  out.push_back(crc(out));
  return out;
}

Bytes GA_CommandFormatBuilder::getChannelData_C11(const Value& record) {
  Bytes data = singleCommandChannelData(record);
  if (!record.getBool("isRequireChannelEncryption") || data.empty()) return data;
  // The cipher takes whole 8-byte blocks only; the zero fill lies past the channel data's own
  // length field, so the reader reads the command unchanged.
  if (data.size() % 8) data.resize((data.size() / 8 + 1) * 8, 0x00);
  // The fill above has brought 9 bytes to 16 and left 8 at 8, so the length is always acceptable
  // to the cipher.
  auto enc = GA_TripleDES_SC::encrypt_CBC_key(data, GA_ReaderKeys::channelKey());
  // A failed encryption gives no channel data, never the clear data marked as encrypted.
  return enc ? *enc : Bytes{};
}

Bytes GA_CommandFormatBuilder::getWholeCommandData_C11(const Value& record) {
  const std::string id = record.getString("apiCommandID");
  const Bytes apiData = record["apiCommandData"].asBytes();
  const bool resend = record.getBool("isResend");
  // This id, compared as text, leaves the channel layout altogether: C05 builds the frame, always
  // with 16 zeros in front and one behind.
  if (id == "50") return getWholeCommandData_C05(0x50, resend, apiData, 16, 1, 0x50);

  const int status = static_cast<int>(record.getInt("intChannelStatus") & 0xFF);
  const int maxBlock = static_cast<int>(record.getInt("maxBlockIndex"));
  const int currentBlock = static_cast<int>(record.getInt("currentBlockIndex"));
  const bool audio = record.getBool("isAudioCommand");

  std::string kind;
  Bytes channel;
  // Blocks come first: their data is taken as it is, even if an id is present. Without block data
  // an id makes a single command, and with neither the frame is an acknowledgement with an empty
  // channel part.
  if (maxBlock > 0 && !apiData.empty()) {
    channel = apiData;
    kind = "BLOCK";
  } else if (!id.empty()) {
    channel = singleCommandChannelData(record);
    kind = "SINGLE_CMD";
  } else {
    kind = status == 0 ? "Ch.ACK" : "Ch.NAck";
  }

  // The low bits hold the status and the top two are flags: status 2 on a resend gives 0x42. A
  // status of 0x40 or more would overlap the flags.
  uint8_t header1 = static_cast<uint8_t>(status);
  if (record.getBool("isRequireChannelEncryption")) header1 |= 0x80;
  if (resend) header1 |= 0x40;
  // Highest block index in the upper four bits, current one in the lower: 3 and 1 give 0x31. Both
  // have to lie in 0 to 15, or they run into each other or are cut.
  const uint8_t header2 = static_cast<uint8_t>(((maxBlock << 4) | currentBlock) & 0xFF);

  Bytes body;
  // Part of the body, so the CRC covers it, unlike the zeros and start byte put in front further
  // down.
  if (audio) body.push_back(0x10);
  body.push_back(header1);
  body.push_back(header2);
  const Bytes length = be16(channel.size());
  body.insert(body.end(), length.begin(), length.end());
  body.insert(body.end(), channel.begin(), channel.end());
  const uint8_t check = crc(body);

  Bytes frame;
  if (audio) {
    frame.assign(16, 0x00);
    frame.push_back(0x01);
  }
  frame.insert(frame.end(), body.begin(), body.end());
  frame.push_back(check);
  if (audio) frame.push_back(0x00);

  std::string text = "(Header)" + GA_hexByte(header1) + GA_hexByte(header2) + " ";
  if (kind == "SINGLE_CMD" && channel.size() >= 5) {
    // The 4 stands for status, two length bytes and inner CRC: 9 channel bytes with 3 of payload
    // leave a 2-byte id. The size test above keeps out a command whose id yielded no bytes and
    // whose payload is empty.
    const size_t idLen = channel.size() - 4 - apiData.size();
    text += "(CmdID)" + GA_hex(Bytes(channel.begin(), channel.begin() + static_cast<std::ptrdiff_t>(idLen))) +
            " ";
    text += "(Status)" + GA_hexByte(channel[idLen]) + " ";
    text += "(Length)" +
            GA_hex(Bytes(channel.begin() + static_cast<std::ptrdiff_t>(idLen + 1),
                         channel.begin() + static_cast<std::ptrdiff_t>(idLen + 3))) +
            " ";
    text += "(Data)" + GA_hex(apiData) + " ";
  } else {
    text += "(Length)" + GA_hex(length) + " (Data)" + GA_hex(channel) + " ";
  }
  text += "(CRC)" + GA_hexByte(check);
  // Long unless the record turns it off; an empty channel part forces it, so an acknowledgement's
  // status always shows in the text.
  const bool longForm = record.getBool("kKey_deviceProductDict_IsLogChannelCommand", true) || channel.empty();
  char tail[96];
  if (longForm) {
    std::snprintf(tail, sizeof tail, " (Ch.Status: %d) [BlockIdx %d/%d]", status, currentBlock, maxBlock);
  } else {
    std::snprintf(tail, sizeof tail, " [BlockIdx %d/%d]", currentBlock, maxBlock);
  }
  debugSendHexString_ = "Sent " + kind + " >>>:" + text + tail;
  updataSignalPlayingTime(static_cast<int>(frame.size()));
  return frame;
}

// Counts 8 bits for each byte, leading and trailing zeros included, and divides by
// outputFrequency_: 28 bytes at 3100 give 224 / 3100, about 0.072.
void GA_CommandFormatBuilder::updataSignalPlayingTime(int frameLength) {
  // Before any profile is loaded the rate is 0: no playing time, not an endless one.
  signalPlayingTime_ = outputFrequency_ > 0 ? frameLength * 8 / outputFrequency_ : 0.0;
}

}  // namespace lumo::rivar
