#include "platform/audio/WavFile.h"

#include <sndfile.h>

#include "platform/core/SharedLibrary.h"

namespace lumo::platform {

namespace {

// The sound-file library, loaded by the first recording read or written (it brings the codecs of
// a dozen formats with it).
struct SndfileLibrary {
  decltype(&::sf_open) open;
  decltype(&::sf_strerror) strerror;
  decltype(&::sf_readf_short) readf_short;
  decltype(&::sf_writef_short) writef_short;
  decltype(&::sf_seek) seek;
  decltype(&::sf_close) close;
};

const SndfileLibrary* loadSndfile() {
  void* h = SharedLibrary::open("libsndfile.so.1");
  if (h == nullptr) return nullptr;
  static SndfileLibrary l{};
  using L = SharedLibrary;
  const bool ok = L::bind(h, "sf_open", l.open) && L::bind(h, "sf_strerror", l.strerror) &&
                  L::bind(h, "sf_readf_short", l.readf_short) && L::bind(h, "sf_writef_short", l.writef_short) &&
                  L::bind(h, "sf_seek", l.seek) && L::bind(h, "sf_close", l.close);
  return ok ? &l : nullptr;
}

const SndfileLibrary* sndfile() {
  static const SndfileLibrary* library = loadSndfile();
  return library;
}

// Opens `path`, or says why not.
SNDFILE* openSound(const std::string& path, int mode, SF_INFO* info, std::string* error) {
  const SndfileLibrary* l = sndfile();
  if (l == nullptr) {
    if (error) *error = "cannot load the sound-file library (libsndfile)";
    return nullptr;
  }
  SNDFILE* file = l->open(path.c_str(), mode, info);
  if (file == nullptr && error) *error = l->strerror(nullptr);
  return file;
}

}  // namespace

std::vector<int16_t> WavData::channel(int index) const {
  std::vector<int16_t> out;
  if (index < 0 || index >= channels) return out;
  out.reserve(frames());
  for (size_t f = 0; f < frames(); ++f)
    out.push_back(samples[f * static_cast<size_t>(channels) + static_cast<size_t>(index)]);
  return out;
}

std::optional<WavData> readWav(const std::string& path, std::string* error) {
  SF_INFO info{};
  SNDFILE* file = openSound(path, SFM_READ, &info, error);
  if (file == nullptr) return std::nullopt;
  WavData data;
  data.sampleRate = info.samplerate;
  data.channels = info.channels;
  constexpr sf_count_t kMaxFrames = sf_count_t{1} << 28;  // ~100 minutes at 44.1 kHz
  if (info.channels <= 0 || info.channels > 16 || info.frames < 0 || info.frames > kMaxFrames) {
    sndfile()->close(file);
    if (error) *error = "unsupported channel count or length";
    return std::nullopt;
  }
  data.samples.resize(static_cast<size_t>(info.frames) * static_cast<size_t>(info.channels));
  const sf_count_t read = sndfile()->readf_short(file, data.samples.data(), info.frames);
  sndfile()->close(file);
  data.samples.resize(static_cast<size_t>(read < 0 ? 0 : read) * static_cast<size_t>(info.channels));
  return data;
}

std::unique_ptr<WavReader> WavReader::open(const std::string& path, std::string* error) {
  SF_INFO info{};
  SNDFILE* file = openSound(path, SFM_READ, &info, error);
  if (file == nullptr) return nullptr;
  if (info.channels <= 0 || info.channels > 16) {
    sndfile()->close(file);
    if (error) *error = "unsupported channel count";
    return nullptr;
  }
  std::unique_ptr<WavReader> reader(new WavReader());
  reader->file_ = file;
  reader->sampleRate_ = info.samplerate;
  reader->channels_ = info.channels;
  return reader;
}

WavReader::~WavReader() {
  if (file_) sndfile()->close(static_cast<SNDFILE*>(file_));
}

size_t WavReader::read(int16_t* out, size_t frames) {
  const sf_count_t n = sndfile()->readf_short(static_cast<SNDFILE*>(file_), out, static_cast<sf_count_t>(frames));
  return n > 0 ? static_cast<size_t>(n) : 0;
}

bool WavReader::rewind() {
  return sndfile()->seek(static_cast<SNDFILE*>(file_), 0, SEEK_SET) == 0;
}

bool writeWav(const std::string& path, const WavData& data, std::string* error) {
  if (data.channels <= 0 || data.sampleRate <= 0) {
    if (error) *error = "bad format";
    return false;
  }
  SF_INFO info{};
  info.samplerate = data.sampleRate;
  info.channels = data.channels;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = openSound(path, SFM_WRITE, &info, error);
  if (file == nullptr) return false;
  const sf_count_t frames = static_cast<sf_count_t>(data.frames());
  const sf_count_t written = sndfile()->writef_short(file, data.samples.data(), frames);
  const int closed = sndfile()->close(file);
  if (written != frames || closed != 0) {
    if (error) *error = "short write";
    return false;
  }
  return true;
}

}  // namespace lumo::platform
