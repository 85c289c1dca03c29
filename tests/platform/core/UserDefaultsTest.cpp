#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/core/Paths.h"
#include "platform/core/UserDefaults.h"
#include "support/LumoTest.h"

namespace lumo::platform {
namespace {

namespace fs = std::filesystem;

class UserDefaultsTest : public testing::LumoTest {
 protected:
  UserDefaults& defaults() { return UserDefaults::standard(); }

  std::vector<std::string> preferenceFiles() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(Paths::preferences())) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(UserDefaultsTest, StartsEmptyInAFreshHome) {
  EXPECT_FALSE(defaults().contains("UserInfoDic"));
  EXPECT_TRUE(defaults().object("UserInfoDic").isNull());
  EXPECT_EQ(defaults().string("POS_Type", "none"), "none");
  EXPECT_EQ(defaults().path(), Paths::join(Paths::preferences(), "defaults.plist"));
  EXPECT_EQ(defaults().path().rfind(Paths::home(), 0), 0u);
}

// Setting a value that is already there, or removing one that is not, is no change: nothing is
// written for it (a screen that stores the same help table at every start costs no fsync).
TEST_F(UserDefaultsTest, SettingWhatIsThereIsNoChange) {
  defaults().set("ApiIndex", "2");
  const uint64_t before = defaults().changes();
  defaults().set("ApiIndex", "2");
  defaults().set("Missing", Value());
  defaults().remove("Missing");
  EXPECT_EQ(defaults().changes(), before);
  defaults().set("ApiIndex", "3");
  defaults().set("ApiIndex", Value());
  EXPECT_EQ(defaults().changes(), before + 2);
  EXPECT_FALSE(defaults().contains("ApiIndex"));
}

TEST_F(UserDefaultsTest, TypedValuesSurviveAReload) {
  const Value info = Value::dict({{"mobileNo", "13800000000"}, {"token", "abc"}, {"userType", 1}});
  defaults().set("UserInfoDic", info);
  defaults().set("Trans_Logo", 41);
  defaults().set("ApiIndex", "2");
  defaults().set("flag", true);
  defaults().set("rate", 0.25);
  defaults().set("list", Value::array({"a", "b"}));
  defaults().set("blob", Bytes{1, 2, 3});

  defaults().reload();
  EXPECT_EQ(defaults().dictionary("UserInfoDic"), info);
  EXPECT_EQ(defaults().integer("Trans_Logo"), 41);
  EXPECT_EQ(defaults().integer("ApiIndex"), 2);
  EXPECT_TRUE(defaults().boolean("flag"));
  EXPECT_DOUBLE_EQ(defaults().real("rate"), 0.25);
  EXPECT_EQ(defaults().array("list"), Value::array({"a", "b"}));
  EXPECT_EQ(defaults().object("blob"), Value(Bytes{1, 2, 3}));
  // Typed container reads refuse other types.
  EXPECT_TRUE(defaults().dictionary("list").isNull());
  EXPECT_TRUE(defaults().array("UserInfoDic").isNull());
}

TEST_F(UserDefaultsTest, RemovingAndNullsAndClear) {
  defaults().set("a", 1);
  defaults().set("b", 2);
  defaults().set("a", Value());  // null removes
  defaults().remove("b");
  defaults().reload();
  EXPECT_FALSE(defaults().contains("a"));
  EXPECT_FALSE(defaults().contains("b"));

  defaults().set("c", 3);
  defaults().clear();
  EXPECT_FALSE(fs::exists(defaults().path()));
  defaults().reload();
  EXPECT_FALSE(defaults().contains("c"));
}

TEST_F(UserDefaultsTest, RegisteredValuesAnswerForMissingKeysAndAreNeverWritten) {
  defaults().set("kept", "stored");
  defaults().registerDefaults({{"UserAgent", Value("agent")}, {"kept", Value("registered")}});
  EXPECT_EQ(defaults().string("UserAgent"), "agent");
  EXPECT_EQ(defaults().string("kept"), "stored");  // a stored value wins
  ASSERT_TRUE(defaults().synchronize());
  defaults().reload();  // the file holds no registered value, and memory forgets them
  EXPECT_FALSE(defaults().contains("UserAgent"));
  EXPECT_EQ(defaults().string("kept"), "stored");
}

TEST_F(UserDefaultsTest, FileIsPrivateToTheUser) {
  defaults().set("k", "v");
  ASSERT_TRUE(defaults().synchronize());
  struct stat st {};
  ASSERT_EQ(::stat(defaults().path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(Paths::preferences().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0077, 0u);
}

TEST_F(UserDefaultsTest, AnInterruptedWriteLeavesThePreviousFileIntact) {
  const AtomicWriteFault faults[] = {AtomicWriteFault::Create, AtomicWriteFault::Write,
                                     AtomicWriteFault::Sync, AtomicWriteFault::Rename};
  for (auto fault : faults) {
    SCOPED_TRACE(static_cast<int>(fault));
    defaults().clear();
    defaults().set("account__", "13800000000");
    ASSERT_TRUE(defaults().synchronize());
    const auto before = readFile(defaults().path());
    ASSERT_TRUE(before);

    setAtomicWriteFault(fault);
    defaults().set("account__", "13900000000");
    EXPECT_FALSE(defaults().synchronize());
    setAtomicWriteFault(AtomicWriteFault::None);

    EXPECT_EQ(readFile(defaults().path()), before);
    EXPECT_EQ(preferenceFiles(), std::vector<std::string>{"defaults.plist"});  // no temporary left over
    defaults().reload();
    EXPECT_EQ(defaults().string("account__"), "13800000000");
  }
}

TEST_F(UserDefaultsTest, LeftoverTemporaryFileOfACrashIsIgnoredAndRemoved) {
  defaults().set("POS_Type", 23);
  const std::string stale = defaults().path() + ".tmp.Ab12Cd";
  ASSERT_TRUE(writeFileAtomically(stale, "<plist><dict><key>POS_Ty"));
  defaults().reload();
  EXPECT_EQ(defaults().integer("POS_Type"), 23);
  EXPECT_FALSE(fs::exists(stale));
}

// The file is a binary property list; one written as XML by an earlier version is read the same
// and rewritten in the binary form with its next change.
TEST_F(UserDefaultsTest, AnXmlFileIsReadAndRewrittenInBinaryForm) {
  const Value earlier =
      Value::dict({{"ApiIndex", "2"}, {"Trans_Logo", 41}, {"list", Value::array({"a", 1.5})}});
  ASSERT_TRUE(writeFileAtomically(defaults().path(), earlier.toXmlPlist()));
  defaults().reload();
  EXPECT_EQ(defaults().string("ApiIndex"), "2");
  EXPECT_EQ(defaults().integer("Trans_Logo"), 41);
  defaults().set("flag", true);
  ASSERT_TRUE(defaults().synchronize());
  auto text = readFile(defaults().path());
  ASSERT_TRUE(text);
  EXPECT_EQ(text->rfind("bplist00", 0), 0u);
  auto stored = Value::parsePlist(std::string_view(*text));
  ASSERT_TRUE(stored);
  Value expected = earlier;
  expected["flag"] = true;
  EXPECT_EQ(*stored, expected);
}

TEST_F(UserDefaultsTest, UnreadableFileStartsEmptyAndIsReplacedOnTheNextWrite) {
  ASSERT_TRUE(writeFileAtomically(defaults().path(), "not a property list"));
  defaults().reload();
  EXPECT_EQ(defaults().object("x"), Value());
  defaults().set("x", 1);
  defaults().reload();
  EXPECT_EQ(defaults().integer("x"), 1);
}

TEST_F(UserDefaultsTest, FollowsTheHomeFolder) {
  defaults().set("where", "first");
  const std::string first = Paths::home();
  const std::string second = Paths::join(Paths::tmp(), "other-home");
  Paths::setHome(second);
  EXPECT_FALSE(defaults().contains("where"));
  defaults().set("where", "second");
  Paths::setHome(first);
  EXPECT_EQ(defaults().string("where"), "first");
}

TEST_F(UserDefaultsTest, ConcurrentWritersLoseNothing) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 10; ++i) UserDefaults::standard().set("k" + std::to_string(t * 10 + i), i);
    });
  }
  for (auto& th : threads) th.join();
  defaults().reload();
  for (int k = 0; k < 40; ++k) EXPECT_EQ(defaults().integer("k" + std::to_string(k), -1), k % 10);
}

TEST_F(UserDefaultsTest, WriteFileAtomicallyAppliesTheModeAndReplaces) {
  const std::string path = Paths::join(Paths::documents(), "record.plist");
  struct stat st {};
  // Group and others get nothing, whatever the caller asks for.
  ASSERT_TRUE(writeFileAtomically(path, "one", 0644));
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_TRUE(writeFileAtomically(path, "two", 0400));
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0400u);
  ASSERT_TRUE(writeFileAtomically(path, "two"));
  EXPECT_EQ(readFile(path), "two");
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(writeFileAtomically(Paths::join(Paths::home(), "no/such/dir/file"), "x"));
  EXPECT_FALSE(readFile(Paths::join(Paths::home(), "missing")));
  EXPECT_FALSE(readFile(Paths::home()));  // a folder is not a file
}

// Changes are written together by the writer thread, one fsync per write, never by the thread
// that makes them.
TEST_F(UserDefaultsTest, ChangesAreWrittenTogetherOffTheCallingThread) {
  const auto before = fileSyncCount();
  for (int i = 0; i < 20; ++i) defaults().set("k" + std::to_string(i), i);
  defaults().remove("k0");
  EXPECT_FALSE(readFile(defaults().path()));  // nothing written yet
  ASSERT_TRUE(defaults().synchronize());
  const auto after = fileSyncCount();
  EXPECT_EQ(after.total - before.total, 1u);
  EXPECT_EQ(after.onMainThread, before.onMainThread);
  EXPECT_TRUE(defaults().synchronize());  // nothing pending: no second write
  EXPECT_EQ(fileSyncCount().total, after.total);
  defaults().reload();
  EXPECT_FALSE(defaults().contains("k0"));
  EXPECT_EQ(defaults().integer("k19"), 19);
}

// Without anybody asking, the writer writes once its collecting time is over (shortened here: the
// writer is a thread of its own on the real clock); whenWritten() hears at once of what is written.
TEST_F(UserDefaultsTest, TheWriterWritesByItselfAndTellsWhoWaits) {
  defaults().setWriteDelay(std::chrono::milliseconds(20));
  defaults().set("account__", "13800000000");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (defaults().writtenChanges() < defaults().changes() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_GE(defaults().writtenChanges(), defaults().changes());
  auto text = readFile(defaults().path());
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("13800000000"), std::string::npos);
  // Already on disk: told at once, on this thread.
  int told = 0;
  defaults().whenWritten([&](bool ok) { told += ok ? 1 : 100; });
  EXPECT_EQ(told, 1);
}

// At exit what is pending is written, and the writer thread has ended before stopAtExit returns:
// a thread still ending while the later exit handlers run races them (the leak checker of the
// sanitizer builds crashes on such a thread).
TEST_F(UserDefaultsTest, StoppingAtExitWritesAndLeavesNoThreadBehind) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto writerRuns = [] {
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
      auto name = readFile((task.path() / "comm").string());
      if (name && name->rfind(UserDefaults::kWriterThreadName, 0) == 0) return true;
    }
    return false;
  };
  EXPECT_EXIT(
      {
        defaults().setWriteDelay(std::chrono::seconds(30));
        defaults().set("account__", "13800000000");
        if (!writerRuns()) std::_Exit(3);
        defaults().stopAtExit();
        auto text = readFile(defaults().path());
        if (!text || text->find("13800000000") == std::string::npos) std::_Exit(4);
        std::_Exit(writerRuns() ? 5 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(ClassLockTest, OneRecursiveMutexPerName) {
  auto& a = ClassLock::of("ModelUserInfo");
  EXPECT_EQ(&a, &ClassLock::of("ModelUserInfo"));
  EXPECT_NE(&a, &ClassLock::of("ModelTradeControl"));
  std::lock_guard outer(a);
  std::lock_guard inner(ClassLock::of("ModelUserInfo"));  // same thread may enter again
  bool otherThreadGotIt = true;
  std::thread([&] { otherThreadGotIt = a.try_lock(); }).join();
  EXPECT_FALSE(otherThreadGotIt);
}

}  // namespace
}  // namespace lumo::platform
