#pragma once
// What the client reads besides accounts and payments: notices and personal messages, help
// texts and client versions.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sim/sandbox/store/SandboxDb.h"

namespace lumo::sandbox {

struct NoticeRecord {
  std::string noticeCode;  // fixed width, compared as text
  std::string type;        // "1" notice, "2" personal message
  std::string mobile;      // owner of a personal message; empty for notices
  std::string title;
  std::string content;
  std::string effectTime;  // yyyyMMddHHmmss
};

struct ClientVersion {
  std::string version;
  std::string must;  // "y" forced
  std::string updateUrl;
  std::vector<std::string> notes;
};

class InfoStore {
 public:
  explicit InfoStore(SandboxDb& db);
  bool migrate(std::string* error);

  // Notices (type "1", everyone's) and personal messages (type "2", one user's) with a code
  // above `afterCode`, highest first.
  std::vector<NoticeRecord> notices(const std::string& type, const std::string& mobile, const std::string& afterCode);
  void addNotice(const NoticeRecord& notice);

  std::vector<std::pair<std::string, std::string>> helpTexts();
  void setHelpText(const std::string& code, const std::string& content);
  std::optional<ClientVersion> latestClientVersion();
  void addClientVersion(const ClientVersion& version, int64_t now);

 private:
  SandboxDb& db_;
};

}  // namespace lumo::sandbox
