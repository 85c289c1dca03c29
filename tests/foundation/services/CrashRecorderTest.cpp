/*
 * Checks the recorder that writes one JSON file for each uncaught exception. Most tests call
 * saveExceptionJson directly and read the files back through records and readRecord. The last
 * three let a child process die through the terminate handler and then look, from the parent, at
 * what it left in the shared crash folder. The clock is under the test's control, so file names
 * and dates are fixed.
 */
#include <dirent.h>
#include <sys/stat.h>

#include <stdexcept>
#include <thread>

#include "foundation/services/VKCatchException.h"
#include "platform/core/Bundle.h"
#include "platform/core/Clock.h"
#include "platform/core/Paths.h"
#include "platform/core/UserDefaults.h"
#include "platform/sys/UsageStatistics.h"
#include "support/LumoTest.h"

using lumo::CrashException;
using lumo::VKCatchException;
using namespace lumo::platform;

namespace {

// A missing folder gives an empty list, the same as an empty folder. readdir promises no order, so
// the names are sorted to make comparisons stable.
std::vector<std::string> records() {
  std::vector<std::string> names;
  DIR* dir = ::opendir(Paths::appCrash().c_str());
  if (!dir) return names;
  while (dirent* e = ::readdir(dir)) {
    const std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

// Gives a null Value when the file is missing or is not valid JSON, so a test's check of a member
// fails without a crash.
Value readRecord(const std::string& name) {
  auto text = readFile(Paths::join(Paths::appCrash(), name));
  return text ? Value::parseJson(*text).value_or(Value()) : Value();
}

class CrashRecorderTest : public lumo::testing::LumoTest {
 protected:
  // The two versions differ on purpose: the record must hold 217, the bundle version, and not the
  // short form 2.1.0.
  void SetUp() override {
    LumoTest::SetUp();
    Bundle::overrideInfo("CFBundleDisplayName", Value("乐付"));
    Bundle::overrideInfo("CFBundleVersion", Value("217"));
    Bundle::overrideInfo("CFBundleShortVersionString", Value("2.1.0"));
  }
};

}  // namespace

TEST_F(CrashRecorderTest, InstallingCreatesTheFolderAndTheHandler) {
  ASSERT_FALSE(records().size());
  VKCatchException::sharedVKCatchException();
  struct stat st {};
  EXPECT_EQ(::stat(Paths::appCrash().c_str(), &st), 0);
  // The handler is installed for the whole process, so asking the runtime for it shows whether the
  // first use of the recorder set it.
  EXPECT_EQ(std::get_terminate(), &VKCatchException::uncaughtExceptionHandler);
}

TEST_F(CrashRecorderTest, RecordHoldsTheSevenMembersAndNoSecret) {
  auto& recorder = VKCatchException::sharedVKCatchException();
  CrashException e{"std::runtime_error",
                   "PIN 123456 for card 6222021234567890123 key 00112233445566778899AABBCCDDEEFF",
                   {"frame 0", "frame 1"}};
  const auto path = recorder.saveExceptionJson(e);
  ASSERT_TRUE(path);
  EXPECT_TRUE(recorder.done());
  struct stat st {};
  ASSERT_EQ(::stat(path->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const auto text = *readFile(*path);
  EXPECT_EQ(text.find('\n'), std::string::npos);  // compact
  const Value r = *Value::parseJson(text);
  EXPECT_EQ(r.size(), 7u);
  EXPECT_EQ(r["APP_NAME"].asString(), "乐付");
  EXPECT_EQ(r["APP_VERSION"].asString(), "217");
  // The member holds local time and the file name below UTC, so 10:30 here and 02:30 there are the
  // same moment, eight hours apart.
  EXPECT_EQ(r["Exception_DATE"].asString(), "2026-01-15 10:30:00");  // local time
  EXPECT_EQ(r["Exception_Name"].asString(), "std::runtime_error");
  EXPECT_EQ(r["Exception_CallStackSymbols"], Value::array({"frame 0", "frame 1"}));
  EXPECT_TRUE(r["Exception_Thread"].isString());
  const std::string reason = r["Exception_Reason"].asString();
  // 1234567890 is the middle of the card number; finding it would mean that only the ends had been
  // masked.
  for (const char* secret :
       {"123456", "6222021234567890123", "1234567890", "00112233445566778899AABBCCDDEEFF"})
    EXPECT_EQ(reason.find(secret), std::string::npos) << secret;
  EXPECT_NE(reason.find("PIN"), std::string::npos);
  // File name: the UTC date description of now.
  EXPECT_EQ(path->substr(path->rfind('/') + 1), "2026-01-15 02:30:00 +0000");
}

TEST_F(CrashRecorderTest, RecordsInOneSecondNeverOverwrite) {
  auto& recorder = VKCatchException::sharedVKCatchException();
  // The clock does not move between these saves, so all three want the same name. The second and
  // third get " 2" and " 3" added, and one second later the plain name is free again.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(recorder.saveExceptionJson({"E", std::to_string(i), {}}));
  Clock::advance(seconds(1));
  ASSERT_TRUE(recorder.saveExceptionJson({"E", "later", {}}));
  EXPECT_EQ(records(),
            (std::vector<std::string>{"2026-01-15 02:30:00 +0000", "2026-01-15 02:30:00 +0000 2",
                                      "2026-01-15 02:30:00 +0000 3", "2026-01-15 02:30:01 +0000"}));
  // The loop counts from 0, so the file ending in " 2" holds the reason "1".
  EXPECT_EQ(readRecord("2026-01-15 02:30:00 +0000 2")["Exception_Reason"].asString(), "1");
  EXPECT_EQ(recorder.printAllCrashInfo().size(), 4u);
  EXPECT_EQ(records().size(), 4u);  // listing removes nothing
}

TEST_F(CrashRecorderTest, FailuresWriteNothingAndStillRelease) {
  auto& recorder = VKCatchException::sharedVKCatchException();
  // Makes the write fail at its last step, the rename. The save must return nothing, yet done()
  // must be true so that a caller waiting on it goes on.
  setAtomicWriteFault(AtomicWriteFault::Rename);
  EXPECT_FALSE(recorder.saveExceptionJson({"E", "r", {}}));
  EXPECT_TRUE(recorder.done());
  // The fault stays set until it is cleared, and the next save has to succeed.
  setAtomicWriteFault(AtomicWriteFault::None);
  EXPECT_TRUE(records().empty());  // the reserved name was given back
  // A reason that is not UTF-8 still gives a readable record.
  ASSERT_TRUE(recorder.saveExceptionJson({"E", std::string("bad \xFF\xFE", 6), {}}));
  ASSERT_EQ(records().size(), 1u);
  EXPECT_EQ(readRecord(records()[0])["Exception_Name"].asString(), "E");
}

// The mask replaces the value and leaves the words around it. A short number such as 60 stays in
// ordinary text, while 1234 is hidden because it follows "pin". Long digit runs are hidden even
// with a final letter, as in the identity number ending in X.
TEST_F(CrashRecorderTest, CleanReason) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"timeout after 60 s", "timeout after 60 s"},
      {"bad pin 1234", "bad pin ****"},
      {"card 6222021234567890123 refused", "card **** refused"},
      {"token=abcdef0123456789abcdef", "token=****"},
      {"identity 11010519491231002X", "identity ****"},
      {"short words stay", "short words stay"},
  };
  for (const auto& c : cases) EXPECT_EQ(VKCatchException::cleanReason(c.in), c.out) << c.in;
}

// The handler itself ends the process, so these run in a child process that inherits this
// test's home folder.
TEST_F(CrashRecorderTest, UncaughtExceptionOnABackgroundThreadIsRecordedThenTheProcessEnds) {
  // The fast style forks without starting the program again, so the child keeps the home folder
  // and bundle values from SetUp.
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_DEATH(
      {
        VKCatchException::sharedVKCatchException();
        std::thread([] {
          pthread_setname_np(pthread_self(), "worker");
          // Nothing catches this in the thread, so the runtime calls the terminate handler on that
          // same thread, and the record can name it "worker".
          throw std::out_of_range("index 7 past the end");
        }).join();
      },
      "");
  // The child's memory is gone, so the file it wrote is the only evidence the parent can check.
  const auto names = records();
  ASSERT_EQ(names.size(), 1u);
  const Value r = readRecord(names[0]);
  EXPECT_EQ(r["Exception_Name"].asString(), "std::out_of_range");
  EXPECT_EQ(r["Exception_Reason"].asString(), "index 7 past the end");
  EXPECT_EQ(r["Exception_Thread"].asString(), "worker");
  EXPECT_GT(r["Exception_CallStackSymbols"].size(), 0u);
}

TEST_F(CrashRecorderTest, PlainTerminateWritesNothing) {
  GTEST_FLAG_SET(death_test_style, "fast");
  // terminate is called here with no exception in flight, so there is nothing to describe and no
  // file is made.
  EXPECT_DEATH(
      {
        VKCatchException::sharedVKCatchException();
        std::terminate();
      },
      "");
  EXPECT_TRUE(records().empty());
}

// The reporter starts after the recorder, with its own exception reporting switched on. The
// recorder must still get its turn when the thread throws, and must write exactly one file.
TEST_F(CrashRecorderTest, StatisticsReporterInstalledLaterStillLetsTheRecordBeWritten) {
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_DEATH(
      {
        VKCatchException::sharedVKCatchException();
        UsageStatisticsSettings s;
        s.exceptionReporting = true;
        UsageStatistics::shared().start(s);
        std::thread([] { throw std::logic_error("after the reporter"); }).join();
      },
      "");
  const auto names = records();
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(readRecord(names[0])["Exception_Reason"].asString(), "after the reporter");
}
