// The `main` of the fuzz targets in the test build (no libFuzzer): replays the seed corpus,
// then runs a short mutation stage guided by edge coverage of the libraries built with
// -fsanitize-coverage=inline-8bit-counters. It takes libFuzzer's spelling of the options the scripts use
// (-runs, -seed, -max_len, -max_total_time, -timeout, -artifact_prefix, -dict; others are
// ignored) and folders or files of inputs; new inputs go to the first folder named. A crash, a sanitizer
// report or an input running longer than -timeout writes the input to
// <artifact_prefix>crash-<hash> (or timeout-<hash>) and fails the program. With files only and no
// -runs it replays them (reproducing an artifact). The last line printed is the run's summary.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" __attribute__((weak)) void __sanitizer_set_death_callback(void (*callback)(void));

namespace {

// The covered libraries' edge counters (hits per edge during one input, counted by the
// instrumented code itself), one range per instrumented module, and the hit-count classes seen so
// far per edge, one bit each.
struct CounterRange {
  uint8_t* begin;
  uint8_t* end;
};
std::vector<CounterRange> g_counters;
std::vector<uint8_t> g_seen;

// The input being run and where it goes when it fails (read by the signal handlers).
const uint8_t* g_input = nullptr;
size_t g_inputSize = 0;
std::atomic<int64_t> g_inputStart{0};  // steady-clock milliseconds; 0: no input running
char g_artifactPrefix[4096] = "./";
int g_timeoutSeconds = 0;

}  // namespace

// Called by every instrumented module's constructor with its counters, before main. The modules
// of one program share the linked section, so the same range comes once per module.
extern "C" __attribute__((no_sanitize_address, no_sanitize("undefined"))) void __sanitizer_cov_8bit_counters_init(
    uint8_t* begin, uint8_t* end) {
  if (begin >= end) return;
  for (const CounterRange& r : g_counters)
    if (r.begin == begin) return;
  g_counters.push_back({begin, end});
  g_seen.resize(g_seen.size() + static_cast<size_t>(end - begin));
}

namespace {

int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

uint64_t hashOf(const uint8_t* data, size_t size) {
  uint64_t h = 1469598103934665603ull;
  for (size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 1099511628211ull;
  return h;
}

// Async-signal-safe: writes the current input to <prefix><kind>-<hash> and says where.
void saveInput(const char* kind) {
  if (!g_input && g_inputSize) return;
  char path[4200];
  size_t n = 0;
  for (const char* p = g_artifactPrefix; *p && n < 4096; ++p) path[n++] = *p;
  for (const char* p = kind; *p; ++p) path[n++] = *p;
  path[n++] = '-';
  const uint64_t h = hashOf(g_input, g_inputSize);
  for (int shift = 60; shift >= 0; shift -= 4) path[n++] = "0123456789abcdef"[(h >> shift) & 15];
  path[n] = 0;
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd >= 0) {
    size_t done = 0;
    while (done < g_inputSize) {
      const ssize_t w = ::write(fd, g_input + done, g_inputSize - done);
      if (w <= 0) break;
      done += static_cast<size_t>(w);
    }
    ::close(fd);
  }
  const char head[] = "fuzz: the failing input is in ";
  (void)!::write(2, head, sizeof head - 1);
  (void)!::write(2, path, n);
  (void)!::write(2, "\n", 1);
}

void onDeath() {
  if (g_inputStart.exchange(0) != 0) saveInput("crash");
}

void onSignal(int sig) {
  if (g_inputStart.exchange(0) != 0) saveInput("crash");
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

// Keeps an eye on the input running: one running longer than the time-out fails the program.
void watchdog() {
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const int64_t start = g_inputStart.load();
    if (start != 0 && nowMs() - start > int64_t(g_timeoutSeconds) * 1000) {
      saveInput("timeout");
      const char text[] = "fuzz: an input ran longer than the time-out\n";
      (void)!::write(2, text, sizeof text - 1);
      ::_exit(70);
    }
  }
}

// The hit-count class of a count, one bit each (as edge counts are usually compared).
uint8_t countClass(uint8_t hits) {
  if (hits <= 3) return uint8_t(1u << (hits - 1));
  if (hits <= 7) return 8;
  if (hits <= 15) return 16;
  if (hits <= 31) return 32;
  if (hits <= 127) return 64;
  return 128;
}

// Runs one input in a buffer of exactly its size; true when it reached an edge or a hit-count
// class not seen before.
bool runInput(const std::vector<uint8_t>& input) {
  std::unique_ptr<uint8_t[]> copy(new uint8_t[input.size() ? input.size() : 1]);
  if (!input.empty()) std::memcpy(copy.get(), input.data(), input.size());
  for (const CounterRange& r : g_counters) std::memset(r.begin, 0, static_cast<size_t>(r.end - r.begin));
  g_input = copy.get();
  g_inputSize = input.size();
  g_inputStart.store(nowMs());
  LLVMFuzzerTestOneInput(copy.get(), input.size());
  g_inputStart.store(0);
  bool fresh = false;
  uint8_t* seen = g_seen.data();
  for (const CounterRange& r : g_counters) {
    const size_t size = static_cast<size_t>(r.end - r.begin);
    // Most counters stay 0 (tens of thousands a target, read after every input): eight at a time
    // past those.
    size_t i = 0;
    while (i < size) {
      uint64_t word = 0;
      if (size - i >= 8) {
        std::memcpy(&word, r.begin + i, 8);
        if (!word) {
          i += 8;
          continue;
        }
      }
      const size_t stop = std::min(size, i + 8);
      for (; i < stop; ++i) {
        if (!r.begin[i]) continue;
        const uint8_t c = countClass(r.begin[i]);
        if (!(seen[i] & c)) {
          seen[i] |= c;
          fresh = true;
        }
      }
    }
    seen += size;
  }
  return fresh;
}

size_t featureCount() {
  size_t n = 0;
  for (uint8_t b : g_seen) n += static_cast<size_t>(__builtin_popcount(b));
  return n;
}

std::vector<uint8_t> readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Small changes of the kinds that find parser faults: bits, bytes and boundary values, removed,
// repeated and inserted runs, pieces of another input, and text that parsers treat specially.
class Mutator {
 public:
  explicit Mutator(uint64_t seed, std::vector<std::vector<uint8_t>> dictionary = {})
      : rng_(seed), dictionary_(std::move(dictionary)) {}

  size_t below(size_t n) { return n ? static_cast<size_t>(rng_() % n) : 0; }

  void mutate(std::vector<uint8_t>& data, const std::vector<std::vector<uint8_t>>& corpus, size_t maxLen) {
    const size_t steps = 1 + below(4);
    for (size_t s = 0; s < steps; ++s) step(data, corpus);
    if (data.size() > maxLen) data.resize(maxLen);
  }

 private:
  void step(std::vector<uint8_t>& d, const std::vector<std::vector<uint8_t>>& corpus) {
    // A third of the steps put a word of the target's dictionary (a tag, a status, a command
    // code) into the input, inserted or written over: bytes a decoder compares whole, which
    // single-byte changes seldom hit.
    if (!dictionary_.empty() && below(3) == 0) {
      const auto& word = dictionary_[below(dictionary_.size())];
      if (d.size() < word.size() || below(2)) {
        d.insert(d.begin() + below(d.size() + 1), word.begin(), word.end());
      } else {
        std::copy(word.begin(), word.end(), d.begin() + below(d.size() - word.size() + 1));
      }
      return;
    }
    static const uint32_t kInteresting[] = {0,      1,      0x7f,   0x80,       0xff,       0x100,
                                            0x7fff, 0x8000, 0xffff, 0x7fffffff, 0x80000000, 0xffffffff};
    static const char* const kTokens[] = {
        "0", "-1", "4294967296", "\n", "\r\n", "\"", "'",  "\\", "{",  "}",    "[",   "]",  "<",    ">",  "&",
        "%", "=",  ":",          ",",  ";",    "/",  "..", " ",  "\t", "\x00", "%00", "&#", "<!--", "]]>"};
    switch (below(d.empty() ? 2 : 10)) {
      case 0: {  // insert random bytes
        const size_t n = 1 + below(8);
        const size_t at = below(d.size() + 1);
        std::vector<uint8_t> bytes(n);
        const uint8_t same = static_cast<uint8_t>(rng_());
        const bool repeat = below(2);
        for (auto& b : bytes) b = repeat ? same : static_cast<uint8_t>(rng_());
        d.insert(d.begin() + at, bytes.begin(), bytes.end());
        break;
      }
      case 1: {  // insert a token
        const char* t = kTokens[below(std::size(kTokens))];
        const size_t len = *t ? std::strlen(t) : 1;
        d.insert(d.begin() + below(d.size() + 1), t, t + len);
        break;
      }
      case 2:  // flip a bit
        d[below(d.size())] ^= uint8_t(1u << below(8));
        break;
      case 3:  // set a random byte
        d[below(d.size())] = static_cast<uint8_t>(rng_());
        break;
      case 4: {  // add or subtract a little
        uint8_t& b = d[below(d.size())];
        b = static_cast<uint8_t>(b + (below(2) ? 1 : -1) * int(1 + below(16)));
        break;
      }
      case 5: {  // a boundary value, 1, 2 or 4 bytes, either byte order
        const uint32_t v = kInteresting[below(std::size(kInteresting))];
        const size_t width = size_t(1) << below(3);
        if (d.size() < width) break;
        const size_t at = below(d.size() - width + 1);
        const bool big = below(2);
        for (size_t i = 0; i < width; ++i) d[at + i] = uint8_t(v >> (8 * (big ? width - 1 - i : i)));
        break;
      }
      case 6: {  // remove a run
        const size_t at = below(d.size());
        const size_t n = 1 + below(std::min<size_t>(d.size() - at, 16));
        d.erase(d.begin() + at, d.begin() + at + n);
        break;
      }
      case 7: {  // repeat a run somewhere else
        const size_t from = below(d.size());
        const size_t n = 1 + below(std::min<size_t>(d.size() - from, 32));
        std::vector<uint8_t> run(d.begin() + from, d.begin() + from + n);
        d.insert(d.begin() + below(d.size() + 1), run.begin(), run.end());
        break;
      }
      case 8: {  // a piece of another input, inserted or written over
        const auto& other = corpus[below(corpus.size())];
        if (other.empty()) break;
        const size_t from = below(other.size());
        const size_t n = 1 + below(std::min<size_t>(other.size() - from, 64));
        if (below(2)) {
          d.insert(d.begin() + below(d.size() + 1), other.begin() + from, other.begin() + from + n);
        } else {
          const size_t at = below(d.size());
          const size_t m = std::min(n, d.size() - at);
          std::copy(other.begin() + from, other.begin() + from + m, d.begin() + at);
        }
        break;
      }
      default: {  // a decimal number written over digits or inserted
        const std::string number = std::to_string(static_cast<int64_t>(rng_()) >> below(64));
        d.insert(d.begin() + below(d.size() + 1), number.begin(), number.end());
        break;
      }
    }
  }

  std::mt19937_64 rng_;
  std::vector<std::vector<uint8_t>> dictionary_;
};

// A dictionary in libFuzzer's format: one word a line, `"…"` with an optional `name=` before it,
// `\\`, `\"` and `\xAB` escapes; blank lines and lines starting with '#' are passed over. A
// line that is not a word stops the program (a dictionary with a typo would fuzz without it).
std::vector<std::vector<uint8_t>> readDictionary(const std::string& path) {
  std::ifstream in(path);
  if (!in) {
    std::fprintf(stderr, "fuzz: no such dictionary: %s\n", path.c_str());
    std::exit(2);
  }
  std::vector<std::vector<uint8_t>> words;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    const size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos || line[first] == '#') continue;
    const size_t open = line.find('"', first);
    const size_t close = line.find_last_of('"');
    std::vector<uint8_t> word;
    bool ok = open != std::string::npos && close > open;
    for (size_t i = open + 1; ok && i < close; ++i) {
      if (line[i] != '\\') {
        word.push_back(static_cast<uint8_t>(line[i]));
      } else if (i + 1 < close && (line[i + 1] == '\\' || line[i + 1] == '"')) {
        word.push_back(static_cast<uint8_t>(line[++i]));
      } else if (i + 3 < close && line[i + 1] == 'x' && std::isxdigit(static_cast<unsigned char>(line[i + 2])) &&
                 std::isxdigit(static_cast<unsigned char>(line[i + 3]))) {
        word.push_back(static_cast<uint8_t>(std::stoi(line.substr(i + 2, 2), nullptr, 16)));
        i += 3;
      } else {
        ok = false;
      }
    }
    if (!ok || word.empty()) {
      std::fprintf(stderr, "fuzz: %s:%d is not a dictionary word\n", path.c_str(), number);
      std::exit(2);
    }
    words.push_back(std::move(word));
  }
  return words;
}

struct Options {
  long runs = -1;  // -1: not given
  uint64_t seed = 0;
  size_t maxLen = 4096;
  double maxTotalTime = 0;
  int timeout = 1200;
  std::string artifactPrefix = "./";
  std::string dictionary;
  std::vector<std::string> inputs;
};

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.size() > 1 && arg[0] == '-') {
      const auto eq = arg.find('=');
      const std::string name = arg.substr(1, eq == std::string::npos ? std::string::npos : eq - 1);
      const std::string value = eq == std::string::npos ? "" : arg.substr(eq + 1);
      if (name == "runs")
        o.runs = std::stol(value);
      else if (name == "seed")
        o.seed = std::stoull(value);
      else if (name == "max_len")
        o.maxLen = std::stoul(value);
      else if (name == "max_total_time")
        o.maxTotalTime = std::stod(value);
      else if (name == "timeout")
        o.timeout = std::stoi(value);
      else if (name == "artifact_prefix")
        o.artifactPrefix = value;
      else if (name == "dict")
        o.dictionary = value;
      continue;  // libFuzzer's other options mean nothing here
    }
    o.inputs.push_back(arg);
  }
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  Options options = parse(argc, argv);
  if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
  std::snprintf(g_artifactPrefix, sizeof g_artifactPrefix, "%s", options.artifactPrefix.c_str());
  g_timeoutSeconds = options.timeout;
  if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(onDeath);
  for (int sig : {SIGILL, SIGABRT, SIGFPE, SIGBUS, SIGSEGV}) {
    struct sigaction current {};
    // Keep a handler the sanitizers installed: they report first, then call onDeath.
    if (sigaction(sig, nullptr, &current) == 0 && current.sa_handler != SIG_DFL) continue;
    ::signal(sig, onSignal);
  }
  std::thread(watchdog).detach();

  const auto started = std::chrono::steady_clock::now();
  std::vector<std::vector<uint8_t>> corpus;
  std::string outputFolder;
  bool foldersGiven = false;
  size_t seeds = 0;
  for (const auto& name : options.inputs) {
    std::error_code ec;
    std::vector<std::filesystem::path> files;
    if (std::filesystem::is_directory(name, ec)) {
      foldersGiven = true;
      if (outputFolder.empty()) outputFolder = name;
      for (const auto& entry : std::filesystem::directory_iterator(name, ec))
        if (entry.is_regular_file()) files.push_back(entry.path());
      std::sort(files.begin(), files.end());
    } else if (std::filesystem::exists(name, ec)) {
      files.push_back(name);
    } else {
      std::fprintf(stderr, "fuzz: no such input: %s\n", name.c_str());
      return 2;
    }
    for (const auto& file : files) {
      corpus.push_back(readFile(file));
      runInput(corpus.back());
      ++seeds;
    }
  }

  long runs = options.runs;
  if (runs < 0) runs = foldersGiven || options.inputs.empty() ? (options.maxTotalTime > 0 ? -1 : 0) : 0;
  if (corpus.empty()) corpus.push_back({});
  Mutator mutator(options.seed ? options.seed : static_cast<uint64_t>(nowMs()),
                  options.dictionary.empty() ? std::vector<std::vector<uint8_t>>{} : readDictionary(options.dictionary));
  long done = 0;
  size_t fresh = 0;
  std::vector<uint8_t> input;
  for (; runs < 0 || done < runs; ++done) {
    if (options.maxTotalTime > 0 && (done & 15) == 0 &&
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() >=
            options.maxTotalTime)
      break;
    input = corpus[mutator.below(corpus.size())];
    mutator.mutate(input, corpus, options.maxLen);
    if (!runInput(input)) continue;
    ++fresh;
    corpus.push_back(input);
    if (!outputFolder.empty()) {
      char name[32];
      std::snprintf(name, sizeof name, "%016llx",
                    static_cast<unsigned long long>(hashOf(input.data(), input.size())));
      std::ofstream(std::filesystem::path(outputFolder) / name, std::ios::binary)
          .write(reinterpret_cast<const char*>(input.data()), static_cast<std::streamsize>(input.size()));
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("%zu seeds, %ld runs, %zu new inputs, %zu features, %.1f s\n", seeds, done, fresh,
              featureCount(), seconds);
  std::fflush(stdout);
  return 0;
}
