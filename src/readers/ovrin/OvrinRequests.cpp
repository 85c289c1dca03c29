#include "readers/ovrin/OvrinRequests.h"

#include <iconv.h>

#include <algorithm>
#include <cstdio>

#include "platform/core/Log.h"
#include "readers/ovrin/Transactioninfo.h"

namespace lumo::ovrin {

namespace {

constexpr const char* kRequestsTag = "ovrin.requests";

std::string twoHex(int v) {
  char buf[4];
  std::snprintf(buf, sizeof buf, "%02x", static_cast<unsigned>(v & 0xFF));
  return buf;
}

// One packet under construction, refused when it passes its work area.
class Packet {
 public:
  Packet(int cls, int sub, int timeout, size_t workArea = kBuilderWorkArea)
      : bytes_{0x00, static_cast<uint8_t>(cls), static_cast<uint8_t>(sub), static_cast<uint8_t>(timeout), 0, 0},
        workArea_(workArea) {}
  Packet& u8(int v) {
    bytes_.push_back(static_cast<uint8_t>(v));
    return *this;
  }
  Packet& raw(const uint8_t* b, size_t n) {
    bytes_.insert(bytes_.end(), b, b + n);
    return *this;
  }
  Packet& raw(const Bytes& b) { return raw(b.data(), b.size()); }
  // A one-byte length and the bytes; a length that does not fit one byte is refused.
  Packet& lv(const Bytes& b) {
    if (b.size() > 0xFF) tooLong_ = true;
    return u8(static_cast<int>(b.size())).raw(b);
  }
  std::optional<std::string> hex() {
    // Past its work area (or a length past one byte) the packet would be cut or overrun the buffer
    // it is built in, and the reader would act on other bytes than the caller gave: refused.
    if (tooLong_ || bytes_.size() > workArea_ || bytes_.size() - 6 > 0xFFFF) return std::nullopt;
    const size_t len = bytes_.size() - 6;
    bytes_[4] = static_cast<uint8_t>(len >> 8);
    bytes_[5] = static_cast<uint8_t>(len);
    return BinToHex(bytes_);
  }

 private:
  Bytes bytes_;
  size_t workArea_;
  bool tooLong_ = false;
};

// The builders whose work area is sized to their data: still bounded by the link frame.
constexpr size_t kSizedWorkArea = kMaxCommandFrame - 12;

}  // namespace

bool KeptRequestValues::hasExpectedMac() const {
  return std::any_of(expectedMac.begin(), expectedMac.end(), [](uint8_t b) { return b != 0; });
}

std::optional<Bytes> toGb18030(const std::string& utf8) {
  iconv_t cd = iconv_open("GB18030", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string in = utf8;
  Bytes out(in.size() * 4 + 4);
  char* inPtr = in.data();
  size_t inLeft = in.size();
  auto* outPtr = reinterpret_cast<char*>(out.data());
  size_t outLeft = out.size();
  const size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
  iconv_close(cd);
  if (rc == static_cast<size_t>(-1)) return std::nullopt;
  out.resize(out.size() - outLeft);
  return out;
}

std::array<uint8_t, 8> OvrinRequests::macFold(const uint8_t* data, size_t n) {
  std::array<uint8_t, 8> fold{};
  for (size_t i = 0; i < n; ++i) fold[i % 8] ^= data[i];
  return fold;
}

std::string OvrinRequests::Request_GetKsn() const {
  return side_ == Side::Audio ? "000200030000" : "000200040000";
}
std::string OvrinRequests::Request_GetRandom(int count) {
  return "000202040001" + twoHex(count);
}
std::string OvrinRequests::Request_GetCardNo(int timeout) {
  return "000300" + twoHex(timeout) + "0000";
}
std::string OvrinRequests::Request_GetTrackPlaintext(int timeout) {
  return "000301" + twoHex(timeout) + "0000";
}
std::string OvrinRequests::cashboxControl(int arg) {
  return "000b02" + twoHex(arg) + "0000";
}

std::optional<std::string> OvrinRequests::Request_ReNewKey(int mode, const Bytes& pinKey, const Bytes& macKey,
                                                           const Bytes& desKey) {
  Packet p(0x02, 0x10, 4);
  p.u8(mode).u8(!pinKey.empty() + !macKey.empty() + !desKey.empty());
  if (!pinKey.empty()) p.u8(0x01).lv(pinKey);
  if (!macKey.empty()) p.u8(0x02).lv(macKey);
  if (!desKey.empty()) p.u8(0x03).lv(desKey);
  return p.hex();
}

std::optional<std::string> OvrinRequests::Request_ReNewVT(const Bytes& vendor, const Bytes& terid) {
  return Packet(0x02, 0x11, 4).lv(vendor).lv(terid).hex();
}

std::optional<std::string> OvrinRequests::Request_GetDes(int mode, int keyIndex, const Bytes& random, int time) {
  return Packet(0x02, 0x07, time).u8(mode).u8(keyIndex).lv(random).hex();
}

std::optional<std::string> OvrinRequests::Request_GetPin(int mode, int keyIndex, const Bytes& cash,
                                                         const Bytes& random, const Bytes& panData, int time) {
  Packet p(0x02, 0x05, time);
  p.u8(mode).u8(keyIndex).lv(cash).lv(random);
  p.raw(panData.size() == 8 ? panData : Bytes(8, 0));
  return p.hex();
}

std::optional<std::string> OvrinRequests::buildMacRequest(int mode, int kind, int keyIndex,
                                                          const Bytes& random, const Bytes& data,
                                                          const Bytes& mac, MacBytes macBytes) {
  Packet p(0x02, 0x06, 4);
  p.u8(mode).u8(kind).u8(keyIndex).lv(random);
  if (!data.empty()) {
    const auto fold = macFold(data.data(), data.size());
    p.raw(fold.data(), fold.size());
    if (macBytes == MacBytes::WithData) p.raw(mac);
  }
  if (macBytes == MacBytes::Always) p.raw(mac);
  return p.hex();
}

std::optional<std::string> OvrinRequests::Request_GetMac(int mode, int keyIndex, const Bytes& random,
                                                         const Bytes& data) {
  kept_.expectedMac.fill(0);
  return buildMacRequest(mode, 0x00, keyIndex, random, data, {}, MacBytes::None);
}

std::optional<std::string> OvrinRequests::Request_CheckMac(int mode, int keyIndex, const Bytes& random,
                                                           const Bytes& data) {
  if (data.size() >= 12) {
    std::copy(data.end() - 8, data.end(), kept_.expectedMac.begin());
    return buildMacRequest(mode, 0x00, keyIndex, random, Bytes(data.begin(), data.end() - 8), {},
                           MacBytes::None);
  }
  return buildMacRequest(mode, 0x00, keyIndex, random, data, {}, MacBytes::None);
}

std::optional<std::string> OvrinRequests::Request_CheckMac2(int mode, int keyIndex, const Bytes& random,
                                                            const Bytes& data, const Bytes& mac) {
  kept_.expectedMac.fill(0);
  Bytes mac8 = mac;
  mac8.resize(8, 0);  // a MAC shorter than 8 bytes is padded with zeros, not read past its end
  return buildMacRequest(mode, 0x01, keyIndex, random, data, mac8, MacBytes::WithData);
}

std::optional<std::string> OvrinRequests::Request_CheckMacEx(int mode, int keyIndex, const Bytes& random,
                                                             const Bytes& data, const Bytes& mac) {
  // The MAC bytes go out also when no data is given.
  return buildMacRequest(mode, 0x01, keyIndex, random, data, mac, MacBytes::Always);
}

std::optional<std::string> OvrinRequests::Get_Userinput(int mode, int timeout, int min, int max, int keyindex,
                                                        const Bytes& random, const Bytes& title) {
  return Packet(0x02, 0x87, timeout).u8(mode).u8(min).u8(max).u8(keyindex).lv(random).lv(title).hex();
}

std::optional<std::string> OvrinRequests::Request_ExtCtrlConOper(int mode, int PINKeyIndex, int DESKeyInex,
                                                                 int MACKeyIndex, int CtrlMode,
                                                                 const Bytes& ParameterRandom,
                                                                 const Bytes& cash, const Bytes& appendData,
                                                                 int time) {
  auto hex = Packet(0x02, 0x93, time)
                 .u8(mode)
                 .u8(CtrlMode)
                 .u8(PINKeyIndex)
                 .u8(DESKeyInex)
                 .u8(MACKeyIndex)
                 .lv(ParameterRandom)
                 .lv(cash)
                 .lv(appendData)
                 .hex();
  // Kept only for a packet that is built and sent: a value kept for a refused one would be read
  // against the reply of the request still outstanding, and misread it.
  if (hex) kept_.mode0293 = mode & 0xFF;
  return hex;
}

std::optional<std::string> OvrinRequests::Request_ConOper(int mode, const Bytes& ParameterRandom,
                                                          const Bytes& cash, const Bytes& appendData,
                                                          int time) {
  return Packet(0x02, 0x08, time).u8(mode).lv(ParameterRandom).lv(cash).lv(appendData).hex();
}

std::optional<std::string> OvrinRequests::Request_ExtConOper(int mode, const Bytes& ParameterRandom,
                                                             const Bytes& cash, const Bytes& appendData,
                                                             int time) {
  return Packet(0x02, 0x88, time).u8(mode).lv(ParameterRandom).lv(cash).lv(appendData).hex();
}

std::optional<std::string> OvrinRequests::Request_DataEnc(int first, int TimeOut, int Mode,
                                                          const Bytes& ParameterRandom, const Bytes& data) {
  return Packet(0x02, 0x04, TimeOut).u8(Mode).u8(first).lv(ParameterRandom).raw(data).hex();
}

std::optional<std::string> OvrinRequests::Request_PrtData(int package, int totalPackage, int count,
                                                          const Bytes& data) {
  return Packet(0x0B, 0x01, 25).u8((package << 4) | (totalPackage & 0x0F)).u8(count).raw(data).hex();
}

std::optional<std::string> OvrinRequests::display(const std::string& utf8Text, int timer) {
  const auto gb = toGb18030(utf8Text);
  if (!gb) return std::nullopt;  // a text GB 18030 cannot hold would show other characters: refused
  return Packet(0x0D, 0x00, timer).raw(*gb).hex();
}

std::optional<std::string> OvrinRequests::startDetector(int ctrlMode, const Bytes& random, const Bytes& data,
                                                        int time) {
  auto hex = Packet(0x02, 0x03, time).u8(ctrlMode).lv(random).lv(data).hex();
  // Kept only for a packet that is built and sent: a value kept for a refused one would be read
  // against the reply of the request still outstanding, and misread it.
  if (hex) kept_.controlMode = ctrlMode & 0xFF;
  return hex;
}

std::optional<std::string> OvrinRequests::f2f_getMiWenCiKa(int ctrlMode, int tiemout, const Bytes& rand,
                                                           const Bytes& fjData) {
  auto hex = Packet(0x02, 0x03, tiemout).u8(ctrlMode).lv(rand).lv(fjData).hex();
  // Kept only for a packet that is built and sent: a value kept for a refused one would be read
  // against the reply of the request still outstanding, and misread it.
  if (hex) kept_.controlMode = ctrlMode & 0xFF;
  return hex;
}

std::optional<std::string> OvrinRequests::Request_ThroughOrders(int first, int OrdersIndex,
                                                                const Bytes& OrdersData, int TimeOut) {
  return Packet(0x02, 0xFF, TimeOut, kSizedWorkArea).u8(first).u8(OrdersIndex).raw(OrdersData).hex();
}

std::optional<std::string> OvrinRequests::UpdateTerminalParameters(int first, int pageNum, const Bytes& page,
                                                                   int time) {
  return Packet(0x09, 0x22, time, kSizedWorkArea).u8(first).u8(pageNum).raw(page).hex();
}

std::optional<std::string> OvrinRequests::secondIssuance(const std::array<uint8_t, 2>& head, const Bytes& data,
                                                         int time) {
  return Packet(0x09, 0x23, time, kSizedWorkArea).raw(head.data(), 2).raw(data).hex();
}

std::optional<std::string> OvrinRequests::stat_ZedAverir(int mode, int PINKeyIndex, int DESKeyInex,
                                                         int MACKeyIndex,
                                                         const std::array<uint8_t, 4>& CtrlMode,
                                                         const Bytes& ParameterRandom, const Bytes& cash,
                                                         const Bytes& appendData, int time,
                                                         const Transactioninfo& info) {
  const auto block = HexToBin(info.getString());
  const auto when = HexToBin(localNowText("%Y%m%d%H%M%S"));
  // A transaction record set with text that is not hexadecimal has no bytes to send: refused.
  if (!block || !when) return std::nullopt;
  Packet p(0x02, 0xA0, time);
  p.u8(mode).raw(CtrlMode.data(), 4).raw(*when).u8(PINKeyIndex).u8(DESKeyInex).u8(MACKeyIndex);
  p.lv(ParameterRandom).lv(cash).raw(*block).lv(appendData);
  auto hex = p.hex();
  // Kept only for a packet that is built and sent: a value kept for a refused one would be read
  // against the reply of the request still outstanding, and misread it.
  if (hex) {
    kept_.modeA0 = mode & 0xFF;
    kept_.randomLenA0 = static_cast<int>(ParameterRandom.size());
    if (side_ == Side::Audio) kept_.controlMode = CtrlMode[3];
  }
  return hex;
}

std::optional<std::string> OvrinRequests::Request_ReNewTMK(const Bytes& key, int time) {
  return Packet(0x09, 0x26, time, kSizedWorkArea).u8(0x01).u8(0x00).lv(key).hex();
}

std::optional<std::string> OvrinRequests::Request_ReNewTMK2(const std::vector<int>& indexes,
                                                            const std::vector<std::string>& MainKeys,
                                                            int time) {
  if (indexes.size() != MainKeys.size())
    LUMO_LOG(platform::LogLevel::Warn, kRequestsTag, "索引和数据个数不对应！");
  // An index without its key would read past the key list: refused.
  if (indexes.size() > MainKeys.size()) return std::nullopt;
  // Two decimal digits read as one hexadecimal byte: 12 becomes 0x12.
  auto bcd = [](size_t v) { return static_cast<int>((v / 10 % 10) << 4 | (v % 10)); };
  Packet p(0x09, 0x26, time, kSizedWorkArea);
  p.u8(static_cast<int>(indexes.size()));
  for (size_t i = 0; i < indexes.size(); ++i) {
    const auto key = HexToBin(MainKeys[i]);
    // Index and text length travel as two decimal digits: 100 or more cannot be written, and a
    // key text that is not hexadecimal has no bytes.
    if (!key || indexes[i] < 0 || indexes[i] > 99 || MainKeys[i].size() > 99) return std::nullopt;
    p.u8(bcd(static_cast<size_t>(indexes[i]))).u8(bcd(MainKeys[i].size())).raw(*key);
  }
  return p.hex();
}

PrintResult OvrinRequests::rmPrint2(const std::vector<std::string>& lines, int copies, std::string& firstPackage) {
  job_ = PrintJob{};
  job_.copies = copies;
  Bytes block = {0};
  size_t textCount = 0;
  auto closeBlock = [&] {
    if (side_ == Side::Audio)
      LUMO_LOG(platform::LogLevel::Info, kRequestsTag, "print block of {} lines, {} bytes", block[0],
               block.size());
    job_.packages.push_back(block);
  };
  for (const auto& line : lines) {
    const auto gb = toGb18030(line);
    // Over 200 bytes the line does not fit a block; under 2 it has no attribute pair and its length
    // byte n - 2 would wrap; a text the printer's encoding cannot hold would print other text.
    if (!gb || gb->size() > kPrintLineMax || gb->size() < 2) {
      job_ = PrintJob{};  // wrong print mended: no block of a refused job is ever asked for and printed
      return PrintResult::Refused;
    }
    const Bytes& b = *gb;
    block.push_back(static_cast<uint8_t>((b[0] << 4) | (b[1] & 0x0F)));
    block.push_back(static_cast<uint8_t>(b.size() - 2));
    block.insert(block.end(), b.begin() + 2, b.end());
    textCount += b.size() - 2;
    ++block[0];
    if (block.size() > kPrintLineMax) {
      closeBlock();
      block = {0};
    }
  }
  if (textCount > kPrintJobTextMax) {
    // Wrong print mended: a late acknowledgement of the last job would print a block of this refused one.
    job_ = PrintJob{};
    return PrintResult::TooLong;
  }
  closeBlock();
  const auto first = Request_PrtData(1, static_cast<int>(job_.packages.size()), copies, job_.packages[0]);
  if (!first || job_.packages.size() > 15) {  // the package count travels in one nibble
    job_ = PrintJob{};
    return PrintResult::Refused;
  }
  firstPackage = *first;
  return PrintResult::Started;
}

std::optional<std::string> OvrinRequests::printPackage(size_t position, int package, int total) {
  if (position >= job_.packages.size()) return std::nullopt;
  return Request_PrtData(package, total, job_.copies, job_.packages[position]);
}

}  // namespace lumo::ovrin
