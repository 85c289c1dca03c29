/*
 * The classic-radio link to a reader runs here, from polling for accessories to framed bytes in
 * both directions. A scan stores its targets and posts two keyed tasks on the main loop, one that
 * polls and one that ends the scan. Connecting picks a protocol and asks the platform for a
 * session, and the listener installed by the constructor carries the outcome back. Outgoing data
 * is framed and written to the open session, or left in the session controller's buffer when that
 * cannot be done. mutex_ guards the targets and session names and is released before the delegate
 * is called, because a delegate may call straight back in.
 */
#include "readers/rivar/link/GA_GenericBTv2Controller.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>

#include "platform/ble/AccessoryManager.h"
#include "platform/core/Log.h"
#include "platform/core/RunLoop.h"
#include "platform/core/Singletons.h"
#include "readers/rivar/link/GA_DataUtility.h"
#include "readers/rivar/link/GA_EADSessionController.h"

namespace lumo::rivar {

namespace {

// Allocated once and not deleted, so the mutex still exists if static destructors elsewhere reach
// the shared controller at exit. The holder below and the session pair follow the same pattern.
std::mutex& bt2Mutex() {
  static auto* m = new std::mutex();
  return *m;
}

std::unique_ptr<GA_GenericBTv2Controller>& bt2Holder() {
  static auto* c = new std::unique_ptr<GA_GenericBTv2Controller>();
  return *c;
}

std::mutex& sessionMutex() {
  static auto* m = new std::mutex();
  return *m;
}

std::unique_ptr<GA_EADSessionController>& sessionHolder() {
  static auto* s = new std::unique_ptr<GA_EADSessionController>();
  return *s;
}

}  // namespace

// ---- GA_GenericBTv2Controller ----

GA_GenericBTv2Controller& GA_GenericBTv2Controller::sharedInstance() {
  // The constructor runs with this non-recursive mutex held, so nothing it calls may ask for
  // sharedInstance() again on the same thread.
  std::lock_guard g(bt2Mutex());
  auto& c = bt2Holder();
  if (!c) {
    c.reset(new GA_GenericBTv2Controller());
    platform::Singletons::registerReset("rivar.GA_GenericBTv2Controller", [] { releaseSharedController(); });
  }
  return *c;
}

void GA_GenericBTv2Controller::releaseSharedController() {
  // Declared before the guard so that it is destroyed after it: the controller's destructor, which
  // closes the session, then runs with the mutex already released.
  std::unique_ptr<GA_GenericBTv2Controller> old;
  std::lock_guard g(bt2Mutex());
  old.swap(bt2Holder());
}

namespace {
constexpr const char* kPollKey = "pollingScan_BTv2";
constexpr const char* kPollTimeoutKey = "handlePollingScanTimeout_BTv2";
}  // namespace

// Listens to the platform's accessories: the old-firmware keypad reader is reached only over the
// classic radio, so sessions, drops and received frames are real here.
GA_GenericBTv2Controller::GA_GenericBTv2Controller() {
  using platform::ble::AccessoryManager;
  auto listener = std::make_shared<AccessoryManager::Listener>();
  // The callbacks hold a weak reference to alive_, so a report that arrives after the controller
  // has gone finds it expired and returns before touching a member.
  std::weak_ptr<int> alive = alive_;
  listener->sessionOpened = [this, alive](const std::string& name) {
    if (!alive.lock()) return;
    {
      std::lock_guard g(mutex_);
      // An error reported while the session was opening cancelled this report.
      if (name != sessionAccessory_ || !connectReportPending_) return;
      // Cleared under the lock, so one connect gives at most one connected report even if the
      // opening is reported twice.
      connectReportPending_ = false;
    }
    performSelector_onBTv2DeviceConnectedAndOpenedSession();
  };
  listener->sessionFailed = [this, alive](const std::string& name) {
    if (!alive.lock()) return;
    {
      // The scope must end before onBTv2Error, which takes the same non-recursive mutex.
      std::lock_guard g(mutex_);
      if (name != sessionAccessory_) return;
      sessionAccessory_.clear();
    }
    onBTv2Error(0);
  };
  listener->disconnected = [this, alive](const std::string& name) {
    if (alive.lock()) accessoryDidDisconnect(name);
  };
  listener->received = [this, alive](const std::string& name, const Bytes& data) {
    if (!alive.lock()) return;
    {
      // Frames from an accessory other than the one in session are dropped here, before the
      // delegate sees even the raw bytes.
      std::lock_guard g(mutex_);
      if (name != sessionAccessory_) return;
    }
    // The delegate gets the whole frame first and the unwrapped payload second, through the call
    // below.
    if (auto* d = delegate_.load()) d->onBTv2RawDataReceived(data);
    onBTv2RawDataReceived(data);
  };
  AccessoryManager::shared()->setListener(listener);
  listener_ = listener;
}

GA_GenericBTv2Controller::~GA_GenericBTv2Controller() {
  // Cancels the tasks posted for this object and closes its session while the members they use
  // still exist.
  closeBTv2SessionAndReset();
}

// Polls for real where the reader library's scan did nothing: the old-firmware keypad reader is
// reached only over the classic radio, through the platform's accessories.
void GA_GenericBTv2Controller::scanBTv2Device(
    const std::vector<std::string>& names, const std::vector<std::string>& protocols, int timeout) {
  // Drops the poll and time-out tasks of an earlier scan; otherwise its old time-out could end the
  // new scan early.
  stopPollingScan_BTv2();
  {
    std::lock_guard g(mutex_);
    targetDeviceNameArray_ = names;
    targetProtocolStringArray_ = protocols;
    pollingScanTimeout_ = timeout;
  }
  startpollingScan_BTv2();
}

void GA_GenericBTv2Controller::startpollingScan_BTv2() {
  auto& loop = platform::RunLoop::main();
  std::weak_ptr<int> alive = alive_;
  // Both tasks are posted under this object and a key, which is how stopPollingScan_BTv2 finds
  // them. With a time-out of 5, polls run at about 1, 2, 3 and 4 seconds, then the time-out
  // cancels the poll still waiting.
  loop.postDelayed(
      platform::seconds(pollingScanTimeout_),
      [this, alive] {
        if (alive.lock()) handlePollingScanTimeout_BTv2();
      },
      this, kPollTimeoutKey);
  loop.postDelayed(
      platform::seconds(1.0),
      [this, alive] {
        if (alive.lock()) pollingScan_BTv2();
      },
      this, kPollKey);
}

// Lists the matching accessories where the reader library's poll did nothing (same reason as the scan).
void GA_GenericBTv2Controller::pollingScan_BTv2() {
  std::vector<std::string> names, protocols;
  {
    // Works on copies, so the lock is not held while the platform is asked or the delegate is
    // called.
    std::lock_guard g(mutex_);
    names = targetDeviceNameArray_;
    protocols = targetProtocolStringArray_;
  }
  std::vector<std::string> found;
  for (const auto& a : platform::ble::AccessoryManager::shared()->connectedAccessories()) {
    if (!isAccessoryNameValid(a.name, names)) continue;
    // No protocols asked for means that a matching name is enough; otherwise one shared protocol
    // string suffices.
    bool speaks = protocols.empty();
    for (const auto& p : protocols)
      speaks = speaks ||
               std::find(a.protocolStrings.begin(), a.protocolStrings.end(), p) != a.protocolStrings.end();
    if (speaks) found.push_back(a.name);
  }
  // An empty poll is not reported. getConnectedEAAccessory takes mutex_ itself, so the lock above
  // must be released by now.
  if (!found.empty())
    if (auto* d = delegate_.load()) d->onBTv2DeviceListRefresh_foundDevices(getConnectedEAAccessory(), found);
  std::weak_ptr<int> alive = alive_;
  // The poll repeats by posting itself again, one second after this round's work has ended, so two
  // rounds do not overlap.
  platform::RunLoop::main().postDelayed(
      platform::seconds(1.0),
      [this, alive] {
        if (alive.lock()) pollingScan_BTv2();
      },
      this, kPollKey);
}

// Ends the scan with its report, where the reader library's did nothing (same reason as the poll).
void GA_GenericBTv2Controller::handlePollingScanTimeout_BTv2() {
  // Cancels before reporting, so a delegate that starts a new scan from onBTv2ScanTimeout does not
  // have its fresh tasks cancelled.
  stopPollingScan_BTv2();
  if (auto* d = delegate_.load()) d->onBTv2ScanTimeout();
}

void GA_GenericBTv2Controller::stopPollingScan_BTv2() {
  auto& loop = platform::RunLoop::main();
  // Silent: a scan stopped this way gives no time-out report.
  loop.cancel(this, kPollKey);
  loop.cancel(this, kPollTimeoutKey);
}

void GA_GenericBTv2Controller::stopScanBTv2() {
  stopPollingScan_BTv2();
}

// Opens a session where the reader library's connect did nothing: the old-firmware keypad reader
// is reached only over the classic radio, through the platform's accessories.
void GA_GenericBTv2Controller::connectBTv2Device(const std::string& accessory) {
  auto manager = platform::ble::AccessoryManager::shared();
  std::string protocol;
  {
    std::lock_guard g(mutex_);
    // The order of the scan's targets decides, not the accessory's. With targets A, B and an
    // accessory speaking C, B, A, the session uses A; with target X alone it falls back to C. An
    // unknown accessory, or one with no protocols, leaves the string empty and ends in error 0
    // below.
    if (auto a = manager->accessory(accessory)) {
      const auto spoken = a->protocolStrings();
      for (const auto& p : targetProtocolStringArray_)
        if (std::find(spoken.begin(), spoken.end(), p) != spoken.end()) {
          protocol = p;
          break;
        }
      if (protocol.empty() && !spoken.empty()) protocol = spoken.front();
    }
  }
  if (protocol.empty() || !manager->openSession(accessory, protocol)) {
    onBTv2Error(0);
    return;
  }
  // connected_ is not set here: the session has only been asked for, and the sessionOpened
  // callback completes the connection.
  std::lock_guard g(mutex_);
  sessionAccessory_ = accessory;
  sessionProtocol_ = protocol;
  connectReportPending_ = true;
  // Reaches the session controller's locks while mutex_ is held, so code running under those locks
  // must not wait for mutex_.
  GA_EADSessionController::sharedController().setProtocolString(protocol);
}

// Ends the session of a lost accessory where the reader library did nothing (as for connecting).
void GA_GenericBTv2Controller::accessoryDidDisconnect(const std::string& name) {
  {
    // A loss reported for another accessory must not end the current session.
    std::lock_guard g(mutex_);
    if (name != sessionAccessory_) return;
    sessionAccessory_.clear();
    sessionProtocol_.clear();
  }
  // The exchange yields true once per connection, so a second loss report stays silent, as does
  // the loss of a session that had not yet been reported open.
  const bool was = connected_.exchange(false);
  // Empties both buffers, so bytes left from the lost link are not mixed with those of the next
  // one.
  GA_EADSessionController::sharedController().closeSession();
  if (was)
    if (auto* d = delegate_.load()) d->onBTv2DeviceDisconnected();
}

// Answers from the open session rather than always NO (same reason as connecting).
bool GA_GenericBTv2Controller::isConnectedBTv2DeviceWithProtocolOfRIVAR() const {
  std::lock_guard g(mutex_);
  return connected_.load() && sessionProtocol_ == kProtocolOfRIVAR;
}

// The open session's accessory rather than always none (same reason as the protocol check).
std::string GA_GenericBTv2Controller::getConnectedEAAccessory() const {
  std::lock_guard g(mutex_);
  return connected_.load() ? sessionAccessory_ : std::string();
}

void GA_GenericBTv2Controller::closeBTv2SessionAndReset() {
  stopPollingScan_BTv2();
  std::string accessory;
  {
    std::lock_guard g(mutex_);
    targetDeviceNameArray_.clear();
    targetProtocolStringArray_.clear();
    pollingScanTimeout_ = 1;
    // Taking the name out first means that a disconnect report caused by the close below no longer
    // matches, so the delegate is not told of a disconnection it asked for. The close happens
    // outside the lock because the listener's callbacks take mutex_.
    accessory.swap(sessionAccessory_);
    sessionProtocol_.clear();
    connectReportPending_ = false;
  }
  connected_.store(false);
  // Closes the session connecting opened (connecting works on the platform's accessories, see there).
  if (!accessory.empty()) platform::ble::AccessoryManager::shared()->closeSession(accessory);
}

std::vector<std::string> GA_GenericBTv2Controller::targetDeviceNameArray() const {
  std::lock_guard g(mutex_);
  return targetDeviceNameArray_;
}

void GA_GenericBTv2Controller::setTargetDeviceNameArray(const std::vector<std::string>& names) {
  std::lock_guard g(mutex_);
  targetDeviceNameArray_ = names;
}

std::vector<std::string> GA_GenericBTv2Controller::targetProtocolStringArray() const {
  std::lock_guard g(mutex_);
  return targetProtocolStringArray_;
}

void GA_GenericBTv2Controller::setTargetProtocolStringArray(const std::vector<std::string>& protocols) {
  std::lock_guard g(mutex_);
  targetProtocolStringArray_ = protocols;
}

int GA_GenericBTv2Controller::pollingScanTimeout() const {
  std::lock_guard g(mutex_);
  return pollingScanTimeout_;
}

void GA_GenericBTv2Controller::setPollingScanTimeout(int seconds) {
  std::lock_guard g(mutex_);
  pollingScanTimeout_ = seconds;
}

void GA_GenericBTv2Controller::performSelector_onBTv2DeviceConnectedAndOpenedSession() {
  // Set before the delegate runs, so isConnectedBTv2Device already answers true inside its
  // callback.
  connected_.store(true);
  if (auto* d = delegate_.load()) d->onBTv2DeviceConnectedAndOpenedSession();
}

void GA_GenericBTv2Controller::onBTv2Error(int code) {
  {
    std::lock_guard g(mutex_);
    connectReportPending_ = false;  // a session still opening reports no connection after an error
  }
  // Other codes are passed on but leave the connection state alone.
  if (code == 0 || code == 1) connected_.store(false);
  if (auto* d = delegate_.load()) d->onBTv2Error(code);
}

bool GA_GenericBTv2Controller::isAccessoryNameValid(const std::string& name, const std::vector<std::string>& filters) {
  // Matching is a case-insensitive substring test: the filter "pad" accepts "KeyPad-01". An empty
  // list, or an empty string within the list, accepts every name.
  if (filters.empty()) return true;
  auto lower = [](std::string s) {
    // tolower is undefined for negative values, which a plain char can hold for non-ASCII bytes,
    // hence the cast to unsigned char.
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  for (const auto& f : filters)
    if (f.empty() || lower(name).find(lower(f)) != std::string::npos) return true;
  return false;
}

GA_GenericBTv2Controller::Bytes GA_GenericBTv2Controller::wrapFrame(const Bytes& data) {
  // Data 01 02 gives length 2 and sum 3, so the third byte is 0A and the check byte is 245 - 3 - 4
  // = 238, or EE: the frame is 95 19 0A 1B 12 82 02 01 02 EE. The check byte makes all bytes of a
  // frame add up to 5A modulo 256, whatever the data.
  const auto length = static_cast<uint8_t>(data.size() & 0xFF);
  unsigned sum = 0;
  for (uint8_t b : data) sum += b;
  // length + 8 kept to one byte: past FF its three hex digits would shift every byte after it.
  Bytes out{0x95, 0x19, static_cast<uint8_t>(length + 8), 0x1B, 0x12, 0x82, length};
  out.insert(out.end(), data.begin(), data.end());
  // The subtraction may go below zero; unsigned arithmetic wraps, and the mask still leaves the
  // right low byte.
  out.push_back(static_cast<uint8_t>((245u - sum - 2u * length) & 0xFF));
  return out;
}

std::optional<GA_GenericBTv2Controller::Bytes> GA_GenericBTv2Controller::unwrapFrame(const Bytes& frame) {
  // Ten bytes are eight of header, one of payload and the closing byte. This is not the inverse of
  // wrapFrame: data starts at index 7 in a sent frame and at index 8 in a received one.
  if (frame.size() < 10) return std::nullopt;
  return Bytes(frame.begin() + 8, frame.end() - 1);
}

void GA_GenericBTv2Controller::sendBTv2Data(const Bytes& data) {
  const Bytes frame = wrapFrame(data);
  std::string accessory;
  {
    std::lock_guard g(mutex_);
    accessory = sessionAccessory_;
  }
  // The write step goes through the open session (the old-firmware keypad reader is reached only
  // over the classic radio); without one the frame stays in the session controller's write buffer.
  auto manager = platform::ble::AccessoryManager::shared();
  // The sent report is given only after a write that succeeded; a refused write falls through to
  // the buffer and is not reported as sent.
  if (!accessory.empty() && manager->isSessionOpen(accessory) && manager->write(accessory, frame)) {
    if (auto* d = delegate_.load()) d->onBTv2RawDataSent(frame);
    return;
  }
  GA_EADSessionController::sharedController().writeData(frame);
}

void GA_GenericBTv2Controller::onBTv2RawDataReceived(const Bytes& frame) {
  const auto payload = unwrapFrame(frame);
  // A frame too short to unwrap is logged and dropped; the delegate gets no error for it, though
  // the listener has already shown it the raw bytes.
  if (!payload) {
    LOG_WARN(kGALogTag, "ERROR - BTv2 - Invalid command format (9519)");
    return;
  }
  const int code = clientCode_.load();
  // Client code 5 is the initial value, so payloads are relayed even if setObjClientCode is not
  // called.
  if (code != 5 && code != 7 && code != 13) {
    LOG_WARN(kGALogTag, "*** Not yet implemented ***");
    return;
  }
  if (auto* d = delegate_.load()) d->onBTv2DataReceived(*payload);
}

// ---- GA_EADSessionController ----

GA_EADSessionController& GA_EADSessionController::sharedController() {
  std::lock_guard g(sessionMutex());
  auto& s = sessionHolder();
  if (!s) {
    s.reset(new GA_EADSessionController());
    platform::Singletons::registerReset("rivar.GA_EADSessionController", [] {
      // Declared before the guard, so the old object is destroyed after the mutex is released.
      std::unique_ptr<GA_EADSessionController> old;
      std::lock_guard g2(sessionMutex());
      old.swap(sessionHolder());
    });
  }
  return *s;
}

void GA_EADSessionController::closeSession() {
  // The protocol string is kept; only pending bytes are discarded.
  std::lock_guard g(mutex_);
  writeData_.clear();
  readData_.clear();
}

void GA_EADSessionController::writeData(const Bytes& data) {
  {
    // The lock covers the append alone and is released before writeStep is called.
    std::lock_guard g(mutex_);
    writeData_.insert(writeData_.end(), data.begin(), data.end());
  }
  writeStep();
}

void GA_EADSessionController::stream_handleEvent(int event) {
  // Events other than these two are ignored.
  if (event == StreamEvent_HasSpaceAvailable)
    writeStep();
  else if (event == StreamEvent_HasBytesAvailable)
    readStep();
}

std::optional<GA_EADSessionController::Bytes> GA_EADSessionController::readData(size_t length) {
  std::lock_guard g(mutex_);
  // All or nothing: with 5 bytes buffered, a request for 8 returns nullopt and leaves the 5 in
  // place, while a request for 3 returns the oldest 3 and leaves 2. A request for 0 returns an
  // empty vector, not nullopt.
  if (readData_.size() < length) return std::nullopt;
  Bytes out(readData_.begin(), readData_.begin() + static_cast<std::ptrdiff_t>(length));
  readData_.erase(readData_.begin(), readData_.begin() + static_cast<std::ptrdiff_t>(length));
  return out;
}

size_t GA_EADSessionController::readBytesAvailable() const {
  std::lock_guard g(mutex_);
  return readData_.size();
}

GA_EADSessionController::Bytes GA_EADSessionController::writtenData() const {
  // Returns a copy and consumes nothing, so the same bytes show again on the next call.
  std::lock_guard g(mutex_);
  return writeData_;
}

void GA_EADSessionController::appendReadData(const Bytes& data) {
  // Appending at the end while readData takes from the front keeps the bytes in order of arrival.
  std::lock_guard g(mutex_);
  readData_.insert(readData_.end(), data.begin(), data.end());
}

std::string GA_EADSessionController::protocolString() const {
  std::lock_guard g(mutex_);
  return protocolString_;
}

void GA_EADSessionController::setProtocolString(std::string text) {
  std::lock_guard g(mutex_);
  protocolString_ = std::move(text);
}

}  // namespace lumo::rivar
