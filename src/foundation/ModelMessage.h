#pragma once
// The message store: the server's personal messages (type "2") and public notices (any other
// type) kept on the phone per user in Documents/Message.sqlite, with a read flag, and the fetch
// of what is new since the highest code received.
//
// One row exists per (owner, kind, code): a notice the server sends again is not stored twice,
// and the stored row keeps its read flag. The highest code received is kept per user and kind in
// the user defaults ("<mobileNo>_maxMessage", "<mobileNo>_maxNotice"), never moving backwards.
// Everything runs on the main thread.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/PyConn.h"
#include "platform/core/Clock.h"
#include "platform/core/Value.h"

struct sqlite3;

namespace lumo {

inline constexpr const char* kMessageStoreFile = "Message.sqlite";
inline constexpr const char* kNoMessageCode = "00000000";

// One stored message or notice. Changing `read` takes effect with ModelMessage::saveMsg().
class MessageList {
 public:
  int64_t rowId = 0;
  std::string noticeTitle;
  std::string noticeCode;
  std::optional<platform::WallTime> effectTime;  // none when the server's text did not match
  std::string noticeContent;
  std::string type;   // "2": personal message; anything else: public notice
  std::string phone;  // the owner's mobile number
  bool read = false;

  bool isPersonal() const { return type == "2"; }

 private:
  friend class DataUtil;
  bool storedRead_ = false;
  bool deleted_ = false;
};
using MessageListRef = std::shared_ptr<MessageList>;

// A plain record beside the store (no store operation reads or writes it).
class AbstractNotice {
 public:
  const std::string& code() const { return code_; }
  void setCode(std::string c) { code_ = std::move(c); }
  const std::string& content() const { return content_; }
  void setContent(std::string c) { content_ = std::move(c); }
  bool isNew() const { return isNew_; }
  void setIsNew(bool n) { isNew_ = n; }

 private:
  std::string code_, content_;
  bool isNew_ = false;
};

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

  bool isOpen() const { return db_ != nullptr; }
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

  sqlite3* db_ = nullptr;
  std::string path_;
  std::vector<std::weak_ptr<MessageList>> handedOut_;
  std::vector<int64_t> pendingDeletes_;
};

class ModelMessage : public PyConnDelegate, public std::enable_shared_from_this<ModelMessage> {
 public:
  using ListCallback = std::function<void(const std::vector<MessageListRef>&)>;

  static constexpr const char* kOperation = "GetPublicNotice";
  static constexpr const char* kBusyText = "正在查询,请稍候...";

  ModelMessage();

  // The shared store, opened on first use.
  static std::shared_ptr<ModelMessage> shareModelMessage();

  // `messages` selects personal messages (true) or public notices (false).
  // Calls back at once with the stored rows of that kind (nothing without a callback).
  static void oldMessage(bool messages, const ListCallback& callback);
  // Stored rows first, then the callback waits for new rows of that kind and the fetch is sent.
  static void newMessage(bool messages, ListCallback callback);
  // Sends the fetch; returns the request (none when the trade switch has the operation off).
  static PyRequestRef requestMessage(bool messages);
  void requestFinished(const PyRequestRef& request) override;

  // Stores new entries of a fetch reply ("resultBean").
  static void saveMsgList(const platform::Value& list);
  // The current user's rows of one kind, highest code first.
  static std::vector<MessageListRef> getMessageList(bool messages);
  // Content of the newest personal message, else of the newest notice, else "".
  static std::string getNewMessage();
  static size_t newMessageCount();
  static size_t newMessageCount_() { return newMessageCount(); }
  static bool getHaveNew();
  static void deleteObject(const MessageListRef& row);
  static void saveMsg();

  // Highest code received, per user and kind ("00000000" when none is stored). The setter keeps
  // the stored code when it is higher than `code`.
  static void setMessageMaxCode(const std::string& code, bool messages);
  static std::string getMessageMaxCode(bool messages);
  static std::string maxCodeKey(const std::string& mobileNo, bool messages);

  DataUtil& dataUtil() { return *dataUtil_; }
  bool hasPendingCallback() const { return static_cast<bool>(newMessage_); }

 private:
  static std::string currentPhone();
  std::unique_ptr<DataUtil> dataUtil_;
  ListCallback newMessage_;
  bool pendingKind_ = false;
};

}  // namespace lumo
