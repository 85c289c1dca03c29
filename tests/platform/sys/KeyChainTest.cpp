/*
 * Exercises the key store through its shared instance: adding, finding and removing keys by tag,
 * persistence to a file, and behaviour under injected faults. The two helpers build the
 * dictionaries that the tests pass in, one for lookups and one for additions. The expected counts
 * hold only if the store is empty when each test starts.
 */
#include <sys/stat.h>

#include "platform/core/UserDefaults.h"
#include "platform/sys/KeyChain.h"
#include "support/LumoTest.h"

using namespace lumo::platform;

namespace {

Value keyQuery(const std::string& tag) {
  Value q = Value::dict();
  q[kKeyChainAttrClass] = kKeyChainClassKey;
  q[kKeyChainAttrKeyType] = kKeyChainKeyTypeRSA;
  q[kKeyChainAttrApplicationTag] = Bytes(tag.begin(), tag.end());
  return q;
}

// Extends the lookup query, so an item added here is found again by keyQuery with the same tag.
Value keyItem(const std::string& tag, Bytes value) {
  Value item = keyQuery(tag);
  item[kKeyChainAttrKeyClass] = kKeyChainKeyClassPublic;
  item[kKeyChainValueData] = std::move(value);
  return item;
}

class KeyChainTest : public lumo::testing::LumoTest {};

}  // namespace

TEST_F(KeyChainTest, AddFindDuplicateRemove) {
  auto& kc = KeyChain::shared();
  int64_t ref = 0;
  EXPECT_EQ(kc.add(keyItem("a", {1, 2, 3}), &ref), kKeyChainSuccess);
  EXPECT_GT(ref, 0);
  // The value differs from the stored one, so it is the key's attributes that make a duplicate.
  // The lookup below shows that the first value stays.
  EXPECT_EQ(kc.add(keyItem("a", {9}), nullptr), kKeyChainDuplicateItem);
  EXPECT_EQ(kc.add(keyItem("b", {4}), nullptr), kKeyChainSuccess);

  Value found;
  EXPECT_EQ(kc.copyMatching(keyQuery("a"), &found), kKeyChainSuccess);
  EXPECT_EQ(found[kKeyChainValueData].asBytes(), (Bytes{1, 2, 3}));
  EXPECT_EQ(kc.copyMatching(keyQuery("c"), &found), kKeyChainItemNotFound);

  EXPECT_EQ(kc.remove(keyQuery("a")), kKeyChainSuccess);
  EXPECT_EQ(kc.remove(keyQuery("a")), kKeyChainItemNotFound);
  EXPECT_EQ(kc.count(), 1u);
  EXPECT_EQ(kc.add(Value("not a dictionary")), kKeyChainParam);
}

TEST_F(KeyChainTest, ItemsPersistPrivatelyAcrossRestart) {
  auto& kc = KeyChain::shared();
  ASSERT_EQ(kc.add(keyItem("persist", {7, 7})), kKeyChainSuccess);
  struct stat st {};
  ASSERT_EQ(::stat(kc.path().c_str(), &st), 0);
  // The mask drops the file type bits from st_mode, leaving the permissions: read and write for
  // the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  kc.reset();  // as a new process would start
  Value found;
  EXPECT_EQ(kc.copyMatching(keyQuery("persist"), &found), kKeyChainSuccess);
  EXPECT_EQ(found[kKeyChainValueData].asBytes(), (Bytes{7, 7}));
}

TEST_F(KeyChainTest, FailedWriteLeavesTheStoreUnchanged) {
  auto& kc = KeyChain::shared();
  ASSERT_EQ(kc.add(keyItem("kept", {1})), kKeyChainSuccess);
  // The fault stays set until cleared, so it hits both the add and the remove. Each must report
  // the error and leave its item as it was: "lost" absent, "kept" present.
  setAtomicWriteFault(AtomicWriteFault::Rename);
  EXPECT_EQ(kc.add(keyItem("lost", {2})), kKeyChainIO);
  EXPECT_EQ(kc.remove(keyQuery("kept")), kKeyChainIO);
  setAtomicWriteFault(AtomicWriteFault::None);
  EXPECT_EQ(kc.copyMatching(keyQuery("lost"), nullptr), kKeyChainItemNotFound);
  EXPECT_EQ(kc.copyMatching(keyQuery("kept"), nullptr), kKeyChainSuccess);
}

TEST_F(KeyChainTest, ScriptedFaults) {
  auto& kc = KeyChain::shared();
  // A scripted status replaces the real outcome: the add reports a duplicate although the store is
  // empty, and nothing is stored.
  kc.setFault(KeyChain::Op::Add, kKeyChainDuplicateItem);
  EXPECT_EQ(kc.add(keyItem("x", {1})), kKeyChainDuplicateItem);
  EXPECT_EQ(kc.count(), 0u);
  kc.setFault(KeyChain::Op::Add, std::nullopt);
  EXPECT_EQ(kc.add(keyItem("x", {1})), kKeyChainSuccess);
  kc.setFault(KeyChain::Op::Copy, -1);
  EXPECT_EQ(kc.copyMatching(keyQuery("x"), nullptr), -1);
}
