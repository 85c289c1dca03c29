/*
 * Sends commands to the reader as hexadecimal packets over the Bluetooth link and turns its
 * replies into calls on the caller's callback object. A request is built by `HandleData` or
 * `OvrinRequests`, passes through `mySendData`, which marks it in flight and starts its reply
 * timer, and goes out through `central_`. A frame coming back enters at `receiveFrame`, is matched
 * by code, parsed and settled, then reported. One command is tracked at a time, by number, code
 * and time-out, and the main loop is where that state changes. The parser calls back into the
 * manager during a parse, so a reply can itself send the next packet.
 */
#include "readers/ovrin/OvrinCommunicationManagerBase.h"

#include "platform/core/Log.h"
#include "platform/core/Singletons.h"
#include "readers/ovrin/Transactioninfo.h"

namespace lumo::ovrin {

namespace {

constexpr const char* kManagerTag = "ovrin.bt";
// Together with the manager's address this names the reports posted by `ksnReported`, so that the
// destructor can cancel its own and no others.
constexpr const char* kPostedReportKey = "postedReport";

// The holder is allocated once and not deleted, so program exit does not run the manager's
// destructor through it; the registered reset is what empties it.
std::unique_ptr<OvrinCommunicationManagerBase>& managerInstance() {
  static auto* p = new std::unique_ptr<OvrinCommunicationManagerBase>();
  return *p;
}

// Callers capture locals by reference and read results straight afterwards, so this has to return
// only once `work` has run. It is also nested (`publickeyRepair` reaches `mySendData` from inside
// it), so on the main loop the work has to run in place rather than be queued.
void onMainLoop(const std::function<void()>& work) {
  ITBluetoothController::onMain(work);
}

}  // namespace

// Creates the manager on first use, and again on the first use after a reset; each creation
// registers the reset that destroys it. A reference kept across a reset dangles.
OvrinCommunicationManagerBase& OvrinCommunicationManagerBase::getInstance() {
  auto& m = managerInstance();
  if (!m) {
    m = std::make_unique<OvrinCommunicationManagerBase>();
    platform::Singletons::registerReset("ovrin.OvrinCommunicationManagerBase",
                                        [] { managerInstance().reset(); });
  }
  return *m;
}

// Returns null when no manager has been created or the last one was reset; unlike `getInstance` it
// creates nothing.
OvrinCommunicationManagerBase* OvrinCommunicationManagerBase::existing() {
  return managerInstance().get();
}

OvrinCommunicationManagerBase::OvrinCommunicationManagerBase()
    : myHandData_(HandleData::getInstance()), parser_(ReplyParser::Variant::Bluetooth, myHandData_, *this) {
  central_.open();
  // Both handlers capture `this`, which is why the destructor clears them.
  central_.setFrameHandler([this](const Bytes& frame) { receiveFrame(frame); });
  // A lost link ends the command in flight: its report is the link's, never a late time-out too.
  central_.setLinkLostHandler([this] {
    inFlight_ = false;
    stopReplyTimer();
  });
}

// The teardown runs as one piece of work on the main loop, so no frame, timer or posted report can
// come between its steps. What it cancels, clears and invalidates all refers to `this`.
OvrinCommunicationManagerBase::~OvrinCommunicationManagerBase() {
  onMainLoop([this] {
    platform::RunLoop::main().cancel(this, kPostedReportKey);
    central_.setFrameHandler(nullptr);
    central_.setLinkLostHandler(nullptr);
    if (itTimer_) itTimer_->invalidate();
    if (ttimer_) ttimer_->invalidate();
  });
}

void OvrinCommunicationManagerBase::setCommunication(CommunicationCallBack* callback) {
  central_.setCommunication(callback);
}

void OvrinCommunicationManagerBase::setDebug(int on) {
  ovrinLog1_ = on;
  central_.setDebug(on);
}

// The kind is kept in the parser's modes, not in the manager; `updateStatus` reads it there to
// choose how a time-out is told.
void OvrinCommunicationManagerBase::setDeviceKind(int kind) {
  onMainLoop([&] { parser_.modes().deviceKind = kind; });
}

int OvrinCommunicationManagerBase::getDeviceKind() {
  int kind = -1;
  onMainLoop([&] { kind = parser_.modes().deviceKind; });
  return kind;
}

// ---- scanning and opening ----

int OvrinCommunicationManagerBase::searchDevices(DeviceSearchListener* listener, long timeoutMs) {
  central_.startScan();
  onMainLoop([&] {
    if (ttimer_) ttimer_->invalidate();
    // The division drops fractions of a second: 2500 ms gives a search of 2000 ms, and anything
    // below 1000 ms gives a timer of zero. An earlier search's timer was invalidated just before,
    // so its deadline cannot cut this search short.
    ttimer_ = platform::RunLoop::main().scheduleTimer(
        platform::millis(static_cast<int64_t>(timeoutMs / 1000) * 1000), false,
        [this](platform::Timer&) { stopSearching(); });
  });
  central_.setItdeviceListener(listener);
  return 0;
}

// Reached from the search timer, from opening a device during a search, or from the caller. The
// listener hears `discoverComplete` on each call, even if no search was running, and it stays set
// afterwards.
void OvrinCommunicationManagerBase::stopSearching() {
  onMainLoop([this] {
    if (ttimer_) ttimer_->invalidate();
    ttimer_.reset();
  });
  central_.stopScan();
  if (auto* listener = central_.itdeviceListener()) onMainLoop([listener] { listener->discoverComplete(); });
}

// The search timer alone decides the answer: a search counts as running until its timer fires or
// is invalidated.
bool OvrinCommunicationManagerBase::isSearching() const {
  bool searching = false;
  onMainLoop([&] { searching = ttimer_ && ttimer_->isValid(); });
  return searching;
}

int OvrinCommunicationManagerBase::openDevice_cb_timeout(const platform::ble::PeripheralRef& peripheral,
                                                         CommunicationCallBack* callback, long timeoutMs) {
  // The search is ended before the connection is attempted, so the listener is told that discovery
  // is complete first and the search timer cannot fire while the device is being opened.
  if (isSearching()) stopSearching();
  return central_.openDevice_cb_timeout(peripheral, callback, timeoutMs);
}

int OvrinCommunicationManagerBase::openDevice_cbDelegate_timeout(const std::string& identifier,
                                                                 CommunicationCallBack* callback,
                                                                 long timeoutMs) {
  if (isSearching()) stopSearching();
  return central_.openDevice_cbDelegate_timeout(identifier, callback, timeoutMs);
}

// ---- commands and their outcomes ----

int OvrinCommunicationManagerBase::mySendData(const std::string& packetHex) {
  // Two hexadecimal digits make a byte, so characters 6 and 7 are the fourth byte, TIMEOUT, and
  // eight characters are the least a packet can have.
  auto bytes = HexToBin(packetHex);
  auto timeoutByte =
      packetHex.size() >= 8 ? HexToBin(std::string_view(packetHex).substr(6, 2)) : std::nullopt;
  // Text that is not hexadecimal or has no TIMEOUT byte is refused: sent, it put bytes on the link
  // the reader cannot read, under a timer of no meaning.
  if (!bytes || bytes->empty() || !timeoutByte || timeoutByte->size() != 1) return -1;
  // The reader's own limit plus a grace period, so that the reader can report its time-out before
  // this side gives up. A TIMEOUT byte of 1E gives 30 seconds plus `kReplyGraceSeconds`.
  const int seconds = (*timeoutByte)[0] + kReplyGraceSeconds;
  LUMO_LOG(platform::LogLevel::Info, kManagerTag, "reply time-out {} s", seconds);
  // The second and third bytes, high byte first, are the code a reply must carry: 02 and A0 give
  // 0x02A0.
  const int code = bytes->size() >= 3 ? (*bytes)[1] << 8 | (*bytes)[2] : -1;
  onMainLoop([&] {
    // The new number makes this the current command. One still in flight is superseded without a
    // report: its timer is stopped, and its late reply is dropped unless it carries the same code.
    // All this is set before the packet is sent, so even an immediate reply finds its command
    // waiting.
    ++command_;
    inFlight_ = true;
    commandCode_ = code;
    replySeconds_ = seconds;
    armReplyTimer();
  });
  central_.sendTransparentData(*bytes, static_cast<long>(seconds) * 1000);
  return 0;
}

void OvrinCommunicationManagerBase::armReplyTimer() {
  // The earlier command's timer goes: left running, it reported a time-out for the newer command.
  stopReplyTimer();
  // Copied into the timer's closure, since `command_` may have moved on by the time it fires: a
  // timer made for command 7 that fires when `command_` is 8 does nothing.
  const uint64_t command = command_;
  itTimer_ = platform::RunLoop::main().scheduleTimer(
      platform::seconds(replySeconds_), false,
      [this, command](platform::Timer&) { replyTimerFired(command); });
}

void OvrinCommunicationManagerBase::stopReplyTimer() {
  if (itTimer_) itTimer_->invalidate();
  itTimer_.reset();
}

// Ends the current command as unanswered and has `updateStatus` tell the caller.
void OvrinCommunicationManagerBase::replyTimerFired(uint64_t command) {
  // The timer of a command that ended, or of an earlier one, reports nothing: a late time-out
  // would end the newer command or come after its answer.
  if (command != command_ || !inFlight_) return;
  // Cleared before the report, because the callback may send a new command from inside it; cleared
  // afterwards, this would mark that new command as ended.
  inFlight_ = false;
  itTimer_.reset();
  updateStatus();
}

// Tells the caller that no reply came in time. Device kind 5 gets `onTimeout`; other kinds get
// `dataArrive` with no record and status -3, distinct from the -4 of a failed print job.
void OvrinCommunicationManagerBase::updateStatus() {
  auto* cb = communication();
  // With no callback object the report goes nowhere, as a message to none does on the phone.
  if (!cb) return;
  if (parser_.modes().deviceKind == 5)
    cb->onTimeout();
  else
    cb->dataArrive(nullptr, -3);
}

bool OvrinCommunicationManagerBase::commandInFlight() const {
  bool v = false;
  onMainLoop([&] { v = inFlight_; });
  return v;
}

bool OvrinCommunicationManagerBase::hasReplyTimer() const {
  bool v = false;
  onMainLoop([&] { v = itTimer_ && itTimer_->isValid(); });
  return v;
}

// Parses a frame for a caller that wants the record itself: the command is settled as for a
// received frame, but the result is returned instead of being passed to the callback by
// `receiveFrame`. A frame that answers no command is still parsed and ends nothing.
int OvrinCommunicationManagerBase::ParseResult(const uint8_t* buf, size_t len, ParsedReply& res) {
  int result = kMalformed;
  // On the main loop, where the parser's modes and the reply timer live.
  onMainLoop([&] { result = parseAndSettle(buf, len, res); });
  return result;
}

// Parses one reply and decides whether its command is over, still waiting, or already replaced by
// another. Must run on the main loop.
int OvrinCommunicationManagerBase::parseAndSettle(const uint8_t* buf, size_t len, ParsedReply& res) {
  // The number and the match are taken before the parse, because the parser can send the next
  // packet from within it, which changes both `command_` and `commandCode_`. If command 4's reply
  // makes it send command 5, the numbers differ afterwards and the timer just started for 5 is
  // left alone.
  const uint64_t command = command_;
  const bool answersCommand = inFlight_ && replyCode(buf, len) == commandCode_;
  const int result = parser_.ParseResult(buf, len, res);
  // The timer is ended or re-armed only after the parse: a frame that does not hold what it claims
  // ends nothing, and the reply timer reports the command (else it would wait for ever).
  if (result == kMalformed || !answersCommand || command != command_) return result;
  // A card-number read's "waiting for a card" (03 00, 0x80) is no reply either: ended here, the card
  // number the reader sends once the card is swiped was dropped and the read failed at the prompt.
  const bool waiting = result == kWaitingForCard || result == kPrintMore ||
                       (result == kReported && res.codeText() == "02A0") ||
                       (result == kStored && res.codeText() == "0300" && res.status == 0x80);
  // A reply saying the reader still waits (card, print page, EMV step) keeps the command under a
  // fresh timer: with none, a reader that then went quiet left the read waiting for ever.
  if (waiting) {
    // The timer starts again with the full `replySeconds_`, not with what was left of it. The
    // command keeps its number, so the new timer still matches it.
    armReplyTimer();
  } else {
    inFlight_ = false;
    stopReplyTimer();
  }
  return result;
}

// Handles a frame from the link: drops it if no command waits for its code, otherwise parses it,
// settles the command and makes the report the result calls for.
void OvrinCommunicationManagerBase::receiveFrame(const Bytes& frame) {
  // Frames are parsed here, on the main loop, one after the other in arrival order: a thread per
  // frame raced the parser's state and the reply timer, and could report replies out of order.
  const int code = replyCode(frame.data(), frame.size());
  // A reply to no command in flight (answered already, timed out, or another command's) is
  // dropped: reported, it gave the caller a second answer or the answer to something else.
  if (!inFlight_ || code != commandCode_) {
    LUMO_LOG(platform::LogLevel::Info, kManagerTag, "a reply no command waits for ({:04x}): dropped",
             code & 0xFFFF);
    return;
  }
  // The record belongs to this function and is freed when it returns, so a callback that needs it
  // after `dataArrive` has to copy it.
  auto record = std::make_unique<ParsedReply>();
  const int result = parseAndSettle(frame.data(), frame.size(), *record);
  // The command is still in flight here and its timer still runs, so a later good frame can answer
  // it; failing that, the time-out is reported.
  if (result == kMalformed) return;
  // Looked up after the parse, so a reply settles its command even when nobody is there to be
  // told.
  auto* cb = communication();
  if (!cb) return;
  // The command has been settled by now, so a callback may send the next command from inside its
  // report without that one being ended by this reply.
  switch (result) {
    case kReported:
      cb->EmvOperationWaitiing();
      break;
    case kWaitingForCard:
      cb->onWaitingForCardSwipe();
      break;
    // The reader's own time-out, which also ended the command, so the reply timer does not report
    // a second one. It is told as `onTimeout` for every device kind, unlike in `updateStatus`.
    case kReaderTimeout:
      cb->onTimeout();
      break;
    // A card-number read can arrive here more than once: a 0300 record with status 0x80 is passed
    // on while the command stays in flight, and the reply that ends it can follow.
    case kStored:
      cb->dataArrive(record.get(), 0);
      break;
    case kPrintPackageMissing:
      // The print job failed: told as a job refused is.
      cb->dataArrive(nullptr, -4);
      break;
    case kStepHandled:
    case kChipFailed:
    case kReadFailed:
    case kUnknownSub:
      // A card transaction the reader failed (chip step, unreadable card, unknown command) ends
      // the card read with its status; the other replies were reported by the parser.
      if (record->codeText() == "02A0") cb->dataArrive(record.get(), 0);
      break;
    // `kPrintMore` falls here: the caller is told nothing, and the job goes on.
    default:
      break;
  }
}

// An empty optional means that the builder refused the arguments; it gives -1 and leaves the
// command in flight as it was.
int OvrinCommunicationManagerBase::send(const std::optional<std::string>& packetHex) {
  return packetHex ? mySendData(*packetHex) : -1;
}

// Runs a `HandleData` builder on the main loop, where the parser uses the same object, then sends
// what it made. The builders capture their arguments by reference, which works because the build
// has finished before this returns.
template <typename Build>
int OvrinCommunicationManagerBase::sendBuilt(Build&& build) {
  std::optional<std::string> packet;
  onMainLoop([&] { packet = build(myHandData_); });
  return send(packet);
}

int OvrinCommunicationManagerBase::Request_ReNewTMK2(const std::vector<int>& indexes,
                                                     const std::vector<std::string>& MainKeys, int time) {
  return sendBuilt([&](HandleData& h) { return h.Request_ReNewTMK2(indexes, MainKeys, time); });
}
// Requests made by `OvrinRequests` do not involve the shared `HandleData`, so they go to `send`
// without a build step on the main loop.
int OvrinCommunicationManagerBase::Request_GetRandom(int count) {
  return send(OvrinRequests::Request_GetRandom(count));
}
int OvrinCommunicationManagerBase::Request_VT() {
  return send(OvrinRequests::Request_VT());
}
int OvrinCommunicationManagerBase::Request_ReNewVT(const Bytes& vendor, const Bytes& terid) {
  return sendBuilt([&](HandleData& h) { return h.Request_ReNewVT(vendor, terid); });
}
int OvrinCommunicationManagerBase::Request_BatLevel() {
  return send(OvrinRequests::Request_BatLevel());
}
int OvrinCommunicationManagerBase::Request_ReTrans() {
  return send(OvrinRequests::Request_ReTrans());
}
int OvrinCommunicationManagerBase::Request_PrtState() {
  return send(OvrinRequests::Request_PrtState());
}
int OvrinCommunicationManagerBase::Request_GetTrackPlaintext(int timeout) {
  return send(OvrinRequests::Request_GetTrackPlaintext(timeout));
}
int OvrinCommunicationManagerBase::Request_GetDes(int mode, int keyIndex, const Bytes& random, int time) {
  return sendBuilt([&](HandleData& h) { return h.Request_GetDes(mode, keyIndex, random, time); });
}
int OvrinCommunicationManagerBase::Request_GetPin(int mode, int keyIndex, const Bytes& cash,
                                                  const Bytes& random, const Bytes& panData, int time) {
  return sendBuilt(
      [&](HandleData& h) { return h.Request_GetPin(mode, keyIndex, cash, random, panData, time); });
}
int OvrinCommunicationManagerBase::Request_GetMac(int mode, int keyIndex, const Bytes& random,
                                                  const Bytes& data) {
  return sendBuilt([&](HandleData& h) { return h.Request_GetMac(mode, keyIndex, random, data); });
}
int OvrinCommunicationManagerBase::Request_CheckMac(int mode, int keyIndex, const Bytes& random,
                                                    const Bytes& data) {
  return sendBuilt([&](HandleData& h) { return h.Request_CheckMac(mode, keyIndex, random, data); });
}
int OvrinCommunicationManagerBase::Request_CheckMac2(int mode, int keyIndex, const Bytes& random,
                                                     const Bytes& data, const Bytes& mac) {
  return sendBuilt([&](HandleData& h) { return h.Request_CheckMac2(mode, keyIndex, random, data, mac); });
}
int OvrinCommunicationManagerBase::Request_CheckMacEx(int mode, int keyIndex, const Bytes& random,
                                                      const Bytes& data, const Bytes& mac) {
  return sendBuilt([&](HandleData& h) { return h.Request_CheckMacEx(mode, keyIndex, random, data, mac); });
}
int OvrinCommunicationManagerBase::Get_Userinput(int mode, int timeout, int min, int max, int keyindex,
                                                 const Bytes& random, const Bytes& title) {
  return sendBuilt(
      [&](HandleData& h) { return h.Get_Userinput(mode, timeout, min, max, keyindex, random, title); });
}
int OvrinCommunicationManagerBase::Request_ExtCtrlConOper(int mode, int PINKeyIndex, int DESKeyInex,
                                                          int MACKeyIndex, int CtrlMode,
                                                          const Bytes& ParameterRandom, const Bytes& cash,
                                                          const Bytes& appendData, int time) {
  return sendBuilt([&](HandleData& h) {
    return h.Request_ExtCtrlConOper(mode, PINKeyIndex, DESKeyInex, MACKeyIndex, CtrlMode, ParameterRandom,
                                    cash, appendData, time);
  });
}
int OvrinCommunicationManagerBase::Request_ConOper(int mode, const Bytes& ParameterRandom, const Bytes& cash,
                                                   const Bytes& appendData, int time) {
  return sendBuilt(
      [&](HandleData& h) { return h.Request_ConOper(mode, ParameterRandom, cash, appendData, time); });
}
int OvrinCommunicationManagerBase::Request_ExtConOper(int mode, const Bytes& ParameterRandom,
                                                      const Bytes& cash, const Bytes& appendData, int time) {
  return sendBuilt(
      [&](HandleData& h) { return h.Request_ExtConOper(mode, ParameterRandom, cash, appendData, time); });
}
int OvrinCommunicationManagerBase::Request_DataEnc(int first, int TimeOut, int Mode,
                                                   const Bytes& ParameterRandom, const Bytes& data) {
  return sendBuilt(
      [&](HandleData& h) { return h.Request_DataEnc(first, TimeOut, Mode, ParameterRandom, data); });
}
int OvrinCommunicationManagerBase::Request_PrtData(int package, int totalPackage, int count,
                                                   const Bytes& data) {
  return sendBuilt([&](HandleData& h) { return h.Request_PrtData(package, totalPackage, count, data); });
}
int OvrinCommunicationManagerBase::display(const std::string& utf8Text, int timer) {
  return sendBuilt([&](HandleData& h) { return h.display(utf8Text, timer); });
}
int OvrinCommunicationManagerBase::Request_ThroughOrders(int first, int OrdersIndex, const Bytes& OrdersData,
                                                         int TimeOut) {
  return sendBuilt(
      [&](HandleData& h) { return h.Request_ThroughOrders(first, OrdersIndex, OrdersData, TimeOut); });
}
int OvrinCommunicationManagerBase::UpdateTerminalParameters(int first, int pageNum, const Bytes& page,
                                                            int time) {
  return sendBuilt([&](HandleData& h) { return h.UpdateTerminalParameters(first, pageNum, page, time); });
}
int OvrinCommunicationManagerBase::secondIssuance(const std::array<uint8_t, 2>& head, const Bytes& data,
                                                  int time) {
  return sendBuilt([&](HandleData& h) { return h.secondIssuance(head, data, time); });
}

// Prepares the whole job but sends only its first packet; later ones are sent as the reader's
// replies are handled. Returns 0 when that first packet was sent, otherwise -1.
int OvrinCommunicationManagerBase::rmPrint2(const std::vector<std::string>& lines, int copies) {
  std::string first;
  PrintResult result = PrintResult::Refused;
  onMainLoop([&] { result = myHandData_.rmPrint2(lines, copies, first); });
  switch (result) {
    case PrintResult::Started:
      return mySendData(first) == 0 ? 0 : -1;
    case PrintResult::TooLong:
      // A job that is too long is told twice, by -4 to the callback and by the -1 returned; a
      // refused one only by the return value.
      onMainLoop([this] {
        if (auto* cb = communication()) cb->dataArrive(nullptr, -4);
      });
      return -1;
    case PrintResult::Refused:
      return -1;
  }
  return -1;
}

void OvrinCommunicationManagerBase::setCaKeyPages(std::vector<Bytes> pages) {
  onMainLoop([&] { caKeys_.setPages(std::move(pages)); });
}

// Takes one step of the key update, sending at most what `step` asks for through the lambda. The
// running flag and page number live in the parser's modes, so they survive between replies: each
// answered page leads through `nextRepairPage` back to here for the next.
int OvrinCommunicationManagerBase::publickeyRepair() {
  int result = -1;
  onMainLoop([&] {
    auto& m = parser_.modes();
    result = caKeys_.step(m.repairRunning, m.repairPage, [this](int page, const Bytes& data) {
      return send(myHandData_.UpdateTerminalParameters(0, page, data, CaKeyRepair::kPageTimeout));
    });
  });
  return result;
}

void OvrinCommunicationManagerBase::publickeyRepairFinished() {
  onMainLoop([this] { finishICUpdate(); });
}

void OvrinCommunicationManagerBase::nextRepairPage() {
  // The next page goes out in answer to the reader's reply, under its own timer.
  publickeyRepair();
}

int OvrinCommunicationManagerBase::Request_GetKsn() {
  return send(myHandData_.Request_GetKsn());
}
int OvrinCommunicationManagerBase::Request_GetExtKsn() {
  return send(OvrinRequests::Request_GetExtKsn());
}
int OvrinCommunicationManagerBase::Request_GetCardNo(int timeout) {
  return send(OvrinRequests::Request_GetCardNo(timeout));
}
int OvrinCommunicationManagerBase::Request_Exit() {
  return send(OvrinRequests::Request_Exit());
}
// Returns the outcome of sending, 0 or -1, not the terminal type.
int OvrinCommunicationManagerBase::getTerminalType() {
  return send(OvrinRequests::getTerminalType());
}

int OvrinCommunicationManagerBase::stat_ZedAverir(int mode, int PINKeyIndex, int DESKeyInex, int MACKeyIndex,
                                                  const std::array<uint8_t, 4>& CtrlMode,
                                                  const Bytes& ParameterRandom, const Bytes& cash,
                                                  const Bytes& appendData, int time,
                                                  const Transactioninfo& info) {
  LUMO_LOG(platform::LogLevel::Info, kManagerTag, "蓝牙调用ic卡交易函数");
  std::optional<std::string> packet;
  // Built on the main loop and sent after it, in the same two steps as `sendBuilt`; a refused
  // build leaves the optional empty and `send` returns -1.
  onMainLoop([&] {
    packet = myHandData_.stat_ZedAverir(mode, PINKeyIndex, DESKeyInex, MACKeyIndex, CtrlMode, ParameterRandom,
                                        cash, appendData, time, info);
  });
  return send(packet);
}

int OvrinCommunicationManagerBase::Request_ReNewKey(int mode, const Bytes& pinKey, const Bytes& macKey,
                                                    const Bytes& desKey) {
  std::optional<std::string> packet;
  onMainLoop([&] { packet = myHandData_.Request_ReNewKey(mode, pinKey, macKey, desKey); });
  return send(packet);
}

int OvrinCommunicationManagerBase::Request_ReNewTMK(const Bytes& key, int time) {
  std::optional<std::string> packet;
  onMainLoop([&] { packet = myHandData_.Request_ReNewTMK(key, time); });
  return send(packet);
}

// ---- what the parser reports directly ----

void OvrinCommunicationManagerBase::ksnReported(const std::string& ksnHex, const std::string& version) {
  // Posted without waiting: the callback hears the serial once this reply has ended its command.
  platform::RunLoop::main().postDelayed(
      platform::Duration::zero(),
      [this, ksnHex, version] {
        // The serial alone is reported first, then the serial with the version. The strings were
        // copied into the closure because this runs after the parse has returned.
        calldelegateksn(ksnHex);
        calldelegateksnAndVersion({ksnHex, version});
      },
      this, kPostedReportKey);
}

void OvrinCommunicationManagerBase::calldelegateksn(const std::string& ksnHex) {
  if (auto* cb = communication()) cb->onGetKsnCompleted(ksnHex);
}

void OvrinCommunicationManagerBase::calldelegateksnAndVersion(const std::vector<std::string>& ksnAndVersion) {
  if (auto* cb = communication()) cb->onGetKsnAndVersionCompleted(ksnAndVersion);
}

void OvrinCommunicationManagerBase::calldelegateICCompleted(const CardReadResult& result) {
  if (auto* cb = communication()) cb->onDecodeCompleted(result);
}

void OvrinCommunicationManagerBase::calldelegateUser() {
  if (auto* cb = communication()) cb->EmvOperationWaitiing();
}

// Reported from inside the parse, so the command still counts as in flight during the callback. If
// the callback sends a new command, `parseAndSettle` sees the changed number and leaves it
// running.
void OvrinCommunicationManagerBase::cardRead(const CardReadResult& result) {
  calldelegateICCompleted(result);
}

// The return value is dropped: a packet that `mySendData` refuses changes no state, so the reply
// being parsed then settles its own command as usual.
void OvrinCommunicationManagerBase::sendPacket(const std::string& packetHex) {
  mySendData(packetHex);
}

// Passes the kind on to the callback and stores nothing here.
void OvrinCommunicationManagerBase::deviceKind(int kind) {
  if (auto* cb = communication()) cb->onDeviceKind(kind);
}

void OvrinCommunicationManagerBase::loadParam(const std::string& text) {
  if (auto* cb = communication()) cb->onLoadParam(text);
}

void OvrinCommunicationManagerBase::icResponse(int result, const std::string& script,
                                               const std::string& data) {
  if (auto* cb = communication()) cb->onICResponse(result, script, data);
}

// Both ways of ending a key update meet here: the parser's report and a call to
// `publickeyRepairFinished`.
void OvrinCommunicationManagerBase::finishICUpdate() {
  if (auto* cb = communication()) cb->didfinishICUpdate();
}

// Gives the caller the same `EmvOperationWaitiing` that `receiveFrame` gives for `kReported`, but
// straight from the parser.
void OvrinCommunicationManagerBase::emvWaiting() {
  calldelegateUser();
}

}  // namespace lumo::ovrin
