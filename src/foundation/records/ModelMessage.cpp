/*
 * Keeps messages and notices in one shared store and fetches new ones from the server. A fetch
 * sends the code stored for the user and kind; requestFinished checks the reply and hands its
 * entries to saveMsgList, which renews the code, inserts the rows and answers a waiting callback.
 * The store is made on first use by shareModelMessage, called directly or from the worker that
 * openInBackground starts. Rows and codes are looked up by the current user's phone, so a change
 * of user changes what these calls return.
 */
#include "foundation/records/ModelMessage.h"

#include <algorithm>
#include <chrono>
#include <mutex>

#include "foundation/protocol/UiHooks.h"
#include "foundation/records/ModelTradeControl.h"
#include "foundation/records/ModelUserInfo.h"
#include "foundation/services/DateText.h"
#include "platform/core/Dispatch.h"
#include "platform/core/RunLoop.h"
#include "platform/core/Singletons.h"
#include "platform/core/UserDefaults.h"

namespace lumo {

using platform::Value;

namespace {

constexpr const char* kEffectTimeFormat = "yyyyMMddHHmmss";

std::string textOf(const Value& entry, const std::string& key) {
  const Value* v = entry.find(key);
  return v && !v->isNull() ? v->asString() : std::string();
}

struct Shared {
  std::mutex mutex;  // held while the store opens
  std::shared_ptr<ModelMessage> instance;
  // Whether `instance` is set, and what waits for it: read without waiting for an opening.
  std::mutex openMutex;
  bool open = false;
  bool opening = false;
  std::vector<std::function<void()>> whenOpen;
};

Shared& shared() {
  static Shared* s = [] {
    auto* p = new Shared;
    platform::Singletons::registerReset("ModelMessage", [p] {
      // Declared before the locks, so it is destroyed after both are released: if this was the
      // last owner, the store is torn down without either mutex held.
      std::shared_ptr<ModelMessage> old;
      std::lock_guard lock(p->mutex);
      old = std::move(p->instance);
      std::lock_guard openLock(p->openMutex);
      p->open = false;
      p->whenOpen.clear();
    });
    return p;
  }();
  return *s;
}

std::recursive_mutex& region() {
  return platform::ClassLock::of("ModelMessage");
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// DataUtil

// ---------------------------------------------------------------------------------------------
// ModelMessage

ModelMessage::ModelMessage() : dataUtil_(std::make_unique<DataUtil>("Model")) {}

std::shared_ptr<ModelMessage> ModelMessage::shareModelMessage() {
  auto& s = shared();
  std::shared_ptr<ModelMessage> instance;
  {
    std::lock_guard lock(s.mutex);
    // Only the caller that creates the store goes on to the steps below; one that arrives during
    // the creation waits on the mutex and leaves here.
    if (s.instance) return s.instance;
    s.instance = std::make_shared<ModelMessage>();
    instance = s.instance;
  }
  std::vector<std::function<void()>> waiting;
  {
    std::lock_guard lock(s.openMutex);
    s.open = true;
    s.opening = false;
    // Emptied in the same locked step that sets the open flag: a later openInBackground returns
    // true and queues nothing, so no callback is left behind in the list.
    waiting.swap(s.whenOpen);
  }
  for (auto& then : waiting) platform::RunLoop::main().post(std::move(then));
  return instance;
}

bool ModelMessage::openInBackground(std::function<void()> whenOpen) {
  auto& s = shared();
  {
    std::lock_guard lock(s.openMutex);
    // With the store open, whenOpen is neither kept nor called: on true the caller must carry on
    // by itself.
    if (s.open) return true;
    if (whenOpen) s.whenOpen.push_back(std::move(whenOpen));
    if (s.opening) return false;
    s.opening = true;
  }
  platform::GlobalQueue::async([] { shareModelMessage(); });
  return false;
}

std::string ModelMessage::currentPhone() {
  return ModelUserInfo::getUserInfoDic().getString("mobileNo");
}

std::string ModelMessage::maxCodeKey(const std::string& mobileNo, bool messages) {
  return mobileNo + "_" + (messages ? "maxMessage" : "maxNotice");
}

void ModelMessage::setMessageMaxCode(const std::optional<std::string>& code, bool messages) {
  std::lock_guard lock(region());
  auto& defaults = platform::UserDefaults::standard();
  const std::string key = maxCodeKey(currentPhone(), messages);
  // Without a stored code the next fetch sends "00000000", the value getMessageMaxCode falls back
  // to.
  if (code)
    defaults.set(key, *code);
  else
    defaults.remove(key);
  defaults.synchronize();
}

std::string ModelMessage::getMessageMaxCode(bool messages) {
  std::lock_guard lock(region());
  const Value stored = platform::UserDefaults::standard().object(maxCodeKey(currentPhone(), messages));
  return stored.isNull() ? std::string(kNoMessageCode) : stored.asString(kNoMessageCode);
}

void ModelMessage::oldMessage(bool messages, const ListCallback& callback) {
  if (callback) callback(getMessageList(messages));
}

// The callback can run twice: at once with the stored rows, then again when a reply of this kind
// has been saved. There is one slot, so a second call replaces a callback still waiting. It is
// filled before the request goes out, and stays filled when the trade switch stops the request.
void ModelMessage::newMessage(bool messages, ListCallback callback) {
  oldMessage(messages, callback);
  auto self = shareModelMessage();
  self->newMessage_ = std::move(callback);
  self->pendingKind_ = messages;
  requestMessage(messages);
}

PyRequestRef ModelMessage::requestMessage(bool messages) {
  if (ModelTradeControl::skipByRequest(ModelTradeControl::keyFor(kOperation))) return nullptr;
  Value params = Value::dict({{"application", kOperation},
                              {"content_type", messages ? "2" : "1"},
                              {"noticeCode", getMessageMaxCode(messages)},
                              {"obj_loading", kBusyText}});
  return PyConn::AsyncRequest(shareModelMessage(), params);
}

void ModelMessage::requestFinished(const PyRequestRef& request) {
  UiHooks::current().stopHUDmessage();
  if (!request) return;  // no request: nothing to read, ignored as an unreadable reply is
  auto reply = PyConn::parseRequest(*request);
  if (!reply || reply->getString("application") != kOperation) return;
  if (reply->getString("respCode") != "0000") {
    UiHooks::current().showHUDmessage(reply->getString("respDesc"));
    return;
  }
  // Two codes must both be "0000": a bad respCode shows the server's text, while a bad resultCode
  // ends here silently, with nothing stored and the callback still waiting.
  if ((*reply)["result"].getString("resultCode") != "0000") return;
  saveMsgList((*reply)["resultBean"]);
}

void ModelMessage::saveMsgList(const Value& list) {
  std::vector<const Value*> entries;
  if (list.isArray()) {
    // An entry that is no record has no fields to read (reading them would fail): it is passed over.
    for (const auto& e : list.asArray())
      if (e.isDict()) entries.push_back(&e);
  } else if (list.isDict()) {
    entries.push_back(&list);  // a lone entry may arrive as one record, not a list: stored, not lost
  }
  // A reply without usable entries leaves the stored code as it is and the callback waiting.
  if (entries.empty()) return;

  // The first entry decides the kind for the whole reply: which code key is written and which
  // callback may be answered. Each row still keeps its own type.
  const bool messages = textOf(*entries.front(), "type") == "2";
  const Value* firstCode = entries.front()->find("noticeCode");
  setMessageMaxCode(firstCode && !firstCode->isNull() ? std::optional(firstCode->asString()) : std::nullopt,
                    messages);
  const std::string phone = currentPhone();
  std::vector<MessageList> rows;
  for (const Value* e : entries) {
    MessageList row;
    row.noticeTitle = textOf(*e, "noticeTitle");
    row.noticeContent = textOf(*e, "noticeContent");
    row.type = textOf(*e, "type");
    row.noticeCode = textOf(*e, "noticeCode");
    row.phone = phone;
    row.read = false;
    row.effectTime = DateText::parse(textOf(*e, "effectTime"), kEffectTimeFormat);
    rows.push_back(std::move(row));
  }

  auto self = shareModelMessage();
  self->dataUtil_->insert(rows);
  // The waiting callback hears only of rows of the kind it asked for: the slot is shared by both
  // kinds, and a notices reply (the login's fetch) arriving after the message centre asked for
  // messages would otherwise use up its callback, so the new messages never reached its list.
  if (self->newMessage_ && self->pendingKind_ == messages) {
    // The slot is emptied before the call, so a callback that itself calls newMessage can fill it
    // again without having that new one wiped.
    auto callback = std::move(self->newMessage_);
    self->newMessage_ = nullptr;
    callback(getMessageList(messages));
  }
}

std::vector<MessageListRef> ModelMessage::getMessageList(bool messages) {
  return shareModelMessage()->dataUtil_->query({currentPhone(), messages, std::nullopt});
}

std::string ModelMessage::getNewMessage() {
  // Personal messages come first even if a notice is newer, and a front message with empty content
  // gives "" without a look at the notices.
  for (bool messages : {true, false}) {
    auto rows = getMessageList(messages);
    if (!rows.empty()) return rows.front()->noticeContent;
  }
  return {};
}

size_t ModelMessage::newMessageCount() {
  return shareModelMessage()->dataUtil_->count({currentPhone(), std::nullopt, false});
}

bool ModelMessage::getHaveNew() {
  return newMessageCount() > 0;
}

void ModelMessage::deleteObject(const MessageListRef& row) {
  auto self = shareModelMessage();
  self->dataUtil_->deleteNSManagedObject(row);
  self->dataUtil_->saveContext();
}

void ModelMessage::saveMsg() {
  shareModelMessage()->dataUtil_->saveContext();
}

}  // namespace lumo
