// The results list's paging through replies, failures and day moves.
#include <gtest/gtest.h>

#include <string>

#include "travel/train/TrainResultsPaging.h"

namespace lumo {
namespace {

using platform::Value;

// Builds one reply page of `count` trains whose numbers are the prefix plus an index, so page("1",
// "Z", 3) holds Z0, Z1 and Z2. The prefix shows which page a row came from. The total is a fixed
// "25" whatever `count` is, which fits the 10 + 10 + 5 rows of the first test.
TrainSearchReply page(const std::string& number, const std::string& firstTrain, int count) {
  TrainSearchReply reply;
  for (int i = 0; i < count; ++i) {
    reply.trains.push_back(Value::dict({{"TRAIN_NO", firstTrain + std::to_string(i)}}));
  }
  reply.page = number;
  reply.total = "25";
  reply.pageSize = "10";
  reply.insureCost = "3";
  return reply;
}

TEST(TrainResultsPagingTest, PagesAppendAndAFailedLoadStepsBack) {
  TrainResultsPaging list;
  list.start("2026-01-16", page("1", "D", 10));
  EXPECT_EQ(list.beginPageLoad(), "2");
  list.finished(page("2", "G", 10));
  EXPECT_EQ(list.rows().size(), 20u);
  EXPECT_EQ(list.beginPageLoad(), "3");
  EXPECT_TRUE(list.loading());
  list.failed();
  EXPECT_FALSE(list.loading());
  // The failed load had already moved on to page 3, so the current page must fall back to 2, or
  // the next load would skip to 4.
  EXPECT_EQ(list.currentPage(), "2");
  EXPECT_EQ(list.beginPageLoad(), "3") << "the lost page is asked for again";
  list.finished(page("3", "K", 5));
  EXPECT_EQ(list.rows().size(), 25u);
  EXPECT_EQ(list.beginRefresh(), "1");
  list.finished(page("1", "D", 10));
  // A reply to a refresh replaces the 25 rows instead of adding to them.
  EXPECT_EQ(list.rows().size(), 10u);
}

TEST(TrainResultsPagingTest, ADayMoveThatFailsLeavesNoTrainOfTheOtherDay) {
  struct Case {
    const char* name;
    bool replied;
  } cases[] = {{"no page of the new day (lost, refused or empty)", false}, {"new day's page", true}};
  for (const auto& c : cases) {
    TrainResultsPaging list;
    list.start("2026-01-16", page("1", "D", 10));
    // A second page is loaded first, so the "1" below proves that a day move restarts the paging.
    list.beginPageLoad();
    list.finished(page("2", "G", 10));
    EXPECT_EQ(list.beginDayMove("2026-01-17"), "1");
    if (c.replied) {
      list.finished(page("1", "Z", 3));
      ASSERT_EQ(list.rows().size(), 3u) << c.name;
      EXPECT_EQ(list.rows()[0].getString("TRAIN_NO"), "Z0");
    } else {
      list.failed();
      // Unlike a lost further page, a failed day move keeps no old rows and stays on page 1, with
      // the new day shown.
      EXPECT_TRUE(list.rows().empty()) << c.name;
      EXPECT_EQ(list.currentPage(), "1") << c.name;
    }
    EXPECT_EQ(list.shownDay(), "2026-01-17") << c.name;
  }
}

}  // namespace
}  // namespace lumo
