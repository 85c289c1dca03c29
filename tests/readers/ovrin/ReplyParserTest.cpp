/*
 * Checks how raw reader replies become a filled record, a result code and calls to a host, and how
 * requests are laid out in bytes. A reply is built as a packet, framed, and given to an audio and
 * a Bluetooth parser that share one request object, one host and one record. Some replies need a
 * request built or a mode set first, since the parser takes their layout from there. A negative
 * result can mean different things for different replies, so the tests look at the record and the
 * host calls as well. The last tests compare requests with hexadecimal text and try size limits.
 */
#include <gtest/gtest.h>

#include <functional>

#include "readers/ovrin/HandleData.h"
#include "readers/ovrin/ReplyParser.h"
#include "readers/ovrin/Transactioninfo.h"
#include "tests/readers/ovrin/OvrinLineHelpers.h"
#include "tests/support/LumoTest.h"

namespace lumo::ovrin {
namespace {

using testline::Bytes;

// The packet is 00, class, sub command, status, LEN with the high byte first, and the data.
// Framing puts three bytes in front, so the status is at index 6 and LEN at 7 and 8, and a check
// byte behind. Tests that make LEN lie patch index 8.
Bytes reply(int cls, int sub, int status, const Bytes& data) {
  Bytes packet = {0x00,
                  static_cast<uint8_t>(cls),
                  static_cast<uint8_t>(sub),
                  static_cast<uint8_t>(status),
                  static_cast<uint8_t>(data.size() >> 8),
                  static_cast<uint8_t>(data.size())};
  packet.insert(packet.end(), data.begin(), data.end());
  return testline::replyFrame(packet);
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Keeps what the parsers told their host. Lists and counters grow through a test, so the loops
// clear those they compare. An icResponse text keeps both separating spaces even when script and
// data are empty.
struct RecordingHost : ReplyParserHost {
  int stops = 0;
  int waits = 0;
  std::vector<std::string> sent;
  std::vector<std::pair<std::string, std::string>> ksns;
  std::vector<CardReadResult> cards;
  void stopRecording() override { ++stops; }
  void ksnReported(const std::string& k, const std::string& v) override { ksns.emplace_back(k, v); }
  void cardRead(const CardReadResult& r) override { cards.push_back(r); }
  void sendPacket(const std::string& p) override { sent.push_back(p); }
  void emvWaiting() override { ++waits; }
  std::vector<int> kinds;
  std::vector<std::string> ic;  // "result script data"
  std::vector<std::string> params;
  void deviceKind(int k) override { kinds.push_back(k); }
  void loadParam(const std::string& t) override { params.push_back(t); }
  void icResponse(int r, const std::string& script, const std::string& data) override {
    ic.push_back(std::to_string(r) + " " + script + " " + data);
  }
};

struct OvrinReplyParser : testing::LumoTest {
  OvrinRequests requests{OvrinRequests::Side::Audio};
  RecordingHost host;
  ReplyParser audio{ReplyParser::Variant::Audio, requests, host};
  ReplyParser bluetooth{ReplyParser::Variant::Bluetooth, requests, host};
  // One record takes every parse, and a parse clears what the one before left: after a reply with
  // a 10-byte serial, a reply without one shows length 0.
  ParsedReply rec;
  int parse(ReplyParser& p, const Bytes& frame) { return p.ParseResult(frame.data(), frame.size(), rec); }
};

const Bytes kPsam = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
const Bytes kSerial = {0x01, 0x02, 0x17, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A};

// A result of 0 does not mean filled fields. At status 02 or 33 the reply stops at the filter with
// result 0 and empty fields, though status, code and raw frame are kept, so a caller has to read
// the status as well.
TEST_F(OvrinReplyParser, StatusFilterAndExtendedSerial) {
  const struct {
    const char* name;
    int status;
    int result;
    bool filled;
  } cases[] = {{"success", 0x00, 0, true},
               {"0x87 passes the filter", 0x87, 0, true},
               {"0x02 stops at the filter", 0x02, 0, false},
               {"0x33 stops at the filter", 0x33, 0, false},
               {"reader time-out", 0x01, -3, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (ReplyParser* p : {&audio, &bluetooth}) {
      EXPECT_EQ(parse(*p, reply(0x02, 0x80, c.status, concat({kPsam, kSerial}))), c.result);
      EXPECT_EQ(rec.status, c.status);
      EXPECT_EQ(rec.codeText(), "0280");
      EXPECT_EQ(rec.psamNo.hex(), c.filled ? "1122334455667788" : "");
      EXPECT_EQ(rec.hardwareSerial.len, c.filled ? 10 : 0);
      EXPECT_GT(rec.raw.len, 0);
    }
  }
}

TEST_F(OvrinReplyParser, ShortFormSerialReportsKsnAndVersion) {
  // The last seven bytes are the version and those before them the serial: 15 - 7 = 8 here, and 9
  // - 7 = 2 in the next reply. The result -100 goes with a serial that was handed to the host.
  const Bytes data = concat({kPsam, Bytes{'V', '1', '.', '0', '.', '0', '2'}});  // LEN 15
  EXPECT_EQ(parse(audio, reply(0x02, 0x00, 0, data)), -100);
  ASSERT_EQ(host.ksns.size(), 1u);
  EXPECT_EQ(host.ksns[0].first, "1122334455667788");
  EXPECT_EQ(host.ksns[0].second, "V1.0.02");
  EXPECT_EQ(host.stops, 1);
  // The serial's text is the library's lower-case hexadecimal.
  EXPECT_EQ(parse(audio, reply(0x02, 0x00, 0, concat({Bytes{0xAB, 0xCD}, Bytes(7, '1')}))), -100);
  EXPECT_EQ(host.ksns.back().first, "abcd");
  // A Bluetooth reader of any device kind but 5 (the system's -1) reads the long form: the short
  // reply reports no serial (and, too short for the long form's serial, is refused).
  const size_t reported = host.ksns.size();
  EXPECT_EQ(parse(bluetooth, reply(0x02, 0x00, 0, data)), -1);
  EXPECT_EQ(parse(bluetooth, reply(0x02, 0x00, 0, concat({kPsam, kSerial}))), 0);
  EXPECT_EQ(host.ksns.size(), reported);
  EXPECT_EQ(rec.ksn.hex(), "1122334455667788");
  bluetooth.modes().deviceKind = 5;
  EXPECT_EQ(parse(bluetooth, reply(0x02, 0x00, 0, data)), -100);
  EXPECT_EQ(host.ksns.size(), reported + 1);
  // Send mode 1 reads the long form.
  audio.modes().sendMode = 1;
  EXPECT_EQ(parse(audio, reply(0x02, 0x00, 0, concat({kPsam, kSerial}))), 0);
  EXPECT_EQ(rec.ksn.hex(), "1122334455667788");
  // LEN under the version's seven bytes.
  audio.modes().sendMode = 0;
  EXPECT_EQ(parse(audio, reply(0x02, 0x00, 0, Bytes{1, 2, 3})), -1);
}

TEST_F(OvrinReplyParser, PrintAcknowledgementsSendTheAskedPackage) {
  std::string first;
  // The job has to be running before the acknowledgements, since the parser takes the packages
  // from the shared request object. One byte names a package, its number in the high digit and the
  // total in the low one: 0x23 is package 2 of 3.
  ASSERT_EQ(requests.rmPrint2(
                {"00" + std::string(78, 'a'), "00" + std::string(78, 'b'), "00" + std::string(78, 'c'),
                 "00" + std::string(178, 'd'), "00" + std::string(178, 'd'), "00x"},
                2, first),
            PrintResult::Started);
  ASSERT_EQ(requests.printJob().packages.size(), 3u);
  const struct {
    uint8_t ack;
    int result;
    const char* head;  // start of the package sent, "" for none
  } cases[] = {{0x23, 1, "000b0119"},
               {0x33, 0, "000b0119"},
               {0x00, 0, ""},
               // A package the job does not have, more to come or the last: the job has failed.
               {0x45, kPrintPackageMissing, ""},
               {0x55, kPrintPackageMissing, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << int{c.ack});
    host.sent.clear();
    // 1 means that more packages follow the one sent, 0 that none does. 0x45 and 0x55 ask for
    // packages 4 and 5 of a job that has three, so nothing is sent.
    EXPECT_EQ(parse(audio, reply(0x0B, 0x01, 0, Bytes{c.ack})), c.result);
    if (*c.head) {
      ASSERT_EQ(host.sent.size(), 1u);
      EXPECT_EQ(host.sent[0].substr(0, 8), c.head);
      // Six header bytes take twelve digits, so digit 12 starts the data, whose first byte repeats
      // the number and total that the reader asked for.
      EXPECT_EQ(host.sent[0].substr(12, 2), c.ack == 0x23 ? "23" : "33");  // package and total
    } else {
      EXPECT_TRUE(host.sent.empty());
    }
  }
}

TEST_F(OvrinReplyParser, CardReadWithAmount) {
  // Building the request stores the mode by which the parser picks the layout of an 02 93 reply,
  // so it has to come first.
  ASSERT_TRUE(requests.Request_ExtCtrlConOper(1, 1, 1, 1, 0x1F, {}, {}, {}, 60));
  // After the flag byte each field carries its own length: 3 track bytes, 2 PIN bytes, 8 of the
  // PSAM number, 10 of the serial, 4 of the MAC. One wrong length would shift every field behind
  // it.
  const Bytes walk = concat({Bytes{0x00}, Bytes{3, 0xE1, 0xE2, 0xE3}, Bytes{2, 0xB1, 0xB2}, Bytes{8}, kPsam,
                             Bytes{10}, kSerial, Bytes{4, 0xAA, 0xBB, 0xCC, 0xDD}});
  EXPECT_EQ(parse(audio, reply(0x02, 0x93, 0, walk)), 0);
  EXPECT_EQ(rec.encTrack.hex(), "e1e2e3");
  EXPECT_EQ(rec.encPin.hex(), "b1b2");
  EXPECT_EQ(rec.psamNo.hex(), "1122334455667788");
  EXPECT_EQ(rec.hardwareSerial.len, 10);
  EXPECT_EQ(rec.mac.hex(), "aabbccdd");
  // Without the trailing serial and MAC the walk stops at the frame's last byte.
  EXPECT_EQ(parse(audio, reply(0x02, 0x93, 0, Bytes{0x00, 1, 0xE1, 0, 0})), 0);
  EXPECT_EQ(rec.hardwareSerial.len, 0);

  // Waiting gives -4 with a stored status of 0, and a user quit gives 0 with status 10, so neither
  // value is enough alone. The 60 PIN bytes are all in the frame; they are refused because the
  // record's field is narrower.
  const struct {
    const char* name;
    Bytes frame;
    int result;
    int status;
  } cases[] = {
      {"waiting for a card", reply(0x02, 0x93, 0x80, {}), -4, 0},
      {"user quit", reply(0x02, 0x93, 0x0A, {}), 0, 10},
      {"card read failed", reply(0x02, 0x93, 0x81, {}), -3, 0x81},
      {"track length past the frame", reply(0x02, 0x93, 0, Bytes{0x00, 40, 1, 2}), -1, 0},
      {"PIN block wider than its field", reply(0x02, 0x93, 0, concat({Bytes{0x00, 0, 60}, Bytes(60, 1)})), -1,
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse(audio, c.frame), c.result);
    EXPECT_EQ(rec.status, c.status);
  }
}

TEST_F(OvrinReplyParser, Type1CardReadReportsTheBlock) {
  ASSERT_TRUE(requests.startDetector(0x0B, {0x12, 0x34, 0x56}, Bytes(8, 1), 15));
  const Bytes enc(40, 0xE0);
  // Length bytes lead the block. 16 + 24 + 0 = 40 is the size of the encrypted track data, and 3,
  // 10 and 16 measure the random, the KSN and the card number; the four date digits and the eight
  // MAC bytes come last.
  const Bytes data =
      concat({Bytes{16, 24, 0, 3, 10, 16, 16, 24, 0}, enc, Bytes{1, 2, 3}, Bytes(10, 0x99),
              Bytes{'6', '2', '2', '5', '8', '8', '0', '1', '2', '3', '4', '5', '6', '7', '8', '9'},
              Bytes{'2', '9', '1', '2'}, Bytes(8, 0x4D)});
  EXPECT_EQ(parse(audio, reply(0x02, 0x03, 0, data)), -8);
  ASSERT_EQ(host.cards.size(), 1u);
  const auto& r = host.cards[0];
  EXPECT_EQ(r.cardNumber, "6225880123456789");
  EXPECT_EQ(r.expiryDate, "2912");
  std::string e0;
  for (int i = 0; i < 40; ++i) e0 += "E0";
  // Letter case is part of what is reported: encrypted tracks come in capitals, the MAC in small
  // letters.
  EXPECT_EQ(r.encTracks, e0);
  EXPECT_EQ(r.ksn, "99999999999999999999");
  EXPECT_EQ(r.randomNumber, "010203");
  EXPECT_EQ(r.mac, "4d4d4d4d4d4d4d4d");
  EXPECT_EQ(r.track1Length, 16);
  EXPECT_EQ(host.stops, 1);
  // A block length past the frame is refused, nothing reported.
  Bytes cut = data;
  // LEN is right for this frame, 30. It is the block's own lengths that ask for 40 track bytes
  // where just 30 - 9 = 21 are left.
  cut.resize(30);
  EXPECT_EQ(parse(audio, reply(0x02, 0x03, 0, cut)), -1);
  EXPECT_EQ(host.cards.size(), 1u);
}

// The card transaction's encrypted-block form: audio communication mode 2, a Bluetooth reader of
// kind 5. The block's last bytes are the random (7 less the request's random length when flag
// bit 0 is set, else 8, none with bit 4); the card-read callback gets the converted texts.
TEST_F(OvrinReplyParser, EncryptedBlockFormReportsTheCard) {
  // The three random bytes given here are kept and decide how later replies are split: with flag
  // bit 0 set the block ends in 7 - 3 = 4 random bytes. The stripe reply's 0x2B has that bit, so
  // its 28 block bytes are 24 of track data and 4 random.
  ASSERT_TRUE(requests.stat_ZedAverir(1, 1, 1, 1, {0x42, 0x3A, 0x77, 0x00}, {0x00, 0x01, 0x23},
                                      {'1', '0', '0'}, {'o', 'r', 'd'}, 30, Transactioninfo()));
  audio.modes().communicationMode = 2;
  bluetooth.modes().deviceKind = 5;
  const Bytes enc(24, 0xE1),
      pan = {'6', '2', '2', '2', '6', '0', '0', '1', '1', '0', '0', '1', '2', '3', '4', '5', '6', '7', '8'};
  const Bytes ksn(10, 0x77), mac(8, 0x4D), chip = {0x9F, 0x02, 0x02, 0x12, 0x34};
  auto lv = [](const Bytes& b) { return concat({Bytes{static_cast<uint8_t>(b.size())}, b}); };
  const Bytes stripe = concat({Bytes{0x2B, 0, 0, 0, 0x00, 24 + 4}, enc, Bytes{0xA1, 0xA2, 0xA3, 0xA4},
                               Bytes{0, 37, 0}, Bytes{'3', '0', '1', '2'}, lv(pan), lv(ksn), mac});
  // Flag 0x82 has neither bit 0 nor bit 4, so the 32 block bytes split into 24 + 8. This reply
  // also carries a PAN block, the card serial behind its length, three CVM bytes and chip data
  // behind a two-byte length.
  const Bytes chipCard =
      concat({Bytes{0x82, 0, 0, 0, 0x01, 24 + 8}, enc, Bytes(8, 0xB2), Bytes{0, 37, 0},
              Bytes{'3', '0', '1', '2'}, lv(pan), Bytes{0x12, 0x34, 0x56, 0x78, 0x90, 0xAB, 0xCD, 0xEF},
              lv({0x01}), Bytes{0x1E, 0x03, 0x00}, Bytes{0, 5}, chip, lv(ksn), mac});
  // Bit 4 of 0x10 means no random, so all 24 block bytes are track data. There are no track length
  // bytes and no MAC either.
  const Bytes noRandom = concat(
      {Bytes{0x10, 0, 0, 0, 0x00, 24}, enc, Bytes{'3', '0', '1', '2'}, lv(pan), Bytes(8, 0x21), lv(ksn)});
  std::string e1;
  for (int i = 0; i < 24; ++i) e1 += "E1";
  const struct {
    const char* name;
    Bytes data;
    std::string random, pan, mac, serial, chipData, cvm;
    int cardType;
  } cases[] = {
      {"stripe, 4-byte random, no PAN block", stripe, "A1A2A3A4", "", "4d4d4d4d4d4d4d4d", "", "", "", 0},
      {"chip, 8-byte random, PAN block", chipCard, "B2B2B2B2B2B2B2B2", "1234567890ABCDEF", "4d4d4d4d4d4d4d4d",
       "01", "9f02021234", "1e0300", 1},
      {"no random, no MAC", noRandom, "", "2121212121212121", "", "", "", "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (ReplyParser* p : {&audio, &bluetooth}) {
      host.cards.clear();
      host.stops = 0;
      EXPECT_EQ(parse(*p, reply(0x02, 0xA0, 0, c.data)), -5);
      ASSERT_EQ(host.cards.size(), 1u);
      const auto& r = host.cards[0];
      EXPECT_EQ(r.ksn, "77777777777777777777");
      EXPECT_EQ(r.encTracks, e1);
      EXPECT_EQ(r.randomNumber, c.random);
      EXPECT_EQ(r.cardNumber, "6222600110012345678");
      EXPECT_EQ(r.pan, c.pan);
      EXPECT_EQ(r.expiryDate, "3012");
      EXPECT_EQ(r.mac, c.mac);
      EXPECT_EQ(r.cardType, c.cardType);
      EXPECT_EQ(r.cardSerial, c.serial);
      EXPECT_EQ(r.emvDataInfo, c.chipData);
      EXPECT_EQ(r.cvmData, c.cvm);
      // Bits 3 and 7 of the flag go with the three track length bytes: 0x2B has bit 3, 0x82 has
      // bit 7, and 0x10 has neither, which leaves the length at 0.
      EXPECT_EQ(r.track2Length, c.data[0] & 0x88 ? 37 : 0);
      EXPECT_EQ(r.qtPlayReadBuf, rec.raw.hex());
      EXPECT_EQ(host.stops, p == &audio ? 1 : 0);
    }
  }

  // At status 0x84 the audio parser calls emvWaiting, and the count must not move when the
  // Bluetooth parser reads the same frame. In the last row flag 0x2B wants 4 random bytes from a
  // block of 2, which would leave -2 bytes of track data.
  const struct {
    const char* name;
    Bytes frame;
    int audioResult, btResult, waits;
  } statuses[] = {
      {"waiting for a card", reply(0x02, 0xA0, 0x80, {}), -4, -4, 0},
      {"card unreadable", reply(0x02, 0xA0, 0x81, {}), -10, -10, 0},
      {"working on the card", reply(0x02, 0xA0, 0x84, {}), -8, -8, 1},
      {"chip operation failed", reply(0x02, 0xA0, 0x86, {}), -9, -9, 0},
      {"sub command unknown", reply(0x02, 0xA0, 0xF2, {}), -11, -11, 0},
      {"other status", reply(0x02, 0xA0, 0x87, {}), 0, 0, 0},
      {"block past the frame", reply(0x02, 0xA0, 0, Bytes{0x2B, 0, 0, 0, 0, 40, 1, 2}), -1, -1, 0},
      {"random longer than the block", reply(0x02, 0xA0, 0, Bytes{0x2B, 0, 0, 0, 0, 2, 1, 2, 0}), -1, -1, 0},
  };
  for (const auto& c : statuses) {
    SCOPED_TRACE(c.name);
    host.cards.clear();
    host.waits = 0;
    EXPECT_EQ(parse(audio, c.frame), c.audioResult);
    EXPECT_EQ(host.waits, c.waits);
    EXPECT_EQ(parse(bluetooth, c.frame), c.btResult);
    EXPECT_EQ(host.waits, c.waits);  // the Bluetooth receive path tells the listener itself
    EXPECT_TRUE(host.cards.empty());
  }

  // Outside mode 2 / kind 5 the block is not read as one: audio mode 0 stores nothing, the
  // Bluetooth long form reads it otherwise.
  audio.modes().communicationMode = 0;
  bluetooth.modes().deviceKind = -1;
  host.cards.clear();
  EXPECT_EQ(parse(audio, reply(0x02, 0xA0, 0, stripe)), 0);
  EXPECT_EQ(rec.cardBlock.len, 0);
  parse(bluetooth, reply(0x02, 0xA0, 0, stripe));
  EXPECT_TRUE(host.cards.empty());
}

TEST_F(OvrinReplyParser, CardTransactionLongForm) {
  ASSERT_TRUE(
      requests.stat_ZedAverir(1, 1, 1, 1, {0, 0, 0, 0}, {1, 2, 3}, {'1'}, {'o'}, 30, Transactioninfo()));
  audio.modes().communicationMode = 1;
  const Bytes track = {0xD1, 0xD2, 0xD3, 0xD4};
  // In the Bluetooth row the length 16 covers 4 track bytes, the 8-byte PAN block and the 4 date
  // digits together; in the audio row, with neither PAN nor date, the length is 4. FF marks an
  // encrypted card number in front of the plain one, and a zero length leaves its field empty.
  const struct {
    const char* name;
    ReplyParser* parser;
    Bytes data;
    std::string encCardNo, cardNo, encTrack, pan, expiry, pin, seq, cvm, chip, psam, serial, mac;
  } cases[] = {
      {"Bluetooth stripe: encrypted card number, PAN, date, PSAM, MAC", &bluetooth,
       concat({Bytes{0x02, 0x18, 0x44, 0x00, 0x00}, Bytes{0xFF, 2, 0xE1, 0xE2}, Bytes{4, '1', '2', '3', '4'},
               Bytes{16}, track, Bytes(8, 0x55), Bytes{'3', '0', '1', '2'}, Bytes{2, 0x51, 0x52},
               Bytes{2, 0x11, 0x22}, Bytes{0x00}, Bytes(8, 0x4D)}),
       "e1e2", "1234", "d1d2d3d4", "5555555555555555", "3012", "5152", "", "", "", "1122", "",
       "4d4d4d4d4d4d4d4d"},
      {"audio chip: no PAN, no date, serial", &audio,
       concat({Bytes{0x20, 0x20, 0x00, 0x00, 0x01}, Bytes{4}, track, Bytes{1, 0x51}, Bytes{0x00, 0x00},
               Bytes{1, 0x01}, Bytes{0x1E, 0x03, 0x00}, Bytes{0x00, 0x02, 0x9F, 0x02}, Bytes{2, 0xA1, 0xA2}}),
       "", "", "d1d2d3d4", "", "", "51", "01", "1e0300", "9f02", "", "a1a2", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse(*c.parser, reply(0x02, 0xA0, 0, c.data)), 0);
    EXPECT_EQ(rec.encCardNo.hex(), c.encCardNo);
    EXPECT_EQ(rec.cardNoText.text(), c.cardNo);
    EXPECT_EQ(rec.encTrack.hex(), c.encTrack);
    EXPECT_EQ(rec.panBlock.hex(), c.pan);
    EXPECT_EQ(rec.expiry.text(), c.expiry);
    EXPECT_EQ(rec.encPin.hex(), c.pin);
    EXPECT_EQ(rec.cardSeq.hex(), c.seq);
    EXPECT_EQ(rec.cvm.hex(), c.cvm);
    EXPECT_EQ(rec.chipData.hex(), c.chip);
    EXPECT_EQ(rec.psamNo.hex(), c.psam);
    EXPECT_EQ(rec.hardwareSerial.hex(), c.serial);
    EXPECT_EQ(rec.mac.hex(), c.mac);
  }
  EXPECT_TRUE(host.cards.empty());  // the adapter builds its card data from the record
}

TEST_F(OvrinReplyParser, DeviceKindTerminalParametersAndIssuerScriptReports) {
  // The kind's two hexadecimal digits read as a decimal number: 0x12 is 12, 0x0A is 0.
  const struct {
    uint8_t kind;
    int reported;
  } kinds[] = {{0x05, 5}, {0x12, 12}, {0x0A, 0}};
  for (const auto& k : kinds) {
    SCOPED_TRACE(int{k.kind});
    host.kinds.clear();
    // Both parsers report the kind, but audio returns -8 and Bluetooth 0. Reading 0A as a decimal
    // number stops at the letter, which leaves 0.
    EXPECT_EQ(parse(audio, reply(0x09, 0x1B, 0, Bytes{k.kind})), -8);
    EXPECT_EQ(parse(bluetooth, reply(0x09, 0x1B, 0, Bytes{k.kind, 0, 0, 0, 0})), 0);
    EXPECT_EQ(host.kinds, (std::vector<int>{k.reported, k.reported}));
  }
  // Bluetooth: serial (also the KSN), version, PSAM behind 90 00, then the key states.
  const Bytes info = {0x05, 0x00, 0x43, 0x00, 3,    0xA1, 0xA2, 0xA3, 2,
                      'V',  '1',  4,    0x90, 0x00, 0x11, 0x22, 0x0B};
  EXPECT_EQ(parse(bluetooth, reply(0x09, 0x1B, 0, info)), 0);
  EXPECT_EQ(rec.hardwareSerial.hex(), "a1a2a3");
  EXPECT_EQ(rec.ksn.hex(), "a1a2a3");
  EXPECT_EQ(rec.version.text(), "V1");
  EXPECT_EQ(rec.psamNo.hex(), "1122");
  // 0x0B is 1011 in binary. Read from the lowest bit up it gives master key 1, PIN key 1, data key
  // 0, MAC key 1.
  EXPECT_EQ((std::vector<int>{rec.masterKeyLoaded, rec.pinKeyLoaded, rec.dataKeyLoaded, rec.macKeyLoaded}),
            (std::vector<int>{1, 1, 0, 1}));

  // Terminal parameters outside a CA key repair; audio in communication mode 2.
  audio.modes().communicationMode = 2;
  // The parsers show a failure in different ways: audio returns -11 or -12 and reports no text,
  // while Bluetooth returns -200 in every row and hands the host "-2" or "-1" in place of the
  // parameters.
  const struct {
    const char* name;
    Bytes frame;
    int audioResult, btResult;
    std::string audioParam, btParam;
  } params[] = {
      {"reply", reply(0x09, 0x22, 0, Bytes{0x01, 0xAB}), -8, -200, "01ab", "01ab"},
      {"sub command unknown", reply(0x09, 0x22, 0xF2, {}), -11, -200, "", "-2"},
      {"other failure", reply(0x09, 0x22, 0x81, {}), -12, -200, "", "-1"},
  };
  for (const auto& c : params) {
    SCOPED_TRACE(c.name);
    host.params.clear();
    host.stops = 0;
    EXPECT_EQ(parse(audio, c.frame), c.audioResult);
    EXPECT_EQ(host.stops, 1);
    EXPECT_EQ(host.params,
              c.audioParam.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.audioParam});
    host.params.clear();
    EXPECT_EQ(parse(bluetooth, c.frame), c.btResult);
    EXPECT_EQ(host.params, std::vector<std::string>{c.btParam});
  }
  audio.modes().communicationMode = 0;

  // Issuer result, script (reported from its length byte on), response data.
  const struct {
    const char* name;
    Bytes frame;
    int audioResult, btResult;
    std::string audioReport, btReport;
  } scripts[] = {
      {"script and data", reply(0x09, 0x23, 0, Bytes{0x01, 2, 0xAA, 0xBB, 0xC1, 0xC2, 0xC3}), -200, -9,
       "1 02aa c1c2c3", "1 02aa c1c2c3"},
      {"no data", reply(0x09, 0x23, 0, {}), -200, -9, "0  ", "0  "},
      {"chip failed", reply(0x09, 0x23, 0x86, {}), -200, -9, "-1  ", "-1  "},
      {"sub command unknown", reply(0x09, 0x23, 0xF2, {}), -11, -9, "", "-2  "},
      {"other failure", reply(0x09, 0x23, 0x81, {}), 0, -9, "", "-3  "},
  };
  // Audio turns an unknown sub command into the result -11 and another failure into 0, both
  // without a report. Bluetooth returns -9 in every row and puts the failure, -2 or -3, into the
  // report. A good status without data is still reported, as issuer result 0.
  for (const auto& c : scripts) {
    SCOPED_TRACE(c.name);
    host.ic.clear();
    EXPECT_EQ(parse(audio, c.frame), c.audioResult);
    EXPECT_EQ(host.ic,
              c.audioReport.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.audioReport});
    host.ic.clear();
    EXPECT_EQ(parse(bluetooth, c.frame), c.btResult);
    EXPECT_EQ(host.ic, std::vector<std::string>{c.btReport});
  }
}

TEST_F(OvrinReplyParser, ReadingOperationsOnARawReply) {
  const Bytes pinReply = reply(0x02, 0x05, 0, Bytes{1, 2, 3, 4, 5, 6, 7, 8});
  Bytes pin;
  // The result is the number of PIN bytes, so 0 stands for failure, and the output is emptied then
  // so that an older PIN cannot be taken for the new one. A frame of 8 bytes ends before the low
  // byte of LEN.
  EXPECT_EQ(GetEnPinData(pinReply.data(), pinReply.size(), pin), 8);
  EXPECT_EQ(pin, (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(GetEnPinData(pinReply.data(), 8, pin), 0);
  EXPECT_TRUE(pin.empty());
  Bytes lying = pinReply;
  lying[8] = 200;  // LEN past the frame
  EXPECT_EQ(GetEnPinData(lying.data(), lying.size(), pin), 0);

  // Card data (LEN bytes), the 8-byte PAN after it, then a random with its length byte.
  Bytes cd = reply(0x02, 0x04, 0, Bytes{0xC1, 0xC2});
  // The check byte comes off so that the PAN can follow the data directly. LEN stays 2: it covers
  // the card data, not the PAN or the random behind it.
  cd.pop_back();
  const Bytes withPan = concat({cd, Bytes(8, 0x55)});
  const Bytes withRandom = concat({withPan, Bytes{3, 0xA1, 0xA2, 0xA3}, Bytes(8, 0)});
  // A failure leaves nothing half done: a PAN one byte short or a random length of 200 empties all
  // three outputs, though the card data in front could be read.
  const struct {
    const char* name;
    Bytes frame;
    int result;
    Bytes card, pan, random;
  } cases[] = {
      {"card and PAN", withPan, 0, {0xC1, 0xC2}, Bytes(8, 0x55), {}},
      {"with a random", withRandom, 0, {0xC1, 0xC2}, Bytes(8, 0x55), {0xA1, 0xA2, 0xA3}},
      {"PAN cut short", Bytes(withPan.begin(), withPan.end() - 1), -1, {}, {}, {}},
      {"random past the frame", concat({withPan, Bytes{200}, Bytes(10, 0)}), -1, {}, {}, {}},
      {"under 9 bytes", Bytes(8, 0), -1, {}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    En23CiDao out;
    EXPECT_EQ(getEn23CiDao(c.frame.data(), c.frame.size(), out), c.result);
    EXPECT_EQ(out.cdbuf, c.card);
    EXPECT_EQ(out.pan, c.pan);
    EXPECT_EQ(out.rand, c.random);
  }

  Bytes psam, serial;
  EXPECT_TRUE(GetExtKsnRetData(reply(0x02, 0x80, 0, concat({kPsam, kSerial})), psam, serial));
  EXPECT_EQ(psam, kPsam);
  EXPECT_EQ(serial, kSerial);
  EXPECT_FALSE(GetExtKsnRetData(reply(0x02, 0x80, 0, kPsam), psam, serial));
  EXPECT_TRUE(psam.empty());
}

TEST_F(OvrinReplyParser, RefusedFrames) {
  const Bytes big(1025, 0x6D);
  EXPECT_EQ(parse(audio, big), -1);
  EXPECT_EQ(audio.ParseResult(nullptr, 0, rec), -1);
  EXPECT_EQ(parse(audio, Bytes{0x6D, 0, 1, 0, 2}), -1);
  EXPECT_EQ(rec.raw.len, 5);
  Bytes lying = reply(0x02, 0x05, 0, Bytes{1, 2});
  lying[8] = 50;  // LEN past the frame
  EXPECT_EQ(parse(audio, lying), -1);
  EXPECT_EQ(parse(bluetooth, reply(0x02, 0x07, 0, Bytes{1, 2})), -1);  // under the PAN block
}

// Hostile replies inside frames whose head, length and check byte are right: each is refused as
// malformed (-1), or stored with a status the parser has no reading for (0), and reports nothing.
TEST_F(OvrinReplyParser, HostileRepliesAreRefused) {
  // Writes a false LEN and then makes the check byte right again, as the XOR of all bytes before
  // it; otherwise the frame could be refused for its check byte and the length rules would go
  // untested. The last byte is zeroed first because the XOR is gathered in it.
  auto withLen = [](Bytes frame, int len) {
    frame[7] = static_cast<uint8_t>(len >> 8);
    frame[8] = static_cast<uint8_t>(len);
    frame.back() = 0;
    for (size_t i = 0; i + 1 < frame.size(); ++i) frame.back() ^= frame[i];
    return frame;
  };
  // 0x8000 and 0xFFFF turn negative in a signed 16-bit variable, so a comparison with the frame
  // size alone could let them through there. A LEN one past the data would take the check byte for
  // data.
  const struct {
    const char* name;
    Bytes frame;
    int audioResult, bluetoothResult;
  } cases[] = {
      {"unknown status FF", reply(0x02, 0x00, 0xFF, kPsam), 0, 0},
      {"LEN FFFF", withLen(reply(0x02, 0x05, 0, Bytes{1, 2}), 0xFFFF), -1, -1},
      {"LEN 8000", withLen(reply(0x02, 0x04, 0, Bytes{1, 2}), 0x8000), -1, -1},
      {"LEN one past the data", withLen(reply(0x02, 0x87, 0, Bytes{1, 2, 3}), 4), -1, -1},
      {"serial shorter than its fields", reply(0x02, 0x00, 0, Bytes{1, 2, 3, 4, 5}), -1, -1},
      {"vendor id of FF bytes", reply(0x02, 0x12, 0, Bytes{0xFF, 1, 2}), -1, -1},
      {"terminal id past the data", reply(0x02, 0x12, 0, Bytes{1, 0x41, 0x80, 1}), -1, -1},
      {"password with no first byte", reply(0x02, 0xFF, 0, {}), -1, -1},
      {"issuer script of FF bytes", reply(0x09, 0x23, 0, Bytes{0x00, 0xFF, 1, 2}), -1, -1},
      {"track and PAN under the PAN block", reply(0x02, 0x07, 0, Bytes(7, 0x31)), -1, -1},
      // Read by the audio copy only: three track lengths of FF (765 bytes) past the 500-byte block.
      {"card read, track lengths FF", reply(0x02, 0x03, 0, Bytes{0xFF, 0xFF, 0xFF, 8, 8, 16, 1, 2, 3}), -1,
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (ReplyParser* parser : {&audio, &bluetooth}) {
      host.ksns.clear();
      host.cards.clear();
      host.ic.clear();
      host.sent.clear();
      EXPECT_EQ(parse(*parser, c.frame), parser == &audio ? c.audioResult : c.bluetoothResult)
          << (parser == &audio ? "audio" : "Bluetooth");
      EXPECT_TRUE(host.ksns.empty());
      EXPECT_TRUE(host.cards.empty());
      EXPECT_TRUE(host.ic.empty());
      EXPECT_TRUE(host.sent.empty());
    }
  }
}

// A reply read at any status that the reader refused without data is stored with its status at
// once (a Bluetooth caller would otherwise wait for its reply timer), and reports no device kind.
TEST_F(OvrinReplyParser, RefusalWithoutDataKeepsItsStatus) {
  const struct {
    const char* name;
    ReplyParser* parser;
    Bytes frame;
  } cases[] = {
      {"vendor and terminal id, audio", &audio, reply(0x02, 0x12, 0xF2, {})},
      {"vendor and terminal id, Bluetooth", &bluetooth, reply(0x02, 0x12, 0xFC, {})},
      {"track and PAN block, audio", &audio, reply(0x02, 0x07, 0x87, {})},
      {"device kind, Bluetooth", &bluetooth, reply(0x09, 0x1B, 0xF2, {})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host.kinds.clear();
    // An 02 07 reply too short for its PAN block gives -1 at status 0. With a failure status and
    // no data the missing fields are to be expected, so the result is 0 and the status says why.
    EXPECT_EQ(parse(*c.parser, c.frame), 0);
    EXPECT_EQ(rec.status, c.frame[6]);
    EXPECT_TRUE(host.kinds.empty());
  }
}

// Where each reply's data land in the record, audio and Bluetooth copies apart where they differ.
TEST_F(OvrinReplyParser, EachReplyFillsItsOwnFields) {
  const Bytes tracks = {0x31, 0x32, 0xFF, 0xFF, 0x33, 0x34, 0xFF, 0xFF, 0xAA, 1, 2, 3, 4, 5, 6, 7, 8};
  const Bytes card = {'6', '2', '2', '2'};
  auto trackFields = [](const ParsedReply& r) {
    return r.trackA.hex() + " " + r.trackB.hex() + " " + r.panBlock.hex();
  };
  auto cardFields = [](const ParsedReply& r) { return r.cardNo.text() + "|" + r.cardNoText.text(); };
  const struct {
    const char* name;
    bool bluetooth;
    int mode0293;
    Bytes frame;
    // Each row brings a function that turns the fields it cares about into one text. Naming both
    // candidates, such as cardNo and cardNoText, also shows that the other one stayed empty.
    std::function<std::string(const ParsedReply&)> fields;
    std::string expected;
  } cases[] = {
      {"03 01 audio: tracks end at 0xFF, the PAN block one byte after the last", false, 0,
       reply(0x03, 0x01, 0, tracks), trackFields, "3132 3334 0102030405060708"},
      {"03 01 Bluetooth: no PAN block", true, 0, reply(0x03, 0x01, 0, tracks), trackFields, "3132 3334 "},
      {"03 00 audio: the keypad readers' card number field", false, 0, reply(0x03, 0x00, 0, card), cardFields,
       "6222|"},
      {"03 00 Bluetooth: the card number text field", true, 0, reply(0x03, 0x00, 0, card), cardFields,
       "|6222"},
      {"02 12: vendor id, then terminal id", false, 0, reply(0x02, 0x12, 0, {2, 'V', 'X', 3, 'T', '1', '2'}),
       [](const ParsedReply& r) { return r.vendorId.text() + " " + r.terminalId.text(); }, "VX T12"},
      {"02 FF: length, first byte, the bytes after it", false, 0, reply(0x02, 0xFF, 0, {0x90, 0xA1, 0xA2}),
       [](const ParsedReply& r) {
         return std::to_string(r.passLen) + " " + std::to_string(r.passFirst) + " " + r.passData.hex();
       },
       "3 144 a1a2"},
      {"02 07 audio at a failure status: track block and the PAN block after it", false, 0,
       reply(0x02, 0x07, 0x87, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}),
       [](const ParsedReply& r) { return r.encTrack.hex() + " " + r.panBlock.hex(); },
       "0102 030405060708090a"},
      {"02 87 at a failure status: the user input", false, 0, reply(0x02, 0x87, 0xFC, {'1', '2'}),
       [](const ParsedReply& r) { return r.userInput.text(); }, "12"},
      {"02 93 mode 3: keypad card number, then the plain track block", false, 3,
       reply(0x02, 0x93, 0, {0x08, 4, '6', '2', '2', '2', 3, 0x31, 0x32, 0x33}),
       [](const ParsedReply& r) { return r.cardNo.text() + " " + r.plainTrack.hex() + r.encTrack.hex(); },
       "6222 313233"},
      {"02 93 mode 2, flag 0x20: encrypted card number, then a plain track block", false, 2,
       reply(0x02, 0x93, 0, {0x28, 2, 0xE1, 0xE2, 3, 0x31, 0x32, 0x33, 0, 0}),
       [](const ParsedReply& r) { return r.encCardNo.hex() + " " + r.plainTrack.hex() + r.encTrack.hex(); },
       "e1e2 313233"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The mode is set by hand where a request would have set it, and for every row, because it
    // outlasts a parse.
    requests.kept().mode0293 = c.mode0293;
    EXPECT_EQ(parse(c.bluetooth ? bluetooth : audio, c.frame), 0);
    EXPECT_EQ(c.fields(rec), c.expected);
  }
}

// The last eight of the 20 request bytes are kept as the expected MAC, and the verdict is their
// comparison with the MAC in the reply. Before the request there is nothing to match, so the same
// reply gives false. The result is 0 both times; the answer is in macVerdict.
TEST_F(OvrinReplyParser, MacVerdictFollowsTheKeptMac) {
  const Bytes mac = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(parse(audio, reply(0x02, 0x06, 0x87, mac)), 0);
  EXPECT_FALSE(rec.macVerdict);
  Bytes data(12, 0x31);
  data.insert(data.end(), mac.begin(), mac.end());
  ASSERT_TRUE(requests.Request_CheckMac(0, 1, {}, data));
  EXPECT_EQ(parse(audio, reply(0x02, 0x06, 0x87, mac)), 0);
  EXPECT_TRUE(rec.macVerdict);
}

// --- builders -------------------------------------------------------------------------------------

struct OvrinRequestBuilders : testing::LumoTest {};

// A packet starts with 00, class and sub command, then a byte that holds the time-out where one is
// given (30 is 1e), then LEN. In the PIN row LEN 000e is 2 + 2 + 2 + 8 = 14: a PAN of 7 bytes goes
// out as eight zeros. In the master key row index 12 is written as the digits 12, not 0c, and LEN
// 0013 is 1 + 2 + 16 = 19.
TEST_F(OvrinRequestBuilders, PacketLayouts) {
  OvrinRequests r(OvrinRequests::Side::Audio);
  HandleData& h = HandleData::getInstance();
  Bytes data20(20);
  for (size_t i = 0; i < 20; ++i) data20[i] = static_cast<uint8_t>(i + 1);
  // Of the 20 bytes the first 12 are folded, and the last 8 are the MAC to expect. The check MAC
  // packet therefore carries the fold of 12 bytes, and its LEN 000d is 3 + 2 + 8 = 13.
  const auto fold = OvrinRequests::macFold(data20.data(), 12);
  const struct {
    const char* name;
    std::optional<std::string> got;
    std::string want;
  } cases[] = {
      {"PIN with a 7-byte PAN", r.Request_GetPin(1, 2, {0x31}, {0xAA}, Bytes(7, 9), 30),
       "0002051e000e"
       "0102"
       "0131"
       "01aa"
       "0000000000000000"},
      {"check MAC of 20 bytes", r.Request_CheckMac(0, 3, {0x55}, data20),
       "00020604000d"
       "000003"
       "0155" +
           BinToHex(fold.data(), 0, 8)},
      {"check MAC ex without data", r.Request_CheckMacEx(1, 2, {0x03}, {}, {0xA1, 0xA2, 0xA3, 0xA4}),
       "000206040009"
       "010102"
       "0103"
       "a1a2a3a4"},
      {"MAC-only key load", h.Request_ReNewKey(1, {}, {0xA1, 0xA2}, {}),
       "000210040006"
       "0101"
       "0202a1a2"},
      {"serial, audio", r.Request_GetKsn(), "000200030000"},
      {"serial, Bluetooth", h.Request_GetKsn(), "000200040000"},
      {"card number", OvrinRequests::Request_GetCardNo(30), "0003001e0000"},
      {"print package", r.Request_PrtData(2, 3, 2, {0xEE}),
       "000b01190003"
       "2302ee"},
      {"master keys", h.Request_ReNewTMK2({12}, {"00112233445566778899aabbccddeeff"}, 10),
       "0009260a0013"
       "01"
       "1232"
       "00112233445566778899aabbccddeeff"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.got);
    EXPECT_EQ(*c.got, c.want);
  }
  // The table is filled from top to bottom, so the extended MAC request ran after the plain one;
  // the kept MAC is still 13 to 20, the end of data20.
  EXPECT_EQ(r.kept().expectedMac[0], 13);
  EXPECT_EQ(r.kept().expectedMac[7], 20);
}

TEST_F(OvrinRequestBuilders, WorkAreaAndPrintJobBounds) {
  OvrinRequests r(OvrinRequests::Side::Audio);
  EXPECT_FALSE(r.Request_ConOper(1, Bytes(200), Bytes(200), Bytes(200), 30));  // past 500 bytes
  EXPECT_FALSE(r.Request_GetDes(1, 1, Bytes(256), 30));                        // length over one byte
  std::string first;
  EXPECT_EQ(r.rmPrint2({"00" + std::string(80 - 2, 'x'), "00" + std::string(80 - 2, 'y'),
                        "00" + std::string(80 - 2, 'z')},
                       2, first),
            PrintResult::Started);
  EXPECT_EQ(r.printJob().packages.size(), 2u);  // 1 + 3 x 80 = 241 closes the first block
  EXPECT_EQ(first.substr(12, 4), "1202");       // package 1 of 2, two copies
  // A print line needs its two leading characters and may have 200 in all: 2 + 198 is accepted, 2
  // + 199 is refused, and so is a single "0".
  EXPECT_EQ(r.rmPrint2({"0"}, 2, first), PrintResult::Refused);
  EXPECT_EQ(r.rmPrint2({"00" + std::string(199, 'x')}, 2, first), PrintResult::Refused);
  // A line refused after a block closed leaves no block of the job behind.
  EXPECT_EQ(r.rmPrint2({"00" + std::string(198, 'x'), "00" + std::string(199, 'y')}, 2, first),
            PrintResult::Refused);
  EXPECT_TRUE(r.printJob().packages.empty());
  std::vector<std::string> many(9, "00" + std::string(178, 'x'));
  EXPECT_EQ(r.rmPrint2(many, 2, first), PrintResult::TooLong);
  EXPECT_TRUE(r.printJob().packages.empty());
}

TEST_F(OvrinRequestBuilders, TransactionRecordAndCardTransaction) {
  Transactioninfo info;
  // Hexadecimal 13 is 19, the number of bytes behind it, so the record is 20 bytes long. 9A 03
  // opens the EMV transaction date, and 5F2A 02 the currency code set below.
  EXPECT_EQ(info.getString().substr(0, 6), "139A03");
  info.setCurrencyCode("0840");
  EXPECT_NE(info.getString().find("5F2A020840"), std::string::npos);
  // One digit does not fill the two-byte field, so it is ignored and the number stays empty. 0001
  // is stored with its tag 9F41 and length 02 in front.
  info.setTransactionNum("1");
  EXPECT_EQ(info.transactionNum(), "");
  info.setTransactionNum("0001");
  EXPECT_EQ(info.transactionNum(), "9F41020001");

  OvrinRequests r(OvrinRequests::Side::Audio);
  const auto hex = r.stat_ZedAverir(1, 1, 1, 1, {0, 0, 0, 0x1F}, Bytes(3, 1), Bytes(3, 2), Bytes(16, 3), 60,
                                    Transactioninfo());
  ASSERT_TRUE(hex);
  EXPECT_EQ(hex->substr(8, 4), "003c");  // 18 + 3 + 3 + 20 + 16 = 60
  EXPECT_EQ(r.kept().modeA0, 1);
  // The kept length 3 is the one that the encrypted-block replies subtract from 7 to find their
  // random.
  EXPECT_EQ(r.kept().randomLenA0, 3);
  EXPECT_EQ(r.kept().controlMode, 0x1F);
}

}  // namespace
}  // namespace lumo::ovrin
