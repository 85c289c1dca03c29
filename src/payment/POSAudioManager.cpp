#include "payment/POSAudioManager.h"

#include <mutex>

#include "foundation/services/HeadsetListener.h"
#include "payment/PaymentTexts.h"
#include "platform/core/Log.h"
#include "platform/core/RunLoop.h"
#include "platform/core/Singletons.h"
#include "readers/adapter/ReaderAdapters.h"

namespace lumo {

namespace {
struct Shared {
  std::mutex mutex;
  std::shared_ptr<POSAudioManager> instance;
};
Shared& shared() {
  static Shared* s = [] {
    auto* p = new Shared;
    platform::Singletons::registerReset("POSAudioManager", [p] {
      std::lock_guard lock(p->mutex);
      p->instance.reset();
    });
    return p;
  }();
  return *s;
}

bool isAudioAdapterCode(int code) {
  return code >= 1 && code <= kDefaultAudioPOSType;
}

constexpr const char* kLogTag = "POSAudioManager";
constexpr const char* kBoundKey = "detectionBound";

const char* endText(POSAudioManager::DetectionEnd how) {
  switch (how) {
    case POSAudioManager::DetectionEnd::Detected:
      return "detected";
    case POSAudioManager::DetectionEnd::NoAnswer:
      return "no answer";
    case POSAudioManager::DetectionEnd::Unplugged:
      return "the reader was pulled out";
    case POSAudioManager::DetectionEnd::OutOfTime:
      return "still under way at its bound";
    case POSAudioManager::DetectionEnd::Withdrawn:
      return "withdrawn for a new detection";
  }
  return "";
}
}  // namespace

std::shared_ptr<POSAudioManager> POSAudioManager::sharedPOSAudioManager() {
  auto& s = shared();
  std::lock_guard lock(s.mutex);
  if (!s.instance) s.instance = std::make_shared<POSAudioManager>();
  return s.instance;
}

double POSAudioManager::detectionBoundSeconds(int posType) {
  // Each bound lies past the family's own end of a silent reader's detection (the swipe reader's
  // serial time-out, RuiYu's calibration and boot exchange with its resends, the Ovrin readers'
  // resends, the IC reader's start-up and its hand-off to an old-firmware controller), and within
  // the 15 s the terminal holds a prompt for.
  switch (posType) {
    case 5:
      return 14;
    default:
      return 12;
  }
}

POSReaderManager::DetectCallback POSAudioManager::owned(uint64_t id, DetectCallback complete) {
  std::weak_ptr<POSReaderManager> weak = weak_from_this();
  return [weak, id, complete = std::move(complete)](int detected) {
    if (auto self = std::static_pointer_cast<POSAudioManager>(weak.lock());
        self && self->detectionId_ == id) {
      platform::RunLoop::main().cancel(self.get(), kBoundKey);
      self->lastEnd_ = detected != 0 ? DetectionEnd::Detected : DetectionEnd::NoAnswer;
    }
    if (complete) complete(detected);
  };
}

void POSAudioManager::startDetect(int posType, DetectCallback complete) {
  if (detectionRunning()) {
    // The same reader type asked again (its row picked while the jack detects it, or twice): the
    // new detection joins the one under way, whose serial request is on the line; asked again,
    // the reader would hear a second request in the middle of the first.
    if (posType == currentPOSType_ && linkIsUp()) {
      LOG_INFO(kLogTag, "detection of reader type {} joins the one under way", posType);
      posDetectComplete_ = owned(detectionId_, std::move(complete));
      return;
    }
    // Another reader type: the detection under way is withdrawn first, so that its serial request
    // is off the line when the next one goes out.
    endDetection(detectionId_, DetectionEnd::Withdrawn);
  }
  const uint64_t id = ++detectionId_;
  POSReaderManager::startDetect(posType, owned(id, std::move(complete)));
  if (!detectionRunning() || detectionId_ != id) return;
  std::weak_ptr<POSReaderManager> weak = weak_from_this();
  platform::RunLoop::main().postDelayed(
      platform::seconds(detectionBoundSeconds(posType)),
      [weak, id] {
        if (auto self = std::static_pointer_cast<POSAudioManager>(weak.lock()))
          self->endDetection(id, DetectionEnd::OutOfTime);
      },
      this, kBoundKey);
}

bool POSAudioManager::jackUnplugged() {
  if (!detectionRunning()) return false;
  endDetection(detectionId_, DetectionEnd::Unplugged);
  return true;
}

void POSAudioManager::endDetection(uint64_t id, DetectionEnd how) {
  if (id != detectionId_ || !detectionRunning()) return;
  platform::RunLoop::main().cancel(this, kBoundKey);
  const int posType = currentPOSType_;
  LOG_INFO(kLogTag, "the detection of reader type {} ends: {}", posType, endText(how));
  auto complete = std::move(posDetectComplete_);
  posDetectComplete_ = nullptr;
  if (step_ != kStepDetecting) {
    // Another request runs now (a reset or a read moved the step on): it keeps the reader, and
    // the detection ends as that reader stands.
    const int found = detected_ && how != DetectionEnd::Unplugged ? currentPOSType_ : 0;
    ++detectionId_;
    lastEnd_ = found != 0 ? DetectionEnd::Detected : how;
    if (how != DetectionEnd::Withdrawn && complete) complete(found);
    return;
  }
  // The family hands the line over quiet (its serial request ends, its audio stops), and what it
  // had already reported of this detection is not taken (a late serial would mark a reader that
  // is gone, or was never answered for, as detected).
  if (auto adapter = adapterFor(AdapterOp::Serial, posType)) adapter->setListener(nullptr);
  dropLateSerialReports();
  oldPOSType_ = 0;
  detected_ = false;
  step_ = kStepIdle;
  ++detectionId_;  // the callback's own bookkeeping is done here
  lastEnd_ = how;
  if (how != DetectionEnd::Withdrawn && complete) complete(0);
}

bool POSAudioManager::linkIsUp() const {
  return HeadsetListener::hasHeadphone();
}

const char* POSAudioManager::linkDownText() const {
  return kInsertReaderText;
}

std::shared_ptr<AudioBaseManager> POSAudioManager::adapterFor(AdapterOp op, int code) const {
  switch (op) {
    case AdapterOp::Serial:
      // Codes without an adapter of their own are asked as the default IC-card reader.
      return ReaderAdapters::adapterFor(isAudioAdapterCode(code) ? code : kDefaultAudioPOSType);
    case AdapterOp::Detach:
    case AdapterOp::CardNumber:
    case AdapterOp::CardData:
    case AdapterOp::Stop:
      // A stop also reaches the Ovrin readers of codes 2 and 3: otherwise their adapter keeps
      // listening after the caller was told the read ended.
      return isAudioAdapterCode(code) ? ReaderAdapters::adapterFor(code) : nullptr;
    case AdapterOp::HostResult:
      return code == kDefaultAudioPOSType ? ReaderAdapters::adapterFor(code) : nullptr;
  }
  return nullptr;
}

void POSAudioManager::requestSerial(AudioBaseManager& adapter, int code) {
  if (code == 2 || code == 3)
    adapter.getExtKsn();
  else
    adapter.getKsn();
}

void POSAudioManager::posPrint(const std::string& text) {
  if (currentPOSType_ != kPrinterPOSType || text.empty()) return;
  auto adapter = ReaderAdapters::adapterFor(kPrinterPOSType);
  if (!adapter) return;
  std::vector<std::string> lines;
  size_t start = 0;
  while (true) {
    size_t comma = text.find(',', start);
    lines.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  adapter->print(lines, 2);
}

}  // namespace lumo
