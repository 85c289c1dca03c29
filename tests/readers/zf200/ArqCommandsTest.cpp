// Every command module through its object interface, against the simulated reader: request
// layouts, time-outs, replies and the reader's failure codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>

#include "platform/core/Log.h"
#include "platform/crypto/Crypto.h"
#include "readers/zf200/ArqTestSupport.h"
#include "readers/zf200/DeviceAbout.h"
#include "readers/zf200/arq/ArqMisc.h"
#include "sim/readers/integrated/EmvCardBlock.h"

namespace lumo::testing {
namespace {

using platform::Clock;
using platform::millis;
using zf200::Bytes;
using Fault = sim::SimArqReader::Fault;
namespace crypto = platform::crypto;

// Takes the left side by value, so the caller's bytes stay as they were and the copy is extended
// and returned. The tables below use it to join a fixed reply head to a long filler, as in
// Bytes{250} + Bytes(250, 0x41).
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Fixture for the command tests. A test builds a command object on the shared link, runs it with
// run() or start(), and then looks at three things: the result code, the request bytes the
// simulated reader recorded, and the out parameters.
class ArqCommandsTest : public ArqReaderTest {
 protected:
  // These tests press keys before the command that takes them.
  void SetUp() override {
    // The base set-up comes first because the next line already works on the reader that the base
    // class provides.
    ArqReaderTest::SetUp();
    reader->setTypeAhead(true);
  }
  // The command's result when the reader stays silent, and how long it waited.
  std::pair<int, platform::Duration> silentWait(std::function<int()> command, platform::Duration atMost) {
    // The silence is armed before the command starts, so it hits this command's exchange and not a
    // later one.
    reader->failNext(Fault::Silence);
    auto call = start(std::move(command));
    Clock::runUntilIdle();
    // The virtual clock moves in steps of 500 ms until the call ends or the limit is used up. The
    // limit keeps a command that never times out from looping here for good.
    for (auto waited = platform::Duration::zero(); !call->done && waited < atMost; waited += millis(500))
      Clock::advance(millis(500));
    EXPECT_TRUE(call->done);
    // The duration comes from the call's own record, not from the loop counter. A wait of 2300 ms
    // is therefore reported as 2300, although the loop only stops at multiples of 500.
    return {call->result(), call->took};
  }
};

// ---------------------------------------------------------------------------------------------
// Time-outs and request layouts

TEST_F(ArqCommandsTest, EachCommandWaitsItsOwnTimeOut) {
  // With a silent reader the only way out is the command's own time-out, so the measured wait is
  // the time-out it chose. Three beeps of 400 + 200 ms sound for 1800 ms and are waited for 2300,
  // while a single beep of 200 ms still gets 1500.
  struct {
    const char* what;
    std::function<int()> command;
    // The wait on the phone's side, in milliseconds. For a key or a card it is one second longer
    // than the time given to the command: 30000 becomes 31000 and 15000 becomes 16000. PIN entry
    // waits just the 30 seconds it was given.
    int64_t waitsMs;
    // The request as hex text, or nullptr where the layout is not compared. It starts with two
    // command bytes and a two-byte length in BCD, so 00 10 means ten payload bytes, not sixteen.
    const char* request;
  } cases[] = {
      {"buzzer 1x(100+100)", [this] { return zf200::ArqMisc(link).buzzerCtlRepeat(1, 100, 100); }, 1500,
       "0B 01 00 09 01 00 00 01 00 00 00 01 00"},
      {"buzzer 3x(400+200)", [this] { return zf200::ArqMisc(link).buzzerCtlRepeat(3, 400, 200); }, 2300,
       "0B 01 00 09 03 00 00 04 00 00 00 02 00"},
      {"getKey 30 s", [this] {
         // The 30000 ms travel as eight BCD digits, 00 03 00 00, and make up the whole payload of
         // four bytes.
         uint8_t key = 0;
         return zf200::ArqKey(link).getKey(&key, 30000);
       }, 31000, "02 01 00 04 00 03 00 00"},
      {"magcRead 15 s", [this] {
         zf200::MagcCard card;
         card.setTimeout(15000);
         return zf200::ArqMagc(link).magcRead(&card);
       }, 16000, nullptr},
      {"PIN entry 30 s", [this] {
         // Unlike the key wait, this time-out travels in seconds and in binary: 30 appears as 1E
         // in the fifth payload byte.
         zf200::PinInput_II pin;
         pin.setTimeOutS(30);
         Bytes block;
         return zf200::ArqInput(link).commPinInput(1, &pin, nullptr, &block);
       }, 30000, "06 08 00 09 01 00 00 00 1E 0C 00 00 00"},
      {"startEmv", [this] {
         zf200::EmvParam param;
         zf200::EmvReturn ret;
         return zf200::ArqEmvLib(link).startEmv(&param, &ret);
       }, 120000, nullptr},
      {"key injection", [this] { return zf200::ArqKeyRel(link).keyInjection(); }, 90000, "0A 08 00 00"},
      {"lcdBacklight keeps the previous time-out", [this] {
         // A new object is made inside the command, so the 90000 ms of the key injection in the
         // row before do not carry over and the wait is 3000.
         zf200::ArqLcd lcd(link);
         return lcd.lcdBacklight(1);
       }, 3000, "01 03 00 01 01"},
  };
  // Each row gets one second more than it should need. A command that waits too long is then still
  // seen to finish, and its real duration shows up in the comparison.
  for (const auto& c : cases) {
    auto [result, took] = silentWait(c.command, millis(c.waitsMs + 1000));
    // A missing reply gives -1 for all of these commands, which sets it apart from the -2 of a
    // refused argument and from the results that stand for a reader's code.
    EXPECT_EQ(result, -1) << c.what;
    EXPECT_EQ(took, millis(c.waitsMs)) << c.what;
    if (c.request) {
      EXPECT_EQ(lastRequest(), c.request) << c.what;
    }
  }
}

// Arguments out of range have to be caught before anything goes on the line: the result is -2 and
// the reader records no request. Several rows lie one past a limit that RequestLayouts shows as
// accepted: a file name of 14 against 13, a read of 1021 against 1020, a write of 1019 against
// 1018.
TEST_F(ArqCommandsTest, RefusedArgumentsSendNothing) {
  zf200::ArqMisc misc(link);
  zf200::ArqEncryption enc(link);
  zf200::ArqFile file(link);
  zf200::ArqKeyRel keys(link);
  // One buffer serves all rows that hand something out. It is checked once after the loop and must
  // still be empty.
  Bytes out;
  struct {
    const char* what;
    std::function<int()> command;
  } cases[] = {
      {"buzzer repeat 0", [&] { return misc.buzzerCtlRepeat(0, 100, 100); }},
      {"led 5", [&] { return misc.ledId(5, 1); }},
      {"date of 13", [&] { return misc.setDate("2026121301120"); }},
      {"date of 15", [&] { return misc.setDate("202612130112000"); }},
      {"system info 7", [&] { return misc.getSystemInfoIndex(7, &out); }},
      {"random of 257", [&] { return misc.getRnd(&out, 257); }},
      {"nv read past the buffer", [&] { return misc.readNvSramOffset(0, 2049, &out); }},
      {"nv write past the data", [&] { return misc.writeNvSramOffset(0, 9, Bytes(8)); }},
      {"sha256 short buffer", [&] {
         // A SHA-256 digest has 32 bytes, so a buffer of 31 is one too small. The call goes to the
         // core class on the shared service because that interface takes a raw pointer and a size.
         uint8_t small[31];
         zf200::ArqEncryptionCpp core(zf200::ArqService::sharedInstance());
         return core.sha256(small, 1, small, 31);
       }},
      {"des of 12 bytes", [&] { return enc.desOperationMode(0, Bytes(8), Bytes(12), &out); }},
      {"3des key of 20", [&] { return enc.des3OperationMode(0, Bytes(20), Bytes(8), &out); }},
      {"password of 3", [&] { return enc.pinCipherTextIndex(1, "123", "", &out); }},
      {"password of 13", [&] { return enc.pinCipherTextIndex(1, "1234567890123", "", &out); }},
      {"PAN of 256", [&] { return enc.pinCipherTextIndex(1, "123456", std::string(256, '6'), &out); }},
      {"empty track 2", [&] { return enc.commTrackEncrypt(1, "", "", nullptr, &out); }},
      {"file name of 14", [&] { return file.FileOpen("ABCDEFGHIJKLMN", 0); }},
      {"no file name", [&] { return file.FileOpen("", 0); }},
      {"read of 1021", [&] { return file.FileRead(1, &out, 1021); }},
      {"write of 1019", [&] { return file.FileWrite(1, Bytes(1019), 1019); }},
      {"handle past 8 digits", [&] { return file.FileClose(100000001); }},
      {"seek to a negative offset", [&] { return file.FileLseek(1, -5, 2); }},
      {"main key of 24", [&] { return keys.importMainKeyGroupFid(1, 1, Bytes(24), nullptr, nullptr); }},
      {"check data without a 4-byte value", [&] {
         // Check data of 8 bytes comes with a value of only 3, one short of the 4 that are needed.
         // KeyGroupRoundTrips passes a full value of 8 bytes with the same kind of check data and
         // succeeds.
         Bytes check(8), value(3);
         return keys.importMainKeyGroupFid(1, 1, Bytes(16), &check, &value);
       }},
      {"DUKPT key of 24", [&] {
         // Only the key length is wrong here: the 10-byte KSN is the size KeyGroupRoundTrips uses
         // successfully, there with a key of 16 bytes.
         Bytes key(24), ksn(10);
         return keys.importDukptKeyGroup(1, &key, nullptr, nullptr, &ksn, nullptr, nullptr);
       }},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run(c.command), -2) << c.what;
    // The list is never cleared between rows, so a row that did send something would make the rows
    // after it fail too. Look at the first failing row.
    EXPECT_TRUE(reader->requests().empty()) << c.what;
  }
  EXPECT_TRUE(out.empty());
}

// Compares requests byte for byte. A command whose success is a count or a length is folded to 0
// inside its row, so that the loop can expect 0 from all of them.
TEST_F(ArqCommandsTest, RequestLayouts) {
  Bytes out;
  struct {
    const char* what;
    std::function<int()> command;
    const char* request;
  } cases[] = {
      {"getRnd 8", [&] { return zf200::ArqMisc(link).getRnd(&out, 8); }, "0B 05 00 01 08"},
      {"led 4", [&] { return zf200::ArqMisc(link).ledId(4, 1); }, "0B 02 00 02 04 01"},
      {"getEmvData 9F26 5A", [&] {
         // Each tag takes two bytes, a short one with a leading zero: 5A is sent as 00 5A. One
         // count byte and two tags give the length 00 05.
         std::vector<int> tags = {0x9F26, 0x5A};
         return zf200::ArqEmvLib(link).getEmvData(2, &tags, &out, 3000) >= 0 ? 0 : -1;
       }, "E0 03 00 05 02 9F 26 00 5A"},
      {"lcdString empty", [&] { return zf200::ArqLcd(link).lcdString(2, 3, ""); }, "01 07 00 04 02 03 00 00"},
      {"dialog with a title only", [&] {
         // Each of the four dialog lines is a flag, a length and the text. Lines not set still
         // take their two zero bytes: 2 + 2 for the title "OK" and 3 x 2 for the others make 00
         // 10.
         zf200::MposDialogContent dialog;
         dialog.setTitle(1, "OK");
         return zf200::ArqLcd(link).lcdShowDialog(dialog);
       }, "01 09 00 10 01 02 4F 4B 00 00 00 00 00 00"},
      {"PIN entry without data", [&] {
         zf200::PinInput_II pin;
         pin.setTimeOutS(1);
         // The keys are pressed before the command runs and wait for it, thanks to the type-ahead
         // switched on in SetUp. The E at the end finishes the entry.
         reader->pressKeys("1234E");
         return zf200::ArqInput(link).commPinInput(2, &pin, nullptr, &out);
       }, "06 08 00 09 02 00 00 00 01 0C 00 00 00"},
      {"PIN block without a PAN", [&] {
         // The PIN is preceded by its length, 04, and the missing PAN leaves a length of 00 at the
         // end. With the leading 02 that makes 1 + 1 + 4 + 1 = 7 payload bytes.
         return zf200::ArqEncryption(link).pinCipherTextIndex(2, "1234", "", &out);
       }, "06 06 00 07 02 04 31 32 33 34 00"},
      {"des sends 8 of 16 key bytes", [&] {
         // The two halves of the key differ on purpose. If the second half were sent by mistake,
         // bytes of 99 would show in the request and the length would not be 1 + 8 + 8 = 17.
         Bytes key16(16, 0x11);
         for (size_t i = 8; i < 16; ++i) key16[i] = 0x99;
         return zf200::ArqEncryption(link).desOperationMode(5, key16, Bytes(8, 0x22), &out) == 8 ? 0 : -1;
       }, "06 03 00 17 05 11 11 11 11 11 11 11 11 22 22 22 22 22 22 22 22"},
      {"file name of 13 characters", [&] {
         // The file does not exist, so the lookup may fail in the reader. The row only rules out
         // -2, the library's own refusal, and then compares the request, whose name length is 0D
         // for 13.
         return zf200::ArqFile(link).FileGetFileSize("ABCDEFGHIJKLM") == -2 ? -1 : 0;
       }, "08 07 00 14 0D 41 42 43 44 45 46 47 48 49 4A 4B 4C 4D"},
      {"track block of 37 and 0", [&] {
         return zf200::ArqEncryption(link).commTrackEncrypt(1, std::string(37, '6'), "", nullptr, &out) > 0 ? 0 : -1;
       }, nullptr},
      {"read of 1020", [&] {
         // Two requests go out, first the open and then the read, and the comparison sees the
         // read: handle 1 as eight BCD digits, then the count 10 20. The 1020 asked for is the
         // largest read accepted.
         zf200::ArqFile file(link);
         return file.FileRead(file.FileOpen("F", 1), &out, 1020) >= 0 ? 0 : -1;
       }, "08 03 00 06 00 00 00 01 10 20"},
      {"write of 1018", [&] {
         // Handle (4), count (2) and data (1018) fill a payload of exactly 1024 bytes. That is why
         // 1018 is the largest write.
         zf200::ArqFile file(link);
         return file.FileWrite(file.FileOpen("G", 1), Bytes(1018, 0x47), 1018) == 1018 ? 0 : -1;
       }, nullptr},
  };
  for (const auto& c : cases) {
    // run() has to return 0 before the request is worth comparing, because a refused command would
    // leave the request of the row before as the last one.
    EXPECT_EQ(run(c.command), 0) << c.what;
    if (c.request) {
      EXPECT_EQ(lastRequest(), c.request) << c.what;
    }
  }
  // The track block is found by counting back from the end. Two rows follow it, each with an open
  // and a read or write, so four requests come after it and it is the fifth from the end. Adding,
  // removing or moving rows after it changes this index.
  auto requests = reader->requests();
  // The track block: BCD2 length 00 39, then 25, 37 characters, 00.
  const Bytes& track = requests[requests.size() - 5];
  EXPECT_EQ(hex(Bytes(track.begin() + 4, track.begin() + 8)), "01 00 39 25");
  // Four header bytes, the index, two length bytes and the 0x25 put the first character at 8. The
  // 37 characters end at 44, so byte 45 is the length of the empty third track.
  EXPECT_EQ(track[8 + 37], 0x00);
  // The header of the largest write: 1024 written as BCD 10 24, where binary would be 04 00.
  EXPECT_EQ(hex(Bytes(requests.back().begin(), requests.back().begin() + 4)), "08 04 10 24");
}

// A line's length is a single byte, so text past 255 is cut and the dialog is still shown, not
// refused.
TEST_F(ArqCommandsTest, LongDialogLinesAreCutAt255Bytes) {
  zf200::MposDialogContent dialog;
  dialog.setTitle(0, std::string(300, 'T'));
  EXPECT_EQ(run([&] { return zf200::ArqLcd(link).lcdShowDialog(dialog); }), 0);
  const Bytes request = reader->requests().back();
  // The title's length byte, after four header bytes and the title's flag.
  EXPECT_EQ(request[5], 0xFF);
  // Header, then flag and length of the title, its 255 bytes, and two zero bytes for each of the
  // three lines not set: 267 in all.
  EXPECT_EQ(request.size(), 4u + 2 + 255 + 3 * 2);
  EXPECT_EQ(reader->display()[0], std::string(255, 'T'));
}

// ---------------------------------------------------------------------------------------------
// The reader's failure codes

TEST_F(ArqCommandsTest, FailureCodes) {
  // Maps reader codes to results, command by command. Two families look the same wherever they
  // appear here: 83xx becomes -(3000 + xx), so 8305 gives -3005, and 5003 gives -5003 for the file
  // commands. Other codes depend on the command: 0B02 is -3 when reading the NV memory but -4 when
  // writing it.
  struct {
    const char* what;
    uint16_t code;
    // The rows use arguments the library accepts, since a refusal would return -2 without asking
    // the reader. The getKey row with INT32_MAX also shows that the longest possible wait still
    // reaches the exchange and yields the reader's code.
    std::function<int()> command;
    // The result is 0 for the two commands that do not look at the reader's code at all, the desk
    // screen and the echo.
    int result;
  } cases[] = {
      {"stripe 8305", 0x8305, [this] { zf200::MagcCard c; return zf200::ArqMagc(link).magcRead(&c); }, -3005},
      {"stripe 0305", 0x0305, [this] { zf200::MagcCard c; return zf200::ArqMagc(link).magcRead(&c); }, -7},
      {"stripe 0302", 0x0302, [this] { zf200::MagcCard c; return zf200::ArqMagc(link).magcRead(&c); }, -4},
      {"stripe other", 0x0399, [this] { zf200::MagcCard c; return zf200::ArqMagc(link).magcRead(&c); }, -9},
      {"file 5003", 0x5003, [this] { return zf200::ArqFile(link).FileOpen("A", 0); }, -5003},
      {"close 5003", 0x5003, [this] { return zf200::ArqFile(link).FileClose(1); }, -5003},
      {"read 5003", 0x5003, [this] { Bytes b; return zf200::ArqFile(link).FileRead(1, &b, 4); }, -5003},
      {"write 5003", 0x5003, [this] { return zf200::ArqFile(link).FileWrite(1, Bytes(4), 4); }, -5003},
      {"lseek 5003", 0x5003, [this] { return zf200::ArqFile(link).FileLseek(1, 0, 0); }, -5003},
      {"unlink 5003", 0x5003, [this] { return zf200::ArqFile(link).FileUnlink("A"); }, -5003},
      {"size 5003", 0x5003, [this] { return zf200::ArqFile(link).FileGetFileSize("A"); }, -5003},
      {"open 0801", 0x0801, [this] { return zf200::ArqFile(link).FileOpen("A", 0); }, -3},
      {"date 0B01", 0x0B01, [this] { return zf200::ArqMisc(link).setDate("20261313010101"); }, -3},
      {"getKey 0202", 0x0202, [this] { uint8_t k; return zf200::ArqKey(link).getKey(&k, 1000); }, -4},
      {"setCurKeyGroup 8307", 0x8307, [this] { return zf200::ArqKeyRel(link).setCurKeyGroupFid(1, 1); }, -3007},
      {"clearSpeKeyGroup 0A01", 0x0A01, [this] { return zf200::ArqKeyRel(link).clearSpeKeyGroupFid(1, 1); }, -2},
      {"clearSpeKeyGroup 0A02", 0x0A02, [this] { return zf200::ArqKeyRel(link).clearSpeKeyGroupFid(1, 1); }, -3},
      {"key injection 0A05", 0x0A05, [this] { return zf200::ArqKeyRel(link).keyInjection(); }, -2},
      {"emv config", 0xE101, [this] { return zf200::ArqEmvFile(link).emvConfigSet(zf200::EmvConfig()); }, -5},
      {"aid", 0xE101, [this] { return zf200::ArqEmvFile(link).emvAidUpdate(Bytes(4)); }, -7},
      {"capk", 0xE101, [this] { return zf200::ArqEmvFile(link).emvCapkUpdate(Bytes(4)); }, -6},
      {"PIN 8303", 0x8303, [this] { zf200::PinInput_II p; Bytes b; return zf200::ArqInput(link).pinInput(&p, &b); }, -3003},
      {"mac 0001", 0x0001, [this] { Bytes b; return zf200::ArqEncryption(link).commMac(1, Bytes(8), nullptr, &b); }, -3},
      {"des 0601", 0x0601, [this] { Bytes b; return zf200::ArqEncryption(link).desOperationMode(0, Bytes(8), Bytes(8), &b); }, -3},
      {"des 0602", 0x0602, [this] { Bytes b; return zf200::ArqEncryption(link).desOperationMode(0, Bytes(8), Bytes(8), &b); }, -4},
      {"3des 0603", 0x0603, [this] { Bytes b; return zf200::ArqEncryption(link).des3OperationMode(0, Bytes(16), Bytes(8), &b); }, -3},
      {"3des 0604", 0x0604, [this] { Bytes b; return zf200::ArqEncryption(link).des3OperationMode(0, Bytes(16), Bytes(8), &b); }, -4},
      {"PIN block 8301", 0x8301, [this] { Bytes b; return zf200::ArqEncryption(link).pinCipherTextIndex(1, "1234", "", &b); }, -3001},
      {"card data 8302", 0x8302, [this] { Bytes b; return zf200::ArqEncryption(link).commDataEncrypt(1, Bytes(8), nullptr, &b); }, -3002},
      {"close 0802", 0x0802, [this] { return zf200::ArqFile(link).FileClose(1); }, -3},
      {"close other", 0x0899, [this] { return zf200::ArqFile(link).FileClose(1); }, -4},
      {"read 0803", 0x0803, [this] { Bytes b; return zf200::ArqFile(link).FileRead(1, &b, 4); }, -3},
      {"write 0804", 0x0804, [this] { return zf200::ArqFile(link).FileWrite(1, Bytes(4), 4); }, -3},
      {"lseek 0805", 0x0805, [this] { return zf200::ArqFile(link).FileLseek(1, 0, 0); }, -3},
      {"size other", 0x0899, [this] { return zf200::ArqFile(link).FileGetFileSize("A"); }, -3},
      {"lcd 0102", 0x0102, [this] { return zf200::ArqLcd(link).lcdClear(); }, -2},
      {"desk ignores the code", 0x0102, [this] { return zf200::ArqLcd(link).lcdShowDesk(); }, 0},
      {"echo ignores the code", 0x0B99, [this] { return zf200::ArqMisc(link).echoWithOutPermissionTimeout(3000); }, 0},
      {"buzzer other", 0x0B99, [this] { return zf200::ArqMisc(link).buzzerCtlRepeat(1, 100, 100); }, -3},
      {"led other", 0x0B99, [this] { return zf200::ArqMisc(link).ledId(1, 1); }, -3},
      {"date other", 0x0B02, [this] { return zf200::ArqMisc(link).setDate("20260102030405"); }, -4},
      {"nvsram read 0B02", 0x0B02, [this] { Bytes b; return zf200::ArqMisc(link).readNvSramOffset(0, 4, &b); }, -3},
      {"nvsram read other", 0x0B03, [this] { Bytes b; return zf200::ArqMisc(link).readNvSramOffset(0, 4, &b); }, -4},
      {"nvsram write 0B03", 0x0B03, [this] { return zf200::ArqMisc(link).writeNvSramOffset(0, 4, Bytes(4)); }, -3},
      {"nvsram write other", 0x0B02, [this] { return zf200::ArqMisc(link).writeNvSramOffset(0, 4, Bytes(4)); }, -4},
      {"system info 0B04", 0x0B04, [this] { Bytes b; return zf200::ArqMisc(link).getSystemInfoIndex(1, &b); }, -3},
      {"system info other", 0x0B01, [this] { Bytes b; return zf200::ArqMisc(link).getSystemInfoIndex(1, &b); }, -4},
      {"set system info 0B04", 0x0B04, [this] { return zf200::ArqMisc(link).setSystemInfoKey(1, 1); }, -3},
      {"set system info other", 0x0B01, [this] { return zf200::ArqMisc(link).setSystemInfoKey(1, 1); }, -4},
      {"command mode", 0x0B99, [this] { return zf200::ArqMisc(link).enterCmdMode(); }, -2},
      {"protocol version", 0x0B99, [this] { Bytes b; return zf200::ArqMisc(link).getRdpVer(&b); }, -2},
      {"security 0701", 0x0701, [this] { Bytes b; return zf200::ArqSecurity(link).getStatus(&b); }, -3},
      {"security other", 0x0702, [this] { Bytes b; return zf200::ArqSecurity(link).getStatus(&b); }, -4},
      {"chip presence", 0x0401, [this] { Bytes b; return zf200::ArqIcc(link).iccPresent(&b); }, -3},
      {"kernel init", 0xE201, [this] { return zf200::ArqEmvCommon(link).emvInit(1); }, -4},
      {"getKey at the longest wait", 0x0202, [this] { uint8_t k; return zf200::ArqKey(link).getKey(&k, INT32_MAX); }, -4},
      {"getKey 0201", 0x0201, [this] { uint8_t k; return zf200::ArqKey(link).getKey(&k, 1000); }, -3},
      {"getKey 0203", 0x0203, [this] { uint8_t k; return zf200::ArqKey(link).getKey(&k, 1000); }, -5},
      {"text entry 0203", 0x0203, [this] { Bytes b; return zf200::ArqKey(link).getAsciiStrNWriteAtX(0, 0, 1, 6, 1, 0, 1000, &b); }, -5},
      {"text entry other", 0x0299, [this] { Bytes b; return zf200::ArqKey(link).getAsciiStrNWriteAtX(0, 0, 1, 6, 1, 0, 1000, &b); }, -6},
      {"amount entry 0202", 0x0202, [this] { Bytes b; return zf200::ArqKey(link).getTransAmountAtX(0, 0, 1000, &b); }, -4},
      {"amount entry 0203", 0x0203, [this] { Bytes b; return zf200::ArqKey(link).getTransAmountAtX(0, 0, 1000, &b); }, -5},
      {"amount entry other", 0x0299, [this] { Bytes b; return zf200::ArqKey(link).getTransAmountAtX(0, 0, 1000, &b); }, -6},
      {"combined PIN 8301", 0x8301, [this] { zf200::PinInput_II p; Bytes b; return zf200::ArqInput(link).commPinInput(1, &p, nullptr, &b); }, -3001},
      {"combined PIN other", 0x0601, [this] { zf200::PinInput_II p; Bytes b; return zf200::ArqInput(link).commPinInput(1, &p, nullptr, &b); }, -3},
  };
  for (const auto& c : cases) {
    // Holds for the next exchange only, so it is set again for each row, directly before the
    // command.
    reader->answerNextWith(c.code);
    EXPECT_EQ(run(c.command), c.result) << c.what;
  }
}

// Collects the log messages. They live in a static behind a function so that the sink, a lambda
// that captures nothing, can reach them.
std::vector<std::string>& arqLines() {
  static std::vector<std::string> lines;
  return lines;
}

// The cipher and key-group commands' failure lines differ from command to command, spaces included.
TEST_F(ArqCommandsTest, CipherAndKeyGroupFailureLines) {
  platform::Log::setLevel(platform::LogLevel::Error);
  // Keeps only the message text and drops level and tag, so the expected lines below are the bare
  // messages.
  platform::Log::setSink([](platform::LogLevel, std::string_view, std::string_view message) {
    arqLines().emplace_back(message);
  });
  const Bytes key16(16, 0x11);
  const Bytes block(8, 0x22);
  struct {
    // A code the command has no result of its own for. The message prints it in decimal: 0x0699
    // appears as 1689, 0x0A99 as 2713 and 0x0B99 as 2969.
    uint16_t code;
    std::function<int()> command;
    const char* line;
  } cases[] = {
      {0x0699,
       [&] {
         Bytes b;
         return zf200::ArqEncryption(link).desOperationMode(0, key16, block, &b);
       },
       "ERROR: ArqEncryption.desOperation, unknown error: respond = 1689   ret = 0"},
      {0x0699,
       [&] {
         Bytes b;
         return zf200::ArqEncryption(link).des3OperationMode(0, key16, block, &b);
       },
       "ERROR: ArqEncryption.des3Operation, unknown error: respond = 1689  ret = 0"},
      {0x0001,
       [&] {
         Bytes b;
         return zf200::ArqEncryption(link).macCalculateIndex(1, block, nullptr, &b);
       },
       "ERROR: ArqEncryption.macCalculate, unknown error: respond = 1   ret = 0"},
      {0x0001,
       [&] {
         Bytes b;
         return zf200::ArqEncryption(link).commMac(1, block, nullptr, &b);
       },
       "ERROR: ArqEncryption.commMac, unknown error: respond = 1   ret = 0"},
      {0x0001,
       [&] {
         Bytes b;
         return zf200::ArqEncryption(link).trackEncryptIndex(1, block, nullptr, &b);
       },
       "ERROR: ArqEncryption.trackEncrypt, unknown error: respond = 1  ret = 0"},
      {0x0001,
       [&] {
         Bytes b;
         return zf200::ArqEncryption(link).commDataEncrypt(1, block, nullptr, &b);
       },
       "ERROR: ArqEncryption.commDataEncrypt, unknown error: respond = 1 ret = 0"},
      {0x0A99, [&] { return zf200::ArqKeyRel(link).clearSpeKeyGroupFid(1, 1); },
       "ERROR: ArqKeyRel, unknown error: respond =  2713 "},
      {0x0A99, [&] { return zf200::ArqKeyRel(link).setCurKeyGroupFid(1, 1); },
       "ERROR: ArqKeyRel, unknown error: respond =  2713"},
      {0x0A99, [&] { return zf200::ArqKeyRel(link).importWorkKeyGroupFid(1, 1, 1, key16, nullptr, nullptr); },
       "ERROR: ArqKeyRel, unknown error: respond =  2713"},
      {0x0A99,
       [&] {
         uint8_t st;
         return zf200::ArqKeyRel(link).getKeyGroupStatusFid(1, 1, &st);
       },
       "ERROR: ArqKeyRel, unknown error: respond = 2713; ret = 0"},
      {0x0A99, [&] { return zf200::ArqKeyRel(link).crlInjection(); },
       "ERROR: ArqKeyRel, unknown error: respond = 2713 "},
      {0x0B99, [&] { return zf200::ArqMisc(link).getDate() ? 0 : -1; },
       "ERROR: ArqMisc.getDate, unknown error: respond = 2969"},
  };
  for (const auto& c : cases) {
    // Emptied for each row, because two of the key-group commands expect the very same text. A
    // line left over from the earlier one would satisfy the later one.
    arqLines().clear();
    reader->answerNextWith(c.code);
    // Only the sign matters here, as the exact results belong to FailureCodes.
    EXPECT_LT(run(c.command), 0) << c.line;
    // Looks for an equal line, not for a part of one, so a missing or extra space at the end
    // counts as a difference. Other lines logged by the same command are allowed.
    EXPECT_NE(std::find(arqLines().begin(), arqLines().end(), c.line), arqLines().end()) << c.line;
  }
  // The checks in the loop do not end the test when they fail, so this line is reached and later
  // tests do not log into arqLines().
  platform::Log::resetForTest();
}

// A read of fewer bytes than the reader counts copies what was asked for and returns the count.
TEST_F(ArqCommandsTest, FileReadReturnsTheReadersCount) {
  Bytes out;
  // The payload is a two-byte count of 5 and five bytes of data. Three were asked for: out gets 01
  // 02 03, while the return value stays the reader's 5. A caller must therefore not take the
  // result for the size of out.
  reader->answerNextWith(0, {0x00, 0x05, 1, 2, 3, 4, 5});
  EXPECT_EQ(run([&] { return zf200::ArqFile(link).FileRead(1, &out, 3); }), 5);
  EXPECT_EQ(hex(out), "01 02 03");
  reader->answerNextWith(0, {0x00, 0x05, 1, 2});  // announces more than it holds
  // The count says 5 but two bytes follow, so the reply as a whole is refused with -4 and nothing
  // is taken from it.
  EXPECT_EQ(run([&] { return zf200::ArqFile(link).FileRead(1, &out, 3); }), -4);
}

// The reader reports success in each of these rows, so only the check of the payload against its
// own counts can stop a bad reply.
TEST_F(ArqCommandsTest, RepliesThatDoNotHoldWhatTheyAnnounceFail) {
  // A marker byte shared by the rows that hand something out. If one of them wrote to it, the
  // check after the loop would see the change.
  Bytes out = {0xEE};
  struct {
    const char* what;
    Bytes payload;
    std::function<int()> command;
    int result;
  } cases[] = {
      {"key injection 5", {0x00, 0x00, 0x00, 0x05}, [this] { return zf200::ArqKeyRel(link).keyInjection(); }, 5},
      {"key injection short", {0x00, 0x05}, [this] { return zf200::ArqKeyRel(link).keyInjection(); }, -3},
      {"stripe shorter than its lengths", Bytes(19, 0x00) + Bytes{0x25, 0x31},
       [this] { zf200::MagcCard c; return zf200::ArqMagc(link).magcRead(&c); }, -1},
      {"nv count past the payload", {0x00, 0x05, 1, 2, 3}, [&] { return zf200::ArqMisc(link).readNvSramOffset(0, 3, &out); }, -4},
      {"system info count past the payload", {0x09, 0x41}, [&] { return zf200::ArqMisc(link).getSystemInfoIndex(1, &out); }, -4},
      {"system info larger than its buffer", Bytes{250} + Bytes(250, 0x41),
       [&] { return zf200::ArqMisc(link).getSystemInfoIndex(1, &out); }, -4},
      {"random of another length", {1, 2, 3}, [&] { return zf200::ArqMisc(link).getRnd(&out, 8); }, -3},
      {"EMV data over 512 bytes", Bytes{0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0x05, 0x13} + Bytes(513, 0),
       [this] {
         // The two bytes before the data, 05 13, announce 513 in BCD, and 513 bytes do follow. The
         // reply is consistent in itself and fails only because it is one byte over the limit of
         // 512.
         zf200::EmvParam p;
         zf200::EmvReturn r;
         return zf200::ArqEmvLib(link).startEmv(&p, &r);
       }, -3},
      {"TLV longer than the payload", {0x00, 0x09, 0x5A}, [&] {
         // The count announces nine bytes of TLV data and a single 5A follows.
         std::vector<int> tags = {0x5A};
         return zf200::ArqEmvLib(link).getEmvData(1, &tags, &out, 3000);
       }, -4},
      {"current key group of 3", {1, 2, 3}, [&] { return zf200::ArqKeyRel(link).getCurKeyGroup(&out); }, -3},
      {"version with an empty payload", {}, [&] { return zf200::ArqMisc(link).getRdpVer(&out); }, 0},
      {"version larger than its buffer", Bytes(300, 0x31), [&] { return zf200::ArqMisc(link).getRdpVer(&out); }, -2},
  };
  for (const auto& c : cases) {
    reader->answerNextWith(0, c.payload);
    EXPECT_EQ(run(c.command), c.result) << c.what;
  }
  // This covers the empty version reply as well: it returns 0, a success of length zero, and
  // leaves the buffer as it was.
  EXPECT_EQ(hex(out), "EE");  // never handed out on failure
  // A normal exchange after all the malformed ones shows that they left the link usable.
  EXPECT_EQ(run([this] { return zf200::ArqMisc(link).echoWithOutPermissionTimeout(3000); }), 0);
}

// Four BCD bytes hold 8 digits; with nibbles above 9 weighing in, FF FF FF FF reads 166666665,
// a number the reader never writes. Such a field is refused as a malformed reply, not handed on
// as a handle, position or size the library would refuse to send back, or as a transaction return
// or result outside every code.
TEST_F(ArqCommandsTest, EightDigitNumbersPastTheirDigitsAreRefused) {
  // The transaction step: its failure code, else the transaction return it read.
  auto emv = [this] {
    // Folds both outcomes into one number for the table: a negative code if the step failed,
    // otherwise the transaction return. The -3 rows and the value rows can then be compared in the
    // same way.
    zf200::EmvParam p;
    zf200::EmvReturn r;
    const int code = zf200::ArqEmvLib(link).startEmv(&p, &r);
    return code < 0 ? code : r.getTransRet();
  };
  // Completes a reply whose first four bytes are the transaction return. The result is sent with
  // 10000 added, so 00 01 00 00 stands for 0. The closing 00 00 is the count of data bytes.
  const Bytes rest = {0x00, 0x01, 0x00, 0x00, 0, 0, 0, 0, 0x00, 0x00};  // result 0, flags, no data
  struct {
    const char* what;
    Bytes payload;
    std::function<int()> command;
    // 99999999 is the largest value the field can hold and is accepted, and a leading 8 is not a
    // sign. The transaction return has 10000 taken off: 80000000 becomes 79990000 and 00010000
    // becomes 0. Refusals keep each command's own code, such as -4 for a handle and -3 for a file
    // size.
    int result;
  } cases[] = {
      {"key injection FFFFFFFF", {0xFF, 0xFF, 0xFF, 0xFF}, [this] { return zf200::ArqKeyRel(link).keyInjection(); }, -3},
      {"key injection 80000000", {0x80, 0x00, 0x00, 0x00}, [this] { return zf200::ArqKeyRel(link).keyInjection(); },
       80000000},
      {"key injection 99999999", {0x99, 0x99, 0x99, 0x99}, [this] { return zf200::ArqKeyRel(link).keyInjection(); },
       99999999},
      {"file handle FFFFFFFF", {0xFF, 0xFF, 0xFF, 0xFF}, [this] { return zf200::ArqFile(link).FileOpen("a", 0); }, -4},
      {"file position FFFFFFFF", {0xFF, 0xFF, 0xFF, 0xFF}, [this] { return zf200::ArqFile(link).FileLseek(1, 0, 0); },
       -4},
      {"file size FFFFFFFF", {0xFF, 0xFF, 0xFF, 0xFF}, [this] { return zf200::ArqFile(link).FileGetFileSize("a"); },
       -3},
      {"transaction return FFFFFFFF", Bytes{0xFF, 0xFF, 0xFF, 0xFF} + rest, emv, -3},
      {"transaction return 80000000", Bytes{0x80, 0x00, 0x00, 0x00} + rest, emv, 79990000},
      {"transaction return 00010000", Bytes{0x00, 0x01, 0x00, 0x00} + rest, emv, 0},
      {"transaction result FFFFFFFF", Bytes{0x00, 0x01, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0x00, 0x00},
       emv, -3},
  };
  for (const auto& c : cases) {
    reader->answerNextWith(0, c.payload);
    EXPECT_EQ(run(c.command), c.result) << c.what;
  }
}

TEST_F(ArqCommandsTest, RepliesThatHoldWhatTheyAnnounceAreHandedOut) {
  struct {
    const char* what;
    Bytes payload;
    // Takes the buffer as a parameter, so the loop can give each row an empty one and compare
    // exactly what was handed out.
    std::function<int(Bytes*)> command;
    // The number of bytes handed out. The first payload byte is not among them: for the system
    // info it is the count 03, while the version reply starts with 01 although three bytes follow.
    int result;
    const char* handedOut;
  } cases[] = {
      {"version 01 31 2E 30", {0x01, 0x31, 0x2E, 0x30}, [this](Bytes* out) { return zf200::ArqMisc(link).getRdpVer(out); },
       3, "31 2E 30"},
      {"system info 03 41 42 43", {0x03, 0x41, 0x42, 0x43},
       [this](Bytes* out) { return zf200::ArqMisc(link).getSystemInfoIndex(1, out); }, 3, "41 42 43"},
  };
  for (const auto& c : cases) {
    Bytes out;
    reader->answerNextWith(0, c.payload);
    EXPECT_EQ(run([&] { return c.command(&out); }), c.result) << c.what;
    EXPECT_EQ(hex(out), c.handedOut) << c.what;
  }
}

// ---------------------------------------------------------------------------------------------
// Round trips, module by module

TEST_F(ArqCommandsTest, MiscRoundTrips) {
  // Runs against the reader's simulated memory without prepared replies, so what one command
  // stores the next one has to find.
  zf200::ArqMisc misc(link);
  EXPECT_EQ(run([&] { return misc.setDate("20260102030405"); }), 0);
  EXPECT_EQ(run([&] { return misc.getDate(); }), std::optional<std::string>("20260102030405"));
  // Writing returns the number of bytes written, not 0. The read below uses the same offset and
  // gets the same four bytes.
  EXPECT_EQ(run([&] { return misc.writeNvSramOffset(100, 4, Bytes{1, 2, 3, 4}); }), 4);
  Bytes nv;
  EXPECT_EQ(run([&] { return misc.readNvSramOffset(100, 4, &nv); }), 4);
  EXPECT_EQ(hex(nv), "01 02 03 04");
  Bytes info;
  EXPECT_EQ(run([&] { return misc.getSystemInfoIndex(6, &info); }), 16);
  EXPECT_EQ(std::string(info.begin(), info.end()), reader->identity().psam);
  EXPECT_EQ(run([&] { return misc.setSystemInfoKey(4, 3); }), 0);
  // The reader itself turns this key down: -3 is what the command returns for 0B04, whereas an
  // argument refused by the library would be -2.
  EXPECT_EQ(run([&] { return misc.setSystemInfoKey(9, 3); }), -3);
  Bytes ver;
  EXPECT_EQ(run([&] { return misc.getRdpVer(&ver); }), 3);
  EXPECT_EQ(std::string(ver.begin(), ver.end()), "1.0");
  Bytes rnd;
  EXPECT_EQ(run([&] { return misc.getRnd(&rnd, 8); }), 0);
  EXPECT_EQ(rnd.size(), 8u);
  EXPECT_EQ(run([&] { return misc.enterCmdMode(); }), 0);
  EXPECT_EQ(run([&] { return misc.buzzerCtlRepeat(1, 100, 100); }), 0);
  EXPECT_EQ(reader->buzzes(), 1);
  // The two times add up to 4294967294, more than a signed 32-bit integer holds, so the wait has
  // to be worked out in a wider type.
  EXPECT_EQ(run([&] { return misc.buzzerCtlRepeat(1, INT32_MAX, INT32_MAX); }), 0);  // no overflow
  // 2040 + 16 ends at 2056, beyond the 2048 bytes of the memory. The size alone is fine, so the
  // request is sent and the reader refuses it, hence -3 and not -2.
  EXPECT_EQ(run([&] { return misc.readNvSramOffset(2040, 16, &nv); }), -3);  // past the 2 KB
}

TEST_F(ArqCommandsTest, CardAndKeypadRoundTrips) {
  Bytes status;
  EXPECT_EQ(run([&] { return zf200::ArqSecurity(link).getStatus(&status); }), 0);
  EXPECT_EQ(status.size(), 8u);
  EXPECT_EQ(run([&] { return zf200::ArqEmvCommon(link).emvInit(1); }), 0);

  // The card goes in before the presence check, and the first status byte, 01, reflects it.
  reader->insertChip("good");
  EXPECT_EQ(run([&] { return zf200::ArqIcc(link).iccPresent(&status); }), 0);
  EXPECT_EQ(hex(status), "01 00 00 00 00");
  zf200::EmvParam param;
  // 0.29 has no exact binary form, and 0.29 x 100 comes out just below 29. Cutting off the
  // fraction would send 28, so this amount shows that the conversion rounds.
  param.setCash(0.29);
  zf200::EmvReturn ret;
  EXPECT_EQ(run([&] { return zf200::ArqEmvLib(link).startEmv(&param, &ret); }), 0);
  EXPECT_EQ(ret.getTransRet(), 0);
  EXPECT_EQ(ret.getData()[0], 0x5A);
  // The request is text with three characters per byte. 12 skips the four header bytes and 7 x 3
  // seven payload bytes, and 17 characters are the six BCD bytes of the amount. This has to be
  // read before stopEmv, which sends a request of its own.
  EXPECT_EQ(lastRequest().substr(12 + 7 * 3, 17), "00 00 00 00 00 29");
  EXPECT_EQ(run([&] { return zf200::ArqEmvLib(link).stopEmv(1, 0); }), 0);

  reader->swipe("good");
  zf200::MagcCard card;
  card.setTimeout(15000);
  EXPECT_EQ(run([&] { return zf200::ArqMagc(link).magcRead(&card); }), 0);
  ASSERT_TRUE(card.getTrack2Data());
  const std::string track2(card.getTrack2Data()->begin(), card.getTrack2Data()->end());
  // Twenty characters are the card's 19-digit PAN and the separator after it.
  EXPECT_EQ(track2.substr(0, 20), cards[0].pan + "=");
  // A track that was not read is reported as absent, not as an empty string.
  EXPECT_FALSE(card.getTrack3Data());

  zf200::ArqKey keypad(link);
  // Started without waiting for the result, so the test can press the key while the command is
  // pending. A failure becomes -100, which no key byte can equal.
  auto key = start([&] {
    uint8_t k = 0;
    return keypad.getKey(&k, 5000) == 0 ? static_cast<int>(k) : -100;
  });
  Clock::advance(millis(1000));
  // One of the five seconds has passed without a key, and the command must neither have returned
  // nor failed.
  EXPECT_FALSE(key->done);
  reader->pressKeys("5");
  Clock::runUntilIdle();
  ASSERT_TRUE(key->done);
  EXPECT_EQ(key->result(), '5');
  Bytes text;
  reader->pressKeys("123E");
  // The result is the number of characters entered. The E that ends the entry is not counted and
  // not handed out.
  EXPECT_EQ(run([&] { return keypad.getAsciiStrNWriteAtX(0, 0, 1, 6, 1, 0, 5000, &text); }), 3);
  EXPECT_EQ(std::string(text.begin(), text.end()), "123");
  Bytes amount;
  reader->pressKeys("1234E");
  EXPECT_EQ(run([&] { return keypad.getTransAmountAtX(0, 0, 5000, &amount); }), 0);
  // Six BCD bytes, filled with zeros from the left, with the last digit typed in the last place.
  EXPECT_EQ(hex(amount), "00 00 00 00 12 34");
  reader->pressKeys("C");
  // The C key ends the entry with -5, the same result this command gives for the reader's code
  // 0203.
  EXPECT_EQ(run([&] { return keypad.getTransAmountAtX(0, 0, 5000, &amount); }), -5);

  zf200::PinInput_II pin;
  pin.setPan(cards[0].pan);
  Bytes block;
  reader->pressKeys("123456E");
  EXPECT_EQ(run([&] { return zf200::ArqInput(link).pinInput(&pin, &block); }), 0);
  ASSERT_EQ(block.size(), 8u);
  // The block is opened with the key the simulated reader holds in this group, so the test checks
  // the real cipher text and not just its length.
  auto key16 = reader->key(1, 1);
  auto clear = crypto::tdesEcbDecrypt(*key16, block);
  ASSERT_TRUE(clear);
  // In this block format the PIN digits are mixed with the PAN only from the third byte on. The
  // first byte stays readable: format 0 in the high half and the PIN length in the low half.
  EXPECT_EQ((*clear)[0], 0x06);  // format 0, six digits
}

// The chip kernel answers the field-55 tags the driver asks for, in its order: the amount the
// transaction was started with (9F02), its own unpredictable number, the card's ATC (counting up
// from one read to the next) and an ARQC over them under the card's own key.
TEST_F(ArqCommandsTest, TheChipKernelAnswersTheFieldFiftyFiveOfItsTransaction) {
  // The order matters: the loop below compares the reply's tags with this list position by
  // position.
  const std::vector<int> tags = {0x9F26, 0x9F27, 0x9F10, 0x9F37, 0x9F36, 0x95,   0x9A,
                                 0x9C,   0x9F02, 0x5F2A, 0x82,   0x9F1A, 0x9F03, 0x9F33,
                                 0x9F34, 0x9F35, 0x9F1E, 0x84,   0x9F09, 0x9F41};
  const sim::TestCard& chip =
      *std::find_if(cards.begin(), cards.end(), [](const auto& c) { return c.id == "chip"; });
  const auto cardKey = sim::emvcard::cardKeyOf(chip);
  ASSERT_TRUE(cardKey);
  reader->insertChip("chip");
  std::vector<int> atcs;
  // Two transactions on the same card, because the counter can only be seen to move by comparing
  // two reads. The amounts also cover one value above and one below a whole unit.
  for (const double cash : {12.34, 0.05}) {
    zf200::EmvParam param;
    param.setCash(cash);
    zf200::EmvReturn ret;
    ASSERT_EQ(run([&] { return zf200::ArqEmvLib(link).startEmv(&param, &ret); }), 0);
    Bytes tlv;
    ASSERT_GE(run([&] {
                return zf200::ArqEmvLib(link).getEmvData(static_cast<int>(tags.size()), &tags, &tlv, 1000);
              }),
              0);
    const auto parsed = sim::emvcard::parseTlv(tlv);
    ASSERT_TRUE(parsed);
    ASSERT_EQ(parsed->size(), tags.size());
    // The tag is formatted without leading zeros, so 0x95 becomes "95" and 0x9F26 becomes "9F26",
    // which is how the parsed list names them.
    for (size_t i = 0; i < tags.size(); ++i) {
      char tag[8];
      std::snprintf(tag, sizeof tag, "%X", tags[i]);
      EXPECT_EQ((*parsed)[i].first, tag);
    }
    // Looks up a tag in the parsed reply and returns its bytes. It expects the tag to be there, so
    // use it only for tags contained in the list above.
    const auto value = [&](const char* tag) {
      return *sim::emvcard::bytesOf(*sim::emvcard::find(*parsed, tag));
    };
    // Twelve digits without a decimal point: 12.34 is 000000001234 and 0.05 is 000000000005.
    EXPECT_EQ(sim::emvcard::hex(value("9F02")), cash > 1 ? "000000001234" : "000000000005");
    // The cryptogram is worked out again from the amount, currency, unpredictable number and
    // counter in the same reply. It can match only if the reader used the values it reports and
    // the key of this card.
    EXPECT_EQ(sim::emvcard::hex(value("9F26")),
              sim::emvcard::hex(
                  sim::emvcard::arqc(*cardKey, value("9F02"), value("5F2A"), value("9F37"), value("9F36"))));
    // The counter has two bytes, high byte first, so 00 02 is read as 2.
    atcs.push_back(value("9F36")[0] << 8 | value("9F36")[1]);
    // Ends the transaction before the loop starts the next one on the card that is still inserted.
    EXPECT_EQ(run([&] { return zf200::ArqEmvLib(link).stopEmv(1, 0); }), 0);
  }
  EXPECT_EQ(atcs[1], atcs[0] + 1);
}

TEST_F(ArqCommandsTest, EncryptionRoundTrips) {
  zf200::ArqEncryption enc(link);
  // Long enough for a first, a middle and a last piece: 1023 + 1023 + 454 = 2500. The rising byte
  // values would give a different digest if pieces were lost or swapped.
  Bytes data(2500);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
  Bytes digest;
  EXPECT_EQ(run([&] { return enc.sha1(data, &digest); }), 0);
  EXPECT_EQ(digest, crypto::sha1(data));
  auto requests = reader->requests();
  ASSERT_EQ(requests.size(), 3u);
  const size_t sizes[] = {1023, 1023, 454};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(requests[i].size(), 4 + 1 + sizes[i]);
    // The byte after the header marks the piece: 0 for the first, 1 for a middle one and 2 for the
    // last. With three pieces the mark happens to equal the index.
    EXPECT_EQ(requests[i][4], i);
  }
  // Pieces as (size, first byte): one last piece, or a first of 1023 and a last of the rest.
  const std::pair<size_t, std::vector<std::pair<size_t, int>>> pieces[] = {
      {1023u, {{1023, 2}}}, {1024u, {{1023, 0}, {1, 2}}}, {0u, {{0, 2}}}};
  for (const auto& [n, expected] : pieces) {
    Bytes input(data.begin(), data.begin() + static_cast<long>(n));
    // The reader keeps the earlier requests, so the new ones are found from this position on.
    const size_t before = reader->requests().size();
    EXPECT_EQ(run([&] { return enc.sha256(input, &digest); }), 0) << n;
    EXPECT_EQ(digest, crypto::sha256(input)) << n;
    const auto sent = reader->requests();
    // An empty input still sends one request, an empty last piece, because the digest comes from
    // the reader.
    ASSERT_EQ(sent.size() - before, expected.size()) << n;
    for (size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(sent[before + i].size(), 4 + 1 + expected[i].first) << n;
      EXPECT_EQ(sent[before + i][4], expected[i].second) << n;
    }
  }
  reader->answerNextWith(0, {0x00, 0x02});  // the reader counts the wrong piece
  // The reply names piece 2 although only one was sent, so the digest is refused with -3.
  EXPECT_EQ(run([&] { return enc.sha1(Bytes(10), &digest); }), -3);

  const Bytes key = *crypto::hexDecode("0123456789ABCDEFFEDCBA9876543210");
  const Bytes block = *crypto::hexDecode("1122334455667788");
  Bytes out;
  EXPECT_EQ(run([&] { return enc.desOperationMode(0, key, block, &out); }), 8);
  // Single DES takes only the first 8 of the 16 key bytes, as RequestLayouts shows in the request
  // itself.
  EXPECT_EQ(out, *crypto::desEcbEncrypt(Bytes(key.begin(), key.begin() + 8), block));
  EXPECT_EQ(run([&] { return enc.des3OperationMode(0, key, block, &out); }), 8);
  EXPECT_EQ(out, *crypto::tdesEcbEncrypt(key, block));
  // Mode, key and data must fit the 1024 request bytes: 1 + 8 + 1016 does not, and is not sent.
  EXPECT_EQ(run([&] { return enc.desOperationMode(0, key, Bytes(1008), &out); }), 1008);
  // Remembered so that the next lines can tell a command that was never sent from one that failed
  // on the line.
  const size_t sent = reader->requests().size();
  EXPECT_EQ(run([&] { return enc.desOperationMode(0, key, Bytes(1016), &out); }), -1);
  EXPECT_EQ(reader->requests().size(), sent);
  // Still the 1008 bytes of the successful call before: a request that does not fit leaves the
  // earlier output alone.
  EXPECT_EQ(out.size(), 1008u);
  EXPECT_EQ(run([&] { return enc.commMac(1, Bytes(16, 0x31), nullptr, &out); }), 0);
  EXPECT_EQ(out.size(), 8u);
  EXPECT_EQ(run([&] { return enc.macCalculateIndex(1, Bytes(16, 0x31), nullptr, &out); }), 0);
  // 20 bytes are filled up to the next multiple of 8, giving 24. The 8 bytes of the track call
  // below already fit and stay 8.
  EXPECT_EQ(run([&] { return enc.commDataEncrypt(1, Bytes(20, 0x31), nullptr, &out); }), 24);
  EXPECT_EQ(run([&] { return enc.trackEncryptIndex(1, Bytes(8, 0x31), nullptr, &out); }), 8);
  EXPECT_EQ(run([&] { return enc.pinCipherTextIndex(1, "123456", cards[0].pan, &out); }), 0);
  // Index, PIN length, six digits, PAN length and 19 PAN digits: 1 + 1 + 6 + 1 + 19 = 28, in BCD.
  EXPECT_EQ(lastRequest().substr(0, 11), "06 06 00 28");
}

TEST_F(ArqCommandsTest, FileRoundTrips) {
  zf200::ArqFile file(link);
  const int h = run([&] { return file.FileOpen("PARAM.BIN", 1); });
  ASSERT_GT(h, 0);
  EXPECT_EQ(run([&] { return file.FileWrite(h, Bytes{9, 8, 7}, 3); }), 3);
  // The write left the position behind the third byte. Without going back to the start, the read
  // would begin at the end of the file.
  EXPECT_EQ(run([&] { return file.FileLseek(h, 0, 0); }), 0);
  Bytes out;
  // Asking for more than the file holds is not an error: the result is the number of bytes there
  // were.
  EXPECT_EQ(run([&] { return file.FileRead(h, &out, 16); }), 3);
  EXPECT_EQ(hex(out), "09 08 07");
  EXPECT_EQ(run([&] { return file.FileGetFileSize("PARAM.BIN"); }), 3);
  EXPECT_EQ(run([&] { return file.FileClose(h); }), 0);
  // The handle is used up by the first close. The second reaches the reader and comes back as -3,
  // and the repeated unlink below behaves alike.
  EXPECT_EQ(run([&] { return file.FileClose(h); }), -3);
  EXPECT_EQ(run([&] { return file.FileUnlink("PARAM.BIN"); }), 0);
  EXPECT_EQ(run([&] { return file.FileUnlink("PARAM.BIN"); }), -3);
  EXPECT_FALSE(reader->file("PARAM.BIN"));
}

TEST_F(ArqCommandsTest, DisplayRoundTrips) {
  zf200::ArqLcd lcd(link);
  EXPECT_EQ(run([&] { return lcd.lcdClear(); }), 0);
  EXPECT_EQ(run([&] { return lcd.lcdString(0, 1, "请刷卡"); }), 0);
  // The length byte counts encoded bytes, not characters: three characters of two bytes each give
  // 06, and with the four bytes in front the payload is 10.
  EXPECT_EQ(lastRequest(), "01 07 00 10 00 01 00 06 C7 EB CB A2 BF A8");  // GB 18030
  EXPECT_EQ(reader->display()[1], "请刷卡");
  zf200::MposDialogContent dialog;
  dialog.setTitle(0, "交易成功");
  // A line set to an empty text ends up like a line never set: both are blank on the display.
  dialog.setLine2(0, "");
  EXPECT_EQ(run([&] { return lcd.lcdShowDialog(dialog); }), 0);
  EXPECT_EQ(reader->display(), (std::vector<std::string>{"交易成功", "", "", ""}));
  // For these drawing commands only the result is checked. The picture of 8 x 8 points takes 8
  // bytes, one bit for each point.
  for (auto command : std::vector<std::function<int()>>{
           [&] { return lcd.lcdReverse(1); }, [&] { return lcd.lcdGrayCtrl(3); }, [&] { return lcd.lcdVline(1, 2, 3); },
           [&] { return lcd.lcdHline(1, 2, 3); }, [&] { return lcd.lcdImg(0, 0, 8, 8, Bytes(8, 0xFF)); },
           [&] { return lcd.lcdShowDesk(); }})
    EXPECT_EQ(run(command), 0);
}

TEST_F(ArqCommandsTest, KeyGroupRoundTrips) {
  zf200::ArqKeyRel keys(link);
  const Bytes key = *crypto::hexDecode("00112233445566778899AABBCCDDEEFF");
  const Bytes check(8, 0);
  // The check value is the new key applied to eight zero bytes. It goes along with the key, so the
  // reader can tell whether the key arrived intact.
  const Bytes value = *crypto::tdesEcbEncrypt(key, check);
  EXPECT_EQ(run([&] { return keys.importMainKeyGroupFid(2, 3, key, &check, &value); }), 0);
  EXPECT_EQ(reader->key(2, 3), key);
  const Bytes import = reader->requests().back();
  // The payload starts with the two numbers of the key group and then the key length, which is
  // binary here: 10 means 16 bytes.
  EXPECT_EQ(hex(Bytes(import.begin() + 4, import.begin() + 7)), "02 03 10");
  // The group can be selected now that it holds a key. After it has been cleared below, the same
  // call returns -3.
  EXPECT_EQ(run([&] { return keys.setCurKeyGroupFid(2, 3); }), 0);
  Bytes current;
  EXPECT_EQ(run([&] { return keys.getCurKeyGroup(&current); }), 0);
  EXPECT_EQ(hex(current), "02 03");
  uint8_t status = 0;
  EXPECT_EQ(run([&] { return keys.getKeyGroupStatusFid(2, 3, &status); }), 0);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(run([&] { return keys.importWorkKeyGroupFid(2, 3, 1, Bytes(16, 0x22), nullptr, nullptr); }), 0);
  Bytes ksn;
  // The result is the length of the KSN, 10 bytes, and not 0 as with most commands of this class.
  EXPECT_EQ(run([&] { return keys.getCurrKsn(&ksn); }), 10);
  Bytes dukptKey(16, 0x33), initialKsn(10, 0x44);
  EXPECT_EQ(run([&] { return keys.importDukptKeyGroup(1, &dukptKey, nullptr, nullptr, &initialKsn, nullptr, nullptr); }), 0);
  EXPECT_EQ(run([&] { return keys.crlInjection(); }), 0);
  EXPECT_EQ(run([&] { return keys.clearSpeKeyGroupFid(2, 3); }), 0);
  EXPECT_EQ(run([&] { return keys.setCurKeyGroupFid(2, 3); }), -3);
  EXPECT_EQ(run([&] { return keys.clearAllKeyGroups(); }), 0);
  // This group was not imported here. The reader starts out with a key in it, which the PIN check
  // in CardAndKeypadRoundTrips relies on, so its absence shows that clearing covers all groups.
  EXPECT_FALSE(reader->key(1, 1));
}

TEST_F(ArqCommandsTest, EmvParameterDownload) {
  zf200::EmvConfig config;
  config.setMerchantName("Shop");
  EXPECT_EQ(run([&] { return zf200::ArqEmvFile(link).emvConfigSet(config); }), 0);
  // The four header bytes and a configuration of 84 bytes. Only the merchant name was set.
  EXPECT_EQ(reader->requests().back().size(), 4u + 84);
  EXPECT_EQ(run([&] { return zf200::ArqEmvFile(link).emvAidUpdate(Bytes(20, 0xA0)); }), 0);
  EXPECT_EQ(run([&] { return zf200::ArqEmvFile(link).emvCapkUpdate(Bytes(200, 0xC0)); }), 0);
  // A terminal name above 8 characters and a merchant id above 15 are refused by their setters:
  // the download's configuration is sent all the same, with those fields empty.
  EXPECT_EQ(run([&] {
              // The terminal name has 9 characters and the merchant id 16, each one over its
              // limit, while the merchant name is valid.
              zf200::ArqEmvFile file(link);
              return zf200::DeviceAbout::initEmvConfigSet(file, "TERMINAL9", std::string(16, 'M'), "Shop");
            }),
            0);
  const Bytes sent = reader->requests().back();
  ASSERT_EQ(sent.size(), 4u + 100);
  // The refused name leaves its eight bytes in place as zeros, so the fields after it do not move.
  // The merchant name is therefore still found at byte 71 below.
  EXPECT_EQ(hex(Bytes(sent.begin() + 45, sent.begin() + 53)), "00 00 00 00 00 00 00 00");
  EXPECT_EQ(std::string(sent.begin() + 71, sent.begin() + 75), "Shop");
}

// A command that gets no reply returns -1 and must not clear or resize the caller's buffer before
// it has something to put there.
TEST_F(ArqCommandsTest, FailedExchangeLeavesOutParametersUntouched) {
  Bytes out = {0xEE};
  EXPECT_EQ(silentWait([&] { return zf200::ArqIcc(link).iccPresent(&out); }, millis(4000)).first, -1);
  // getDate returns an optional and not a code, so an absent date is turned into -1 here to fit
  // silentWait.
  EXPECT_EQ(silentWait([&] { return zf200::ArqMisc(link).getDate() ? 0 : -1; }, millis(4000)).first, -1);
  EXPECT_EQ(hex(out), "EE");
}

}  // namespace
}  // namespace lumo::testing
