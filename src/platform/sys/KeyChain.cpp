/*
 * Keeps attribute dictionaries in memory and mirrors them to a property list file. Adding, copying
 * and removing lock the mutex, answer a scripted fault if one is set, and load the file if the
 * path has changed. Adding and removing then rewrite the whole file and undo the change in memory
 * when the write fails.
 */
#include "platform/sys/KeyChain.h"

#include <sys/stat.h>

#include "platform/core/Paths.h"
#include "platform/core/Singletons.h"
#include "platform/core/UserDefaults.h"

namespace lumo::platform {

namespace {
constexpr const char* kIdKey = "_id";
const char* const kIdentity[] = {kKeyChainAttrClass,          kKeyChainAttrKeyType, kKeyChainAttrKeyClass,
                                 kKeyChainAttrApplicationTag, kKeyChainAttrAccount, kKeyChainAttrService};
}  // namespace

KeyChain& KeyChain::shared() {
  static KeyChain* chain = [] {
    auto* c = new KeyChain();  // lives for the process
    Singletons::registerReset("platform.KeyChain", [c] { c->reset(); });
    return c;
  }();
  return *chain;
}

std::string KeyChain::path() const {
  return Paths::join(Paths::library(), "keychain.plist");
}

// Call with mutex_ held. A path is read once: edits made to the file from outside go unseen until
// the path changes or reset() clears loadedPath_. A file that cannot be read as an array means an
// empty store.
void KeyChain::loadLocked() {
  const std::string p = path();
  if (p == loadedPath_) return;
  loadedPath_ = p;
  items_ = Value::array();
  nextId_ = 1;
  if (auto v = Value::readPlistFile(p); v && v->isArray()) {
    for (const Value& item : v->asArray()) {
      if (!item.isDict()) continue;
      items_.push(item);
      // Ids 3 and 7 on file make the next one 8, so a new item cannot share an id with a loaded
      // one.
      nextId_ = std::max(nextId_, item.getInt(kIdKey) + 1);
    }
  }
}

// Needs loadLocked() first, as that sets loadedPath_.
bool KeyChain::saveLocked() {
  if (!Paths::ensureDir(Paths::library())) return false;
  const Bytes data = items_.toBinaryPlist();
  return writeFileAtomically(loadedPath_,
                             std::string_view(reinterpret_cast<const char*>(data.data()), data.size()), 0600);
}

// An empty query matches every item, so remove() with an empty dictionary clears the store. An
// attribute the item lacks is a mismatch.
bool KeyChain::matches(const Value& item, const Value& query) {
  for (const auto& [key, value] : query.asDict()) {
    if (key == kKeyChainValueData) continue;
    const Value* have = item.find(key);
    if (!have || *have != value) return false;
  }
  return true;
}

bool KeyChain::sameIdentity(const Value& a, const Value& b) {
  for (const char* key : kIdentity) {
    if (a[key] != b[key]) return false;
  }
  return true;
}

int KeyChain::add(const Value& attributes, int64_t* persistentRef) {
  std::lock_guard g(mutex_);
  if (addFault_) return *addFault_;
  if (!attributes.isDict() || !attributes[kKeyChainAttrClass].isString()) return kKeyChainParam;
  loadLocked();
  for (const Value& item : items_.asArray()) {
    if (sameIdentity(item, attributes)) return kKeyChainDuplicateItem;
  }
  Value item = attributes;
  const int64_t id = nextId_++;
  item[kIdKey] = id;
  items_.push(item);
  if (!saveLocked()) {
    // Keeps memory equal to the file; the id is not handed back, so a failed add leaves a gap.
    items_.mutableArray().pop_back();
    return kKeyChainIO;
  }
  if (persistentRef) *persistentRef = id;
  return kKeyChainSuccess;
}

int KeyChain::copyMatching(const Value& query, Value* item) {
  std::lock_guard g(mutex_);
  if (copyFault_) return *copyFault_;
  if (!query.isDict()) return kKeyChainParam;
  loadLocked();
  for (const Value& it : items_.asArray()) {
    if (matches(it, query)) {
      if (item) {
        *item = it;
        // The id is stripped from the caller's copy; the stored item keeps it.
        item->erase(kIdKey);
      }
      return kKeyChainSuccess;
    }
  }
  return kKeyChainItemNotFound;
}

int KeyChain::remove(const Value& query) {
  std::lock_guard g(mutex_);
  if (removeFault_) return *removeFault_;
  if (!query.isDict()) return kKeyChainParam;
  loadLocked();
  Value kept = Value::array();
  size_t removed = 0;
  for (const Value& it : items_.asArray()) {
    if (matches(it, query))
      ++removed;
    else
      kept.push(it);
  }
  if (removed == 0) return kKeyChainItemNotFound;
  Value before = items_;
  items_ = kept;
  if (!saveLocked()) {
    items_ = before;
    return kKeyChainIO;
  }
  return kKeyChainSuccess;
}

size_t KeyChain::count() const {
  // Counting may have to read the file first, which changes the cached members.
  auto* self = const_cast<KeyChain*>(this);
  std::lock_guard g(mutex_);
  self->loadLocked();
  return items_.size();
}

// A fault stays for every call of its kind until std::nullopt or reset() clears it.
void KeyChain::setFault(Op op, std::optional<int> status) {
  std::lock_guard g(mutex_);
  switch (op) {
    case Op::Add:
      addFault_ = status;
      break;
    case Op::Copy:
      copyFault_ = status;
      break;
    case Op::Remove:
      removeFault_ = status;
      break;
  }
}

void KeyChain::reset() {
  std::lock_guard g(mutex_);
  addFault_.reset();
  copyFault_.reset();
  removeFault_.reset();
  // path() is never empty, so the next operation that loads reads the file again and recomputes
  // nextId_.
  loadedPath_.clear();
  items_ = Value::array();
}

}  // namespace lumo::platform
