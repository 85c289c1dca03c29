// Which simulated reader a terminal card command reaches.
#include <gtest/gtest.h>

#include "sim/readers/SimCardReader.h"

namespace lumo::sim {
namespace {

using Act = SimCardReader::Act;

// A reader that enters itself in the shared registry for as long as it lives. registration_ is
// declared last, so the name and acts exist before the reader is registered and are still there
// when it is taken out.
class FakeReader : public SimCardReader {
 public:
  FakeReader(std::string name, std::vector<Act> acts, bool waiting)
      : name_(std::move(name)), acts_(std::move(acts)), waiting_(waiting), registration_(this) {}
  std::string cardReaderName() const override { return name_; }
  bool offers(Act act) const override { return std::find(acts_.begin(), acts_.end(), act) != acts_.end(); }
  bool waitsFor(Act act) const override { return waiting_ && offers(act); }

 private:
  std::string name_;
  std::vector<Act> acts_;
  bool waiting_;
  SimCardReaders::Registration registration_;
};

// Gives "" when no reader is picked. words is a copy because pick removes the @NAME word from the
// list it gets.
std::string pickName(Act act, std::vector<std::string> words, std::string* problem = nullptr) {
  std::string why;
  SimCardReader* reader = SimCardReaders::pick(act, words, &why);
  if (problem) *problem = why;
  return reader ? reader->cardReaderName() : "";
}

TEST(SimCardReaders, PicksByNameThenByWaitingThenTheOnlyOne) {
  FakeReader idle("R70-1", {Act::Swipe, Act::Insert, Act::Pin}, false);
  {
    // Only one reader offers it: it is picked even while not waiting.
    EXPECT_EQ(pickName(Act::Pin, {"1234"}), "R70-1");
  }
  FakeReader waiting("ZF200M-01", {Act::Swipe, Act::Insert, Act::Keypad, Act::Screen}, true);
  // Both readers offer a swipe, but only this one waits for it, so no name is needed. The next
  // call shows that a name outranks waiting.
  EXPECT_EQ(pickName(Act::Swipe, {}), "ZF200M-01");
  EXPECT_EQ(pickName(Act::Swipe, {"good", "@R70-1"}), "R70-1");
  EXPECT_EQ(pickName(Act::Keypad, {"1"}), "ZF200M-01");

  std::string problem;
  // A named reader that lacks the act is an error; the pick does not fall back to the waiting
  // reader that has a keypad.
  EXPECT_EQ(pickName(Act::Keypad, {"@R70-1"}, &problem), "");
  EXPECT_NE(problem.find("has no keypad"), std::string::npos);
  EXPECT_EQ(pickName(Act::Swipe, {"@nobody"}, &problem), "");
  EXPECT_NE(problem.find("nobody"), std::string::npos);
  EXPECT_EQ(pickName(Act::Receipts, {}, &problem), "");
  EXPECT_FALSE(problem.empty());
}

TEST(SimCardReaders, TwoWaitingReadersNeedANameAndAGoneReaderIsForgotten) {
  FakeReader a("A", {Act::Swipe}, true);
  std::string problem;
  {
    FakeReader b("B", {Act::Swipe}, true);
    EXPECT_EQ(pickName(Act::Swipe, {}, &problem), "");
    EXPECT_NE(problem.find("@NAME"), std::string::npos);
    std::vector<std::string> words{"@B", "good"};
    EXPECT_NE(SimCardReaders::pick(Act::Swipe, words, &problem), nullptr);
    EXPECT_EQ(words, std::vector<std::string>{"good"});  // the name is taken out
  }
  // B left the registry at the end of the block above, so A is again the only choice.
  EXPECT_EQ(pickName(Act::Swipe, {}), "A");
  EXPECT_FALSE(SimCardReaders::names({"@B"}));
  EXPECT_TRUE(SimCardReaders::names({"@A"}));
}

TEST(SimCardReaders, ActsNotOfferedSaySo) {
  FakeReader r("R", {Act::Swipe}, true);
  // FakeReader overrides none of these actions, so the answers come from SimCardReader itself.
  EXPECT_FALSE(r.insert("good", {}).ok);
  EXPECT_FALSE(r.pin("1234").ok);
  EXPECT_NE(r.keypad({"1"}).message.find("R has no keypad"), std::string::npos);
}

}  // namespace
}  // namespace lumo::sim
