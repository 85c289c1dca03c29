// The duplicate table when its database cannot take a write: a claim that could not be written
// is told apart from a repeat, and a claim made after room is found again is new.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "sim/sandbox/store/RequestStore.h"

namespace lumo::sandbox::test {
namespace {

class RequestStoreStorageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/lumo-request-store-XXXXXX";
    dir_ = mkdtemp(tmpl);
    std::string error;
    db_ = SandboxDb::open(dir_ + "/requests.db", &error);
    ASSERT_TRUE(db_) << error;
    requests_ = std::make_unique<RequestStore>(*db_);
    ASSERT_TRUE(requests_->migrate(&error)) << error;
  }
  void TearDown() override {
    requests_.reset();
    db_.reset();
    std::filesystem::remove_all(dir_);
  }
  RequestStore::Claim claim(const std::string& key) { return requests_->claim({key}, "content", 1000, 2000); }

  std::string dir_;
  std::unique_ptr<SandboxDb> db_;
  std::unique_ptr<RequestStore> requests_;
};

TEST_F(RequestStoreStorageTest, AFullDatabaseIsAStorageFailureNotARepeat) {
  ASSERT_EQ(claim("first"), RequestStore::Claim::New);
  const int64_t pages = db_->locked([](Conn c) {
    Stmt s(c, "PRAGMA page_count");
    return s.row() ? s.integer(0) : 0;
  });
  // The database may not grow past the pages it has: new claims fill them, then find no room.
  ASSERT_TRUE(db_->exec("PRAGMA max_page_count = " + std::to_string(pages)));
  const uint64_t failuresBefore = storageFailures();
  RequestStore::Claim last = RequestStore::Claim::New;
  int n = 0;
  for (; n < 5000 && last == RequestStore::Claim::New; ++n) last = claim("key" + std::to_string(n));
  EXPECT_EQ(last, RequestStore::Claim::StorageFailed);
  EXPECT_GT(storageFailures(), failuresBefore);
  const std::string refused = "key" + std::to_string(n - 1);
  EXPECT_FALSE(requests_->known(refused));
  // A true repeat needs no room and is still recognised.
  EXPECT_EQ(claim("first"), RequestStore::Claim::Repeat);

  ASSERT_TRUE(db_->exec("PRAGMA max_page_count = 1073741823"));
  EXPECT_EQ(claim(refused), RequestStore::Claim::New);
  EXPECT_EQ(db_->locked([](Conn c) {
    Stmt s(c, "PRAGMA integrity_check");
    return s.row() ? s.text(0) : std::string();
  }),
            "ok");
}

TEST_F(RequestStoreStorageTest, UnderAReadOnlyScopeWritesAreRefusedAsStorageFailuresAndReadsServed) {
  ASSERT_EQ(claim("first"), RequestStore::Claim::New);
  requests_->finish("first", "reply");
  {
    ReadOnlyScope readOnly;
    const uint64_t failuresBefore = storageFailures();
    EXPECT_EQ(claim("second"), RequestStore::Claim::StorageFailed);
    EXPECT_GT(storageFailures(), failuresBefore);
    EXPECT_EQ(requests_->reply("first"), "reply");
    EXPECT_EQ(requests_->count(), 1);
  }
  EXPECT_EQ(claim("second"), RequestStore::Claim::New);
}

TEST_F(RequestStoreStorageTest, AReplyTheDatabaseCannotTakeIsStillTheAnswerToRepeats) {
  ASSERT_EQ(claim("first"), RequestStore::Claim::New);
  ASSERT_TRUE(db_->exec("PRAGMA query_only = ON"));
  requests_->finish("first", "refused for storage");
  EXPECT_EQ(requests_->reply("first"), "refused for storage");
  EXPECT_EQ(requests_->reply("other"), std::nullopt);
}

}  // namespace
}  // namespace lumo::sandbox::test
