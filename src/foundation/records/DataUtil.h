#pragma once
// The message store's database layer over SQLite (Documents/Message.sqlite).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/records/MessageList.h"

struct sqlite3;

namespace lumo {

inline constexpr const char* kMessageStoreFile = "Message.sqlite";

// Which rows a query selects; every condition is optional.
struct MessageQuery {
  std::optional<std::string> phone;
  std::optional<bool> personal;
  std::optional<bool> read;
};

// The database layer over SQLite. A store that cannot be opened reads as empty and drops writes.
class DataUtil {
 public:
  // Opens (creating when missing, mode 0600) Documents/Message.sqlite.
  explicit DataUtil(const std::string& modelName = "Model");
  ~DataUtil();
  DataUtil(const DataUtil&) = delete;
  DataUtil& operator=(const DataUtil&) = delete;

  bool isOpen() const { return context_ != nullptr; }
  const std::string& path() const { return path_; }

  // Rows matching the query, highest code first (codes compared as text).
  std::vector<MessageListRef> query(const MessageQuery& q);
  size_t count(const MessageQuery& q);
  // Inserts rows that are not stored yet (same owner, kind and code); returns how many were new.
  size_t insert(const std::vector<MessageList>& rows);
  // Marks a row for deletion; saveContext() removes it.
  void deleteNSManagedObject(const MessageListRef& row);
  // Writes changed read flags and pending deletions.
  void saveContext();
  bool hasChanges() const;
  // Reads every row once (the rows are discarded).
  void queryAllData();

 private:
  void initStoreCoordinator(const std::string& modelName);
  MessageListRef track(MessageListRef row);

  // The store connection, in place of a managed object context (the platform has no Core Data).
  sqlite3* context_ = nullptr;
  std::string path_;
  std::vector<std::weak_ptr<MessageList>> handedOut_;
  std::vector<int64_t> pendingDeletes_;
};

}  // namespace lumo
