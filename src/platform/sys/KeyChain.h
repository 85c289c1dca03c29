#pragma once
// Stand-in for the phone's key chain: items are attribute dictionaries with a value, kept in the
// application's home (Library/keychain.plist, written atomically with mode 0600). Matching,
// duplicate detection and the status codes follow the platform's item interface.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "platform/core/Value.h"

namespace lumo::platform {

// Status codes.
inline constexpr int kKeyChainSuccess = 0;
inline constexpr int kKeyChainParam = -50;
inline constexpr int kKeyChainIO = -36;
inline constexpr int kKeyChainDuplicateItem = -25299;
inline constexpr int kKeyChainItemNotFound = -25300;

// Attribute names and values.
inline constexpr const char* kKeyChainAttrClass = "class";
inline constexpr const char* kKeyChainAttrKeyType = "type";
inline constexpr const char* kKeyChainAttrKeyClass = "kcls";
inline constexpr const char* kKeyChainAttrApplicationTag = "atag";  // bytes
inline constexpr const char* kKeyChainAttrAccount = "acct";
inline constexpr const char* kKeyChainAttrService = "svce";
inline constexpr const char* kKeyChainValueData = "v_Data";  // bytes
inline constexpr const char* kKeyChainClassKey = "keys";
inline constexpr const char* kKeyChainClassGenericPassword = "genp";
inline constexpr const char* kKeyChainKeyTypeRSA = "42";
inline constexpr const char* kKeyChainKeyClassPublic = "0";

class KeyChain {
 public:
  static KeyChain& shared();

  // Adds an item (attributes plus kKeyChainValueData). An item whose class and identifying
  // attributes (type, key class, tag, account, service) equal an existing one is a duplicate.
  // `persistentRef` receives the item's id.
  int add(const Value& attributes, int64_t* persistentRef = nullptr);
  // The first item whose attributes include every attribute of the query (the value is not
  // compared); `item` receives its attributes and value.
  int copyMatching(const Value& query, Value* item);
  // Removes every matching item.
  int remove(const Value& query);
  size_t count() const;
  std::string path() const;

  // Tests: the next operations of one kind answer `status` without touching the store.
  enum class Op { Add, Copy, Remove };
  void setFault(Op op, std::optional<int> status);
  void reset();  // forgets the faults and what was read (the file stays)

 private:
  KeyChain() = default;
  void loadLocked();
  bool saveLocked();
  static bool matches(const Value& item, const Value& query);
  static bool sameIdentity(const Value& a, const Value& b);

  mutable std::mutex mutex_;
  Value items_ = Value::array();
  std::string loadedPath_;
  int64_t nextId_ = 1;
  std::optional<int> addFault_, copyFault_, removeFault_;
};

}  // namespace lumo::platform
