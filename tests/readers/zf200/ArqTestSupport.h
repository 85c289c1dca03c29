#pragma once
// The arq library against the simulated ZF200 reader on a loopback link: commands run on a worker
// thread, replies come back on the main loop, time moves only with the virtual clock.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Clock.h"
#include "platform/core/RunLoop.h"
#include "readers/zf200/arq/ArqMisc.h"
#include "sim/readers/ReaderFile.h"
#include "sim/readers/zf200/SimArqReader.h"
#include "sim/sandbox/cards/NewReaderFile.h"
#include "support/LumoTest.h"

namespace lumo::testing {

using zf200::Bytes;

inline std::string hex(const Bytes& b) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < b.size(); ++i) {
    if (i) out.push_back(' ');
    out.push_back(digits[b[i] >> 4]);
    out.push_back(digits[b[i] & 0x0F]);
  }
  return out;
}

// A command started on the worker: done once it returned, with its value and when.
template <class T>
struct ArqCall {
  std::mutex mutex;
  std::atomic<bool> done{false};
  T value{};
  platform::Duration took{};

  T result() {
    std::lock_guard lock(mutex);
    return value;
  }
};

class ArqReaderTest : public LumoTest {
 protected:
  void SetUp() override {
    LumoTest::SetUp();
    auto file = sim::ReaderFile::parse(sandbox::newReaderFileJson());
    ASSERT_TRUE(file);
    auto identity = sim::ArqReaderIdentity::fromEntry(*file->reader("zf200"));
    ASSERT_TRUE(identity);
    cards = file->cards;
    reader = std::make_unique<sim::SimArqReader>(*identity, file->cards);
    link = std::make_shared<sim::SimArqLink>(*reader);
    worker = std::make_unique<platform::RunLoopThread>("arq-worker");
  }
  void TearDown() override {
    worker.reset();
    link.reset();
    reader.reset();
    LumoTest::TearDown();
  }

  // Starts `command` on the worker (it creates its own command object there, as the driver does).
  template <class F>
  auto start(F command) {
    using T = decltype(command());
    auto call = std::make_shared<ArqCall<T>>();
    const platform::MonoTime t0 = platform::Clock::now();
    worker->loop().post([call, command = std::move(command), t0]() mutable {
      T v = command();
      std::lock_guard lock(call->mutex);
      call->value = std::move(v);
      call->took = platform::Clock::now() - t0;
      call->done = true;
    });
    return call;
  }

  // Runs `command` to its end without moving the clock past what its replies need.
  template <class F>
  auto run(F command) {
    auto call = start(std::move(command));
    platform::Clock::runUntilIdle();
    EXPECT_TRUE(call->done.load()) << "the command still waits";
    return call->result();
  }

  // The last request package the reader received, as hex.
  std::string lastRequest() const {
    auto all = reader->requests();
    return all.empty() ? std::string() : hex(all.back());
  }

  std::vector<sim::TestCard> cards;
  std::unique_ptr<sim::SimArqReader> reader;
  std::shared_ptr<sim::SimArqLink> link;
  std::unique_ptr<platform::RunLoopThread> worker;
};

}  // namespace lumo::testing
