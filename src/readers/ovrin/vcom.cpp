#include "readers/ovrin/vcom.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>

#include "platform/audio/AudioSession.h"
#include "platform/core/Bundle.h"
#include "platform/core/Log.h"
#include "platform/core/Paths.h"
#include "platform/core/Singletons.h"
#include "platform/core/UserDefaults.h"

namespace lumo::ovrin {

namespace {

constexpr const char* kVcomTag = "ovrin.vcom";
constexpr const char* kPostedReportKey = "postedReport";
// After the reader says it waits for a card, its own time-out ends the read (status 0x01); this
// margin ends it should that answer never come.
constexpr int kWaitingMarginSeconds = 5;
// A reader that keeps answering that it waits (for a card, for the card's work, for the user)
// holds the command at most its own time and this many waits of it and the margin.
constexpr int kMostWaits = 3;

std::unique_ptr<vcom>& vcomInstance() {
  static std::unique_ptr<vcom> instance;
  return instance;
}
vcom* liveVcom = nullptr;

std::mutex& interruptionMutex() {
  static std::mutex m;
  return m;
}
bool interrupted = false;

void ThreadStateBeginInterruption() {
  std::lock_guard lock(interruptionMutex());
  if (!interrupted) interrupted = true;
}

void interruptionListener(void*, platform::AudioInterruptionState state) {
  if (state == platform::AudioInterruptionState::Begin) ThreadStateBeginInterruption();
}

std::string commandText(const std::vector<uint8_t>& frame) {
  char buf[8] = "----";
  if (frame.size() > 5) std::snprintf(buf, sizeof buf, "%02x%02x", frame[4], frame[5]);
  return buf;
}

}  // namespace

vcom& vcom::getInstance() {
  auto& instance = vcomInstance();
  if (!instance) {
    instance = std::make_unique<vcom>();
    platform::Singletons::registerReset("ovrin.vcom", [] { vcomInstance().reset(); });
  }
  return *instance;
}

vcom* vcom::existing() {
  return liveVcom;
}

vcom::vcom() {
  liveVcom = this;
  LUMO_LOG(platform::LogLevel::Info, kVcomTag, "{}", GetSDKVerson());
  auto& session = platform::AudioSession::shared();
  const auto st = session.initialize(&interruptionListener, nullptr);
  // A session another reader library initialised already is no failure: skipping the category and
  // activation then left a session that may not record, and this reader went unheard.
  if (st != 0 && st != platform::kAudioSessionAlreadyInitialized) {
    LUMO_LOG(platform::LogLevel::Error, kVcomTag, "ERROR INITIALIZING AUDIO SESSION! {}", st);
    return;
  }
  if (session.setCategory(platform::AudioSessionCategory::PlayAndRecord) != 0)
    LUMO_LOG(platform::LogLevel::Error, kVcomTag, "Couldn't Set Audio Category!");
  if (session.setActive(true) != 0)
    LUMO_LOG(platform::LogLevel::Error, kVcomTag, "AudioSessionSetActive (true) failed");
  // No second, shared session object to activate: the platform has this one session only.
}

vcom::~vcom() {
  // What is still queued for the player plays out its start and stop before the player goes.
  playQueue_.reset();
  if (liveVcom == this) liveVcom = nullptr;
  platform::AudioSession::shared().removePropertyListener(platform::AudioSessionProperty::AudioRouteChange,
                                                          &vcom::routeChanged, this);
  cancelTimer();
  platform::RunLoop::main().cancel(this, kPostedReportKey);
  recorder_.StopRecord();
  player_.DisposeQueue();
}

void vcom::open() {
  auto& session = platform::AudioSession::shared();
  // Registered once however often `open` runs: twice, every route change would be reported twice.
  session.removePropertyListener(platform::AudioSessionProperty::AudioRouteChange, &vcom::routeChanged, this);
  if (const auto st = session.addPropertyListener(platform::AudioSessionProperty::AudioRouteChange,
                                                  &vcom::routeChanged, this))
    LUMO_LOG(platform::LogLevel::Error, kVcomTag, "ERROR ADDING AUDIO SESSION PROP LISTENER! {}", st);
  session.setActive(false);
  session.setActive(true);
  if (hasHeadset()) {
    headset_ = true;
    if (eventListener_) eventListener_->onDevicePlugged();
  } else if (eventListener_) {
    eventListener_->onDeviceUnPlugged();
  }
}

void vcom::close() {
  StopRec();
  platform::AudioSession::shared().removePropertyListener(platform::AudioSessionProperty::AudioRouteChange,
                                                          &vcom::routeChanged, this);
  platform::AudioSession::shared().setActive(false);
}

bool vcom::hasHeadset() const {
  std::string route;
  if (platform::AudioSession::shared().getRouteName(&route) != 0 || route.empty()) return false;
  return route.find("HeadsetInOut") != std::string::npos;
}

void vcom::routeChanged(void* self, platform::AudioSessionProperty property) {
  if (property != platform::AudioSessionProperty::AudioRouteChange) return;
  auto* v = static_cast<vcom*>(self);
  auto& session = platform::AudioSession::shared();
  ++v->routeEvents_;
  switch (session.routeChangeReason()) {
    case platform::RouteChangeReason::NewDeviceAvailable:
      v->headset_ = true;
      if (v->routeEvents_ >= 2 && v->eventListener_) v->eventListener_->onDevicePlugged();
      break;
    case platform::RouteChangeReason::CategoryChange:
      if (session.category() == platform::AudioSessionCategory::PlayAndRecord) {
        ++v->routeEvents_;
        if (v->eventListener_) v->eventListener_->onDeviceReady();
      }
      break;
    case platform::RouteChangeReason::OldDeviceUnavailable: {
      const bool wasBusy = v->inFlight_;
      if (v->routeEvents_ > 1 && v->eventListener_) v->eventListener_->onDeviceUnPlugged();
      v->headset_ = false;
      if (wasBusy) {
        // Pulled out mid-command: no reply can come, and left to its timer the command reported a
        // time-out up to TIMEOUT seconds later for a reader that is gone; it ends now, said once.
        v->endCommand();
        v->StopRec();
        v->stopPlayQueue();
        if (v->eventListener_) v->eventListener_->onError(-2, kNoHeadset);
      }
      break;
    }
    default:
      break;
  }
}

void vcom::MicIn() {
  if (eventListener_) eventListener_->onDevicePlugged();
}

void vcom::MicOut() {
  if (eventListener_) eventListener_->onDeviceUnPlugged();
}

void vcom::setMode(int sendMode, int recvMode) {
  // Nothing to create: the player and the recorder are members, made with the controller.
  player_.mode = sendMode;
  recorder_.recvMode = recvMode;
}

void vcom::setCommmunicatinMode(int mode) {
  parser_.modes().communicationMode = mode;
  switch (mode) {
    case 0:
      setMode(1, 0);
      ovrin_f2f4k_ = false;
      break;
    case 1:
    case 2:
      setMode(0, 0);
      ovrin_f2f4k_ = true;
      break;
    case 3:
      setMode(1, 1);
      ovrin_f2f4k_ = false;
      break;
    default:
      break;
  }
  parser_.modes().sendMode = player_.mode;
}

void vcom::setF2F4k(int on) {
  ovrin_f2f4k_ = on != 0;
  if (ovrin_f2f4k_) setMode(0, 0);
  parser_.modes().sendMode = player_.mode;
}

double vcom::playRate() const {
  return ovrin_f2f4k_ ? 32000 : 16000;
}

double vcom::recordRate() const {
  return ovrin_f2f4k_ ? 32000 : 8000;
}

void vcom::StartRec() {
  if (!headset_) {
    LUMO_LOG(platform::LogLevel::Info, kVcomTag, "Mic Not In,Recording Not Start");
    if (eventListener_) eventListener_->onError(-2, kNoHeadset);
    return;
  }
  recorder_.StopRecord();
  if (!recorder_.StartRecord(recordRate(), [this](std::vector<int16_t> block) { receiveBlock(block); }))
    LUMO_LOG(platform::LogLevel::Error, kVcomTag, "recording did not start");
}

void vcom::StopRec() {
  recorder_.StopRecord();
}

int vcom::playCmd(const std::string& packetHex) {
  if (ovrinLog_) LUMO_LOG(platform::LogLevel::Info, kVcomTag, "Excute cmd start.");
  if (!headset_) {
    if (getCommunicationMode() != 2 && eventListener_) eventListener_->dataArrive(nullptr, -2);
    if (eventListener_) eventListener_->onError(-2, kNoHeadset);
    return -1;
  }
  cancelTimer();
  const auto timeout = packetHex.size() >= 8 ? HexToBin(packetHex.substr(6, 2)) : std::nullopt;
  parser_.modes().sendMode = player_.mode;
  std::vector<int16_t> samples;
  if (timeout && timeout->size() == 1) {
    if (ovrin_f2f4k_)
      samples = tone4k_.GetCmdData(packetHex);
    else if (player_.mode != 0)
      samples = fskEncoder_.GetCmdData(packetHex, mac_ != 0);
    else
      samples = tone1k_.GetCmdData(packetHex);
  }
  // Samples are made before the timer is armed so that text which is no packet (no TIMEOUT byte,
  // not hexadecimal, too long for the link frame) is refused here and reported at once: played,
  // it put noise the reader cannot read on the line, and the caller's read waited for its timer.
  if (samples.empty()) {
    LUMO_LOG(platform::LogLevel::Warn, kVcomTag, "command refused: not a packet that fits the link");
    endCommand();
    if (eventListener_) eventListener_->dataArrive(nullptr, -1);
    return -1;
  }
  const int seconds = (*timeout)[0];
  if (ovrinLog_) LUMO_LOG(platform::LogLevel::Info, kVcomTag, "超时时间：{:f}", static_cast<double>(seconds));
  inFlight_ = true;
  commandTimeout_ = seconds;
  commandDeadline_ = platform::Clock::now() + platform::seconds(seconds) +
                     kMostWaits * platform::seconds(seconds + kWaitingMarginSeconds);
  // The main loop is not turned once here: playCmd is called from listener reports on that loop,
  // and a nested turn would run later reports (a time-out, the next reply) inside the one calling.
  armTimer(platform::seconds(seconds));
  mbuf_ = samples;
  play(std::move(samples));
  return 0;
}

void vcom::play(std::vector<int16_t> samples) {
  // The controller's one play thread, not a new thread per command: two threads stopping and
  // starting the player at once let an older command's samples stop or overlay the newer one's.
  playQueue_->async([this, samples = std::move(samples), rate = playRate()]() mutable {
    playVocBufThread(std::move(samples), rate);
  });
}

void vcom::playVocBufThread(std::vector<int16_t> samples, double rate) {
  {
    std::lock_guard lock(playThreadMutex_);
    playThread_ = std::this_thread::get_id();
  }
  player_.StopQueue();
  if (const auto st = player_.StartQueue(std::move(samples), rate))
    LUMO_LOG(platform::LogLevel::Error, kVcomTag, "OSStatus Error");
}

std::thread::id vcom::lastPlayThread() const {
  std::lock_guard lock(playThreadMutex_);
  return playThread_;
}

void vcom::stopPlayQueue() {
  playQueue_->async([this] { player_.StopQueue(); });
}

void vcom::pausePlayQueue() {
  playQueue_->async([this] { player_.PauseQueue(); });
}

int vcom::send(const std::optional<std::string>& packetHex) {
  // A packet the builder could not fit is reported at once: with nothing sent and no timer armed,
  // the caller's read waited for ever.
  if (!packetHex) {
    LUMO_LOG(platform::LogLevel::Warn, kVcomTag, "command refused: past the builder's work area");
    endCommand();
    if (eventListener_) eventListener_->dataArrive(nullptr, -1);
    return -1;
  }
  return playCmd(*packetHex);
}

void vcom::armTimer(platform::Duration wait) {
  cancelTimer();
  itTimer_ =
      platform::RunLoop::main().scheduleTimer(wait, false, [this](platform::Timer&) { updateStatus1(); });
}

void vcom::extendTimer() {
  const auto now = platform::Clock::now();
  const auto wait = platform::seconds(commandTimeout_ + kWaitingMarginSeconds);
  armTimer(std::max(platform::Duration::zero(), std::min(wait, commandDeadline_ - now)));
}

void vcom::cancelTimer() {
  if (itTimer_) {
    itTimer_->invalidate();
    itTimer_.reset();
  }
}

void vcom::endCommand() {
  inFlight_ = false;
  cancelTimer();
}

void vcom::updateStatus1() {
  itTimer_.reset();
  // The timer of a command already ended (answered, abandoned by its caller) reports nothing:
  // its time-out would reach a caller that has its answer or gave up.
  if (!inFlight_) return;
  endCommand();
  auto& modes = parser_.modes();
  if (modes.ksnRequested) {
    modes.ksnRequested = false;
    LUMO_LOG(platform::LogLevel::Info, kVcomTag, "getksn error");
    calldelegateonError(-3, kCommandFailed);
  } else if (modes.communicationMode != 2) {
    if (eventListener_) eventListener_->dataArrive(nullptr, -3);
  } else if (eventListener_) {
    eventListener_->onTimeout();
  }
}

int vcom::Request_GetKsn() {
  parser_.modes().ksnRequested = true;
  retKsnLen_ = 0;
  return playCmd(requests_.Request_GetKsn());
}

int vcom::Request_GetExtKsn() {
  return playCmd(OvrinRequests::Request_GetExtKsn());
}

int vcom::Request_GetCardNo(int timeout) {
  return playCmd(OvrinRequests::Request_GetCardNo(timeout));
}

int vcom::Request_Exit() {
  return playCmd(OvrinRequests::Request_Exit());
}

int vcom::startDetector(int ctrlMode, const Bytes& random, const Bytes& data, int time) {
  return send(requests_.startDetector(ctrlMode, random, data, time));
}

int vcom::Request_ExtCtrlConOper(int mode, int PINKeyIndex, int DESKeyInex, int MACKeyIndex, int CtrlMode,
                                 const Bytes& ParameterRandom, const Bytes& cash, const Bytes& appendData,
                                 int time) {
  return send(requests_.Request_ExtCtrlConOper(mode, PINKeyIndex, DESKeyInex, MACKeyIndex, CtrlMode,
                                               ParameterRandom, cash, appendData, time));
}

int vcom::f2f_getksn() {
  return playCmd(OvrinRequests::f2f_getksn());
}
int vcom::Request_GetRandom(int count) {
  return playCmd(OvrinRequests::Request_GetRandom(count));
}
int vcom::Request_VT() {
  return playCmd(OvrinRequests::Request_VT());
}
int vcom::Request_ReNewVT(const Bytes& vendor, const Bytes& terid) {
  return send(requests_.Request_ReNewVT(vendor, terid));
}
int vcom::Request_ReNewKey(int mode, const Bytes& pinKey, const Bytes& macKey, const Bytes& desKey) {
  return send(requests_.Request_ReNewKey(mode, pinKey, macKey, desKey));
}
int vcom::Request_BatLevel() {
  return playCmd(OvrinRequests::Request_BatLevel());
}
int vcom::Request_ReTrans() {
  return playCmd(OvrinRequests::Request_ReTrans());
}
int vcom::Request_PrtState() {
  return playCmd(OvrinRequests::Request_PrtState());
}
int vcom::cashboxControl(int arg) {
  return playCmd(OvrinRequests::cashboxControl(arg));
}
int vcom::Request_GetTrackPlaintext(int timeout) {
  return playCmd(OvrinRequests::Request_GetTrackPlaintext(timeout));
}
int vcom::Request_GetDes(int mode, int keyIndex, const Bytes& random, int time) {
  return send(requests_.Request_GetDes(mode, keyIndex, random, time));
}
int vcom::Request_GetPin(int mode, int keyIndex, const Bytes& cash, const Bytes& random, const Bytes& panData,
                         int time) {
  return send(requests_.Request_GetPin(mode, keyIndex, cash, random, panData, time));
}
int vcom::Request_GetMac(int mode, int keyIndex, const Bytes& random, const Bytes& data) {
  return send(requests_.Request_GetMac(mode, keyIndex, random, data));
}
int vcom::Request_CheckMac(int mode, int keyIndex, const Bytes& random, const Bytes& data) {
  return send(requests_.Request_CheckMac(mode, keyIndex, random, data));
}
int vcom::Request_CheckMac2(int mode, int keyIndex, const Bytes& random, const Bytes& data,
                            const Bytes& mac) {
  return send(requests_.Request_CheckMac2(mode, keyIndex, random, data, mac));
}
int vcom::Request_CheckMacEx(int mode, int keyIndex, const Bytes& random, const Bytes& data,
                             const Bytes& mac) {
  return send(requests_.Request_CheckMacEx(mode, keyIndex, random, data, mac));
}
int vcom::Get_Userinput(int mode, int timeout, int min, int max, int keyindex, const Bytes& random,
                        const Bytes& title) {
  return send(requests_.Get_Userinput(mode, timeout, min, max, keyindex, random, title));
}
int vcom::Request_ConOper(int mode, const Bytes& ParameterRandom, const Bytes& cash, const Bytes& appendData,
                          int time) {
  return send(requests_.Request_ConOper(mode, ParameterRandom, cash, appendData, time));
}
int vcom::Request_ExtConOper(int mode, const Bytes& ParameterRandom, const Bytes& cash,
                             const Bytes& appendData, int time) {
  return send(requests_.Request_ExtConOper(mode, ParameterRandom, cash, appendData, time));
}
int vcom::Request_DataEnc(int first, int TimeOut, int Mode, const Bytes& ParameterRandom, const Bytes& data) {
  return send(requests_.Request_DataEnc(first, TimeOut, Mode, ParameterRandom, data));
}
int vcom::Request_PrtData(int package, int totalPackage, int count, const Bytes& data) {
  return send(requests_.Request_PrtData(package, totalPackage, count, data));
}
int vcom::display(const std::string& utf8Text, int timer) {
  return send(requests_.display(utf8Text, timer));
}
int vcom::f2f_getMiWenCiKa(int ctrlMode, int tiemout, const Bytes& rand, const Bytes& fjData) {
  return send(requests_.f2f_getMiWenCiKa(ctrlMode, tiemout, rand, fjData));
}
int vcom::Request_ThroughOrders(int first, int OrdersIndex, const Bytes& OrdersData, int TimeOut) {
  return send(requests_.Request_ThroughOrders(first, OrdersIndex, OrdersData, TimeOut));
}
int vcom::getTerminalType() {
  return playCmd(OvrinRequests::getTerminalType());
}
int vcom::UpdateTerminalParameters(int first, int pageNum, const Bytes& page, int time) {
  return send(requests_.UpdateTerminalParameters(first, pageNum, page, time));
}
int vcom::secondIssuance(const std::array<uint8_t, 2>& head, const Bytes& data, int time) {
  return send(requests_.secondIssuance(head, data, time));
}
int vcom::stat_ZedAverir(int mode, int PINKeyIndex, int DESKeyInex, int MACKeyIndex,
                         const std::array<uint8_t, 4>& CtrlMode, const Bytes& ParameterRandom,
                         const Bytes& cash, const Bytes& appendData, int time, const Transactioninfo& info) {
  return send(requests_.stat_ZedAverir(mode, PINKeyIndex, DESKeyInex, MACKeyIndex, CtrlMode, ParameterRandom,
                                       cash, appendData, time, info));
}

void vcom::setVloumn(int percent) {
  // The platform's system music player has no volume setter: the application's player moves the
  // same output volume.
  platform::AudioSession::shared().setApplicationMusicPlayerVolume(static_cast<float>(percent) / 100.0f);
}

int vcom::getVloumn() {
  // Rounded, not cut: a volume set to 57 % reads back 57, not 56.
  return static_cast<int>(
      std::lround(platform::AudioSession::shared().applicationMusicPlayerVolume() * 100.0f));
}

void vcom::playVocBuf(const int16_t* samples, size_t count) {
  mbuf_.assign(samples, samples + count);
  play(mbuf_);
}

std::string vcom::GetKsnRetData() const {
  return BinToHex(retdata_.data(), 0, std::min(retKsnLen_, retdata_.size()));
}

const Bytes& vcom::SetNullToRetData() {
  std::fill(retdata_.begin(),
            retdata_.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(25, retdata_.size())), 0);
  return retdata_;
}

int vcom::rmPrint2(const std::vector<std::string>& lines, int copies) {
  std::string first;
  switch (requests_.rmPrint2(lines, copies, first)) {
    case PrintResult::Started:
      return playCmd(first) == 0 ? 0 : -1;
    case PrintResult::TooLong:
      if (eventListener_) eventListener_->dataArrive(nullptr, -4);
      return -1;
    case PrintResult::Refused:
      return -1;
  }
  return -1;
}

void vcom::receiveBlock(const std::vector<int16_t>& samples) {
  auto feed = [&](auto&& input, size_t maxBlock, auto&& afterBlock) {
    for (size_t at = 0; at < samples.size(); at += maxBlock) {
      const size_t n = std::min(maxBlock, samples.size() - at);
      if (input(&samples[at], n) == 1) afterBlock();
    }
  };
  if (ovrin_f2f4k_) {
    auto input = [&](const int16_t* s, size_t n) { return decoder4k_->ovrin_4k_inputsample(s, n); };
    feed(input, Ovrin4kDecoder::kMaxBlock, [&] {
      decoder4k_->ovrin_4k_getsamples();
      // Every queued entry is taken, not one per block: behind an invalid entry or a second frame
      // the bounded queue would fill and drop replies.
      for (int r; (r = decoder4k_->ovrin_4k_GetFskData()) != -1;)
        if (r == 2) handleFrame(decoder4k_->ovrin_4k_f2f_res());
    });
  } else if (recorder_.recvMode == 0) {
    auto input = [&](const int16_t* s, size_t n) { return f2fDecoder_->inputsample(s, n); };
    feed(input, F2fDecoder::kMaxBlock, [&] {
      if (f2fDecoder_->getsamples() == F2fDecoder::kValid) handleFrame(f2fDecoder_->f2f_res());
    });
  } else {
    auto input = [&](const int16_t* s, size_t n) { return fskDecoder_->inputsample(s, n); };
    feed(input, fskdecode::kMaxBlock, [&] {
      if (fskDecoder_->getsamples() == fskdecode::kReady) handleFrame(fskDecoder_->GetFskData());
    });
  }
}

void vcom::handleFrame(const std::vector<uint8_t>& frame) {
  // Frames carry card data and keys: their length and command code only.
  LUMO_LOG(platform::LogLevel::Info, kVcomTag, "recv f2f len={} command {}", frame.size(),
           commandText(frame));
  retdata_ = frame;
  if (!inFlight_) {
    // A reply after its command ended (timed out or answered) would give the caller a second answer.
    LUMO_LOG(platform::LogLevel::Info, kVcomTag, "reply with no command waiting: dropped");
    return;
  }
  // Cancelled before any report, not after it: a command the listener sends in answer arms its
  // own timer, which a cancel after the report would take away (that command then never ended).
  cancelTimer();
  ParsedReply record;
  // A frame too short to hold a STATUS byte goes to the parser, which refuses it (never read past its end).
  if (!ovrin_f2f4k_ && recorder_.recvMode == 0 && frame.size() > 6) {
    if (frame[6] == 0x0A) {
      endCommand();
      record.status = 10;  // every other field stays zero, the command code too
      if (eventListener_) eventListener_->dataArrive(&record, 0);
      return;
    }
    if (frame[6] == 0x01) {
      endCommand();
      if (eventListener_) eventListener_->onTimeout();
      return;
    }
  }
  sentDuringParse_ = false;
  const int result = parser_.ParseResult(frame.data(), frame.size(), record);
  if (sentDuringParse_) {
    // A print package went out in answer: the job goes on, under that package's timer.
    sentDuringParse_ = false;
    return;
  }
  // Every path maps every result, the FSK path too: a failure left unreported after the reply
  // timer was cancelled would hold the caller's read for ever.
  mapResult(result, frame, record);
}

// Every receive path (4 kHz, 1000 bit/s and FSK) reports the parser's failures alike: a failure
// left unreported after the reply timer was cancelled would hold the caller's read for ever.
void vcom::mapResult(int result, const std::vector<uint8_t>& frame, const ParsedReply& record) {
  auto* l = eventListener_;
  switch (result) {
    case kWaitingForCard:
      // The reply timer was cancelled with the frame: a fresh one ends the read should the reader go silent.
      if (isBusy()) extendTimer();
      if (l) {
        // The 4 kHz path always says swipe; the 1000 bit/s path by the SUB byte (9x: swipe).
        if (ovrin_f2f4k_ || (frame.size() > 5 && (frame[5] >> 4) == 9))
          l->onWaitingForCardSwipe();
        else
          l->onWaitingForCardSwipeForZiVira();
      }
      return;
    case kWaitingForUser:
      // The reply timer was cancelled with the frame: without a fresh one a reader that goes
      // silent now would hold the read for ever.
      if (isBusy()) extendTimer();
      if (l) l->EmvOperationWaitiing();
      return;
    case kReported:
      // The reader works on the card (02 A0, 0x84): the parser told the listener; the command
      // goes on under a fresh timer.
      if (record.codeText() == "02A0" && record.status == 0x84) {
        extendTimer();
        return;
      }
      break;
    case kStored:
      // A card-number read's "waiting for a card" (03 00, 0x80) is not its reply: ended here, the
      // card number the reader sends once the card is swiped was dropped and the read never ended.
      // The listener hears it (it prompts for the card) and the read goes on under a fresh timer.
      if (isBusy() && record.codeText() == "0300" && record.status == 0x80) {
        extendTimer();
        if (l) l->dataArrive(&record, 0);
        return;
      }
      break;
    default:
      break;
  }
  endCommand();
  if (!l) return;
  switch (result) {
    case kStored:
      l->dataArrive(&record, 0);
      break;
    case kMalformed:
      l->dataArrive(nullptr, -1);
      break;
    case kReaderTimeout:
      // 02 93 answers 0x81 when the card could not be read: a failed read, not a time-out.
      if (record.status == 0x81)
        l->dataArrive(&record, 0);
      else
        l->onTimeout();
      break;
    case kBlockReported:
      l->secondReturnDataFromZiVira();
      break;
    case kChipFailed:
      l->onError(134, "ic卡操作失败，请重新插卡");
      break;
    case kReadFailed:
      l->onError(129, "磁道数据解析失败，请重新刷卡");
      break;
    case kUnknownSub:
      l->onError(242, "不识别的子命令");
      break;
    case kOtherFailure:
      l->onError(252, "命令失败");
      break;
    case kPrintPackageMissing:
      // The print job failed: told as a job refused is, so the caller ends it.
      l->dataArrive(nullptr, -4);
      break;
    default:
      // Reported by the parser itself; the reply timer is gone all the same.
      LUMO_LOG(platform::LogLevel::Info, kVcomTag, "SDK Timer Cancelded");
      break;
  }
}

void vcom::ksnReported(const std::string& ksnHex, const std::string& version) {
  retKsnLen_ = retdata_.size();
  // Posted, not called: the listener hears the serial once this reply is handled (recording
  // stopped, the command ended), so a command it sends in answer is not ended with it.
  platform::RunLoop::main().postDelayed(
      platform::Duration::zero(),
      [this, ksnHex, version] {
        calldelegateksn(ksnHex);
        calldelegateksnAndVersion({ksnHex, version});
      },
      this, kPostedReportKey);
}

void vcom::calldelegateksn(const std::string& ksnHex) {
  if (eventListener_) eventListener_->onGetKsnCompleted(ksnHex);
}

void vcom::calldelegateksnAndVersion(const std::vector<std::string>& ksnAndVersion) {
  if (eventListener_) eventListener_->onGetKsnAndVersionCompleted(ksnAndVersion);
}

void vcom::calldelegateKind(const std::string& kindText) {
  deviceKind(std::atoi(kindText.c_str()));
}

void vcom::calldelegateParam(const std::string& text) {
  if (parser_.modes().repairRunning)
    finishICUpdate();
  else
    loadParam(text);
}

void vcom::calldelegateIcReturnData(const std::vector<std::string>& items) {
  // A list short of three elements is dropped: reading the missing ones would crash.
  if (items.size() >= 3) icResponse(std::atoi(items[0].c_str()), items[1], items[2]);
}

void vcom::calldelegateUser() {
  emvWaiting();
}

void vcom::calldelegateICCompleted(const CardReadResult& result) {
  cardRead(result);
}

void vcom::calldelegateonError(int code, const std::string& message) {
  if (eventListener_) eventListener_->onError(code, message);
}

void vcom::cardRead(const CardReadResult& result) {
  if (eventListener_) eventListener_->onDecodeCompleted(result);
}

void vcom::sendPacket(const std::string& packetHex) {
  sentDuringParse_ = playCmd(packetHex) == 0;
}

int vcom::publickeyRepair() {
  auto& m = parser_.modes();
  return caKeys_.step(m.repairRunning, m.repairPage, [this](int page, const Bytes& data) {
    return send(requests_.UpdateTerminalParameters(0, page, data, CaKeyRepair::kPageTimeout));
  });
}

void vcom::nextRepairPage() {
  // The next page goes out in answer to the reader's reply, under its own timer.
  sentDuringParse_ = publickeyRepair() == 0;
}

void vcom::deviceKind(int kind) {
  if (eventListener_) eventListener_->onDeviceKind(kind);
}

void vcom::loadParam(const std::string& text) {
  if (eventListener_) eventListener_->onLoadParam(text);
}

void vcom::icResponse(int result, const std::string& script, const std::string& data) {
  if (eventListener_) eventListener_->onICResponse(result, script, data);
}

void vcom::icResponseLater(int result, const std::string& script, const std::string& data) {
  // Posted like the serial report: a command the listener sends in answer is not ended with this reply.
  platform::RunLoop::main().postDelayed(
      platform::Duration::zero(), [this, result, script, data] { icResponse(result, script, data); }, this,
      kPostedReportKey);
}

void vcom::finishICUpdate() {
  if (eventListener_) eventListener_->didfinishICUpdate();
}

void vcom::emvWaiting() {
  if (eventListener_) eventListener_->EmvOperationWaitiing();
}

void vcom::macReceived(const std::string& macHex) {
  // A diagnostic of the debug switch only: the reader's last MAC beside the bundled "mac" list.
  if (!ovrinLog_) return;
  platform::Value list = platform::Bundle::plist("mac").value_or(platform::Value());
  if (!list.isDict()) list = platform::Value();
  list["mac_Value"] = macHex;
  const std::string dir = platform::Paths::documents();
  if (!platform::Paths::ensureDir(dir) ||
      !platform::writeFileAtomically(platform::Paths::join(dir, kMacFile), list.toXmlPlist()))
    LUMO_LOG(platform::LogLevel::Warn, kVcomTag, "cannot write {}", kMacFile);
}

}  // namespace lumo::ovrin
