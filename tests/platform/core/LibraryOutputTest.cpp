// What a library writes on standard error by itself: taken from the descriptor, handed back or
// put into the log, with standard error as it was afterwards.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "platform/core/LibraryOutput.h"
#include "platform/core/Log.h"
#include "platform/core/Paths.h"
#include "support/LumoTest.h"

namespace lumo::platform {
namespace {

class LibraryOutputTest : public testing::LumoTest {
 protected:
  void SetUp() override {
    LumoTest::SetUp();
    // Comes after the base SetUp so that nothing there can undo it. The log test below needs
    // warnings to pass, since its lines are written at that level.
    Log::setLevel(LogLevel::Warn);
  }
};

TEST_F(LibraryOutputTest, EveryWayOfWritingToStandardErrorIsTakenAndNothingReachesIt) {
  struct Case {
    const char* name;
    std::function<void()> write;
  };
  // The three cases go through the C library's stream, the bare descriptor and the C++ stream, so
  // replacing just one of these would not be enough. The 28 is the exact byte count of the text: 9
  // for the prefix, 10 for "descriptor", a newline, a tab, 6 for "detail" and a newline.
  const std::vector<Case> cases = {
      {"stdio", [] { std::fprintf(stderr, "WARNING: stdio\n\tdetail\n"); }},
      {"descriptor", [] { (void)!::write(STDERR_FILENO, "WARNING: descriptor\n\tdetail\n", 28); }},
      {"stream", [] { std::cerr << "WARNING: stream\n\tdetail\n"; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ::testing::internal::CaptureStderr();
    // The test framework's own capture surrounds this one, so text that slipped past would turn up
    // there and fail the next check.
    const std::string taken = LibraryOutput::capture(c.write);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(taken, std::string("WARNING: ") + c.name + "\n\tdetail\n");
  }
  // Standard error is itself again afterwards.
  ::testing::internal::CaptureStderr();
  std::fprintf(stderr, "after\n");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "after\n");
}

TEST_F(LibraryOutputTest, EachLineGoesIntoTheLogThroughItsEscapeAndBlankLinesAreLeftOut) {
  const std::string file = Paths::join(Paths::home(), "lumo.log");
  ASSERT_TRUE(Log::setFile(file));
  ::testing::internal::CaptureStderr();
  LibraryOutput::intoLog("QrCode", [] {
    // The literal is split because a hex escape swallows every hex digit after it: without the
    // break, the 2 would join \x9b.
    std::fprintf(stderr,
                 "WARNING: decoder.c:12: Assertion \"x\" failed.\n\ti=1 \x1b[2J\xc2\x9b"
                 "2J\xe2\x80\xae\n\n  \n");
  });
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  std::ifstream in(file);
  std::vector<std::string> lines;
  // Cuts up to the first space. With no space in the line, npos + 1 wraps to 0 and the line stays
  // whole.
  for (std::string line; std::getline(in, line);)
    lines.push_back(line.substr(line.find(' ') + 1));  // no time
  // The tab becomes a plain space, which gives two spaces after the colon. The escape byte is
  // written as \x1B, and the UTF-8 pairs and triples C2 9B and E2 80 AE as their code points. The
  // empty line and the one holding two spaces leave no entry.
  EXPECT_EQ(lines, (std::vector<std::string>{"W QrCode: WARNING: decoder.c:12: Assertion \"x\" failed.",
                                             "W QrCode:  i=1 \\x1B[2J\\u009B2J\\u202E"}));
}

TEST_F(LibraryOutputTest, AnInnerCaptureTakesItsOwnTextAndTheOuterOneTheRest) {
  std::string inner;
  ::testing::internal::CaptureStderr();
  const std::string outer = LibraryOutput::capture([&] {
    std::fprintf(stderr, "outer 1\n");
    // The inner capture must put the outer one back when it ends, or "outer 2" would be lost or
    // reach the real stream.
    inner = LibraryOutput::capture([] { std::fprintf(stderr, "inner\n"); });
    std::fprintf(stderr, "outer 2\n");
  });
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(inner, "inner\n");
  EXPECT_EQ(outer, "outer 1\nouter 2\n");
}

TEST_F(LibraryOutputTest, AFloodIsCutAtItsLimit) {
  const std::string taken = LibraryOutput::capture([] {
    // Each line is 23 bytes, so the loop writes 92000 in all; this has to stay above kMaxBytes for
    // the cut to show.
    for (int i = 0; i < 4000; ++i) std::fprintf(stderr, "line %04d of the flood\n", i);
  });
  EXPECT_EQ(taken.size(), LibraryOutput::kMaxBytes);
  // rfind at position 0 is a prefix test: the start of the flood is kept and its tail dropped.
  EXPECT_EQ(taken.rfind("line 0000 of the flood\n", 0), 0u);
}

}  // namespace
}  // namespace lumo::platform
