#include "sim/readers/SimAudioReader.h"

#include <algorithm>
#include <cmath>

namespace lumo::sim {

namespace {
constexpr size_t kWarmup = 1024;
constexpr size_t kMaxBurst = 44100 * 20;
// An envelope no line noise reaches: a signal.
constexpr double kLoud = 4000.0;
}  // namespace

SimAudioReader::SimAudioReader() : SimAudioReader(Config{}) {}

SimAudioReader::SimAudioReader(const Config& config) : config_(config) {
  burst_.reserve(44100 * 2);
  output_.reserve(44100);
}

void SimAudioReader::setConfig(const Config& config) {
  std::lock_guard lock(mutex_);
  config_ = config;
}

SimAudioReader::Config SimAudioReader::config() const {
  std::lock_guard lock(mutex_);
  return config_;
}

void SimAudioReader::setHandler(Handler handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

void SimAudioReader::sendReply(const std::vector<uint8_t>& bytes) {
  std::lock_guard lock(mutex_);
  queueReplyLocked(bytes, 0.0);
}

std::vector<std::vector<uint8_t>> SimAudioReader::receivedCommands() const {
  std::lock_guard lock(mutex_);
  return received_;
}

size_t SimAudioReader::receivedCount() const {
  std::lock_guard lock(mutex_);
  return received_.size();
}

void SimAudioReader::clearReceived() {
  std::lock_guard lock(mutex_);
  received_.clear();
}

bool SimAudioReader::isReplying() const {
  std::lock_guard lock(mutex_);
  return outputPos_ < output_.size();
}

void SimAudioReader::queueReplyLocked(const std::vector<uint8_t>& bytes, double delaySeconds) {
  ReplyLineOptions options = config_.reply;
  options.leadingSilence = static_cast<int>(delaySeconds * options.sampleRate);
  options.trailingSilence = 64;
  const std::vector<int16_t> wave = encodeReplyLine(bytes, options);
  // Drop what has been played, then append.
  output_.erase(output_.begin(), output_.begin() + static_cast<std::ptrdiff_t>(outputPos_));
  outputPos_ = 0;
  output_.insert(output_.end(), wave.begin(), wave.end());
}

void SimAudioReader::finishBurst() {
  capturing_ = false;
  // Trim the quiet tail.
  const size_t keep = burst_.size() > quiet_ ? burst_.size() - quiet_ + 32 : burst_.size();
  burst_.resize(std::min(keep, burst_.size()));
  Handler handler;
  CommandLineOptions options;
  {
    std::lock_guard lock(mutex_);
    handler = handler_;
    options = config_.command;
  }
  std::vector<uint8_t> command = decodeCommandBurst(burst_, options);
  burst_.clear();
  if (command.size() < config().minimumBurstBytes) return;
  std::optional<std::vector<uint8_t>> reply = handler ? handler(command) : std::nullopt;
  std::lock_guard lock(mutex_);
  received_.push_back(command);
  if (reply && !reply->empty()) queueReplyLocked(*reply, config_.replyDelaySeconds);
}

void SimAudioReader::startBurst(int16_t x) {
  capturing_ = true;
  quiet_ = 0;
  peak_ = 0;
  burst_.clear();
  for (size_t k = 0; k < kPreroll; ++k) burst_.push_back(preroll_[(prerollPos_ + k) % kPreroll]);
  burst_.push_back(x);
}

void SimAudioReader::process(const int16_t* in, int16_t* out, size_t n) {
  double quietSeconds;
  {
    std::lock_guard lock(mutex_);
    quietSeconds = config_.quietSeconds;
    for (size_t i = 0; i < n; ++i) out[i] = outputPos_ < output_.size() ? output_[outputPos_++] : int16_t{0};
  }
  const size_t quietLimit = static_cast<size_t>(quietSeconds * 44100.0);
  for (size_t i = 0; i < n; ++i) {
    const int16_t x = in[i];
    const double d = std::abs(x - dc_);
    envelope_ += (d - envelope_) / 16.0;
    if (warmup_ < kWarmup && envelope_ > kLoud) {
      // The phone started playing at once (its audio starts with the first command): there is no
      // quiet line to learn, and the burst has begun.
      warmup_ = kWarmup;
      startBurst(x);
      continue;
    }
    if (warmup_ < kWarmup) {
      ++warmup_;
      dc_ += (x - dc_) / 64.0;
      floor_ += (envelope_ - floor_) / 64.0;
      preroll_[prerollPos_++ % kPreroll] = x;
      continue;
    }
    if (!capturing_) {
      if (envelope_ > std::max(3.0 * floor_, 600.0)) {
        startBurst(x);
      } else {
        dc_ += (x - dc_) / 4096.0;
        floor_ += (envelope_ - floor_) / 1024.0;
        preroll_[prerollPos_++ % kPreroll] = x;
      }
      continue;
    }
    burst_.push_back(x);
    // Quiet: near the floor learned before the burst, or far below the burst's own level (a burst
    // that began before any floor was learned).
    peak_ = std::max(peak_, envelope_);
    quiet_ = envelope_ < std::max({2.0 * floor_, 400.0, 0.15 * peak_}) ? quiet_ + 1 : 0;
    if (quiet_ > quietLimit || burst_.size() >= kMaxBurst) finishBurst();
  }
}

}  // namespace lumo::sim
