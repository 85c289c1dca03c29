/*
 * Stores notices, help texts and client versions in three unrelated tables and reads them back for
 * the client. Adding a row whose key exists replaces it, so the add and set calls also serve as
 * edits. A version's notes are a list in memory but one newline-joined text in the table, so
 * joinLines and splitLines have to change together.
 */
#include "sim/sandbox/store/InfoStore.h"

namespace lumo::sandbox {

namespace {

const char* kSchema = R"SQL(
CREATE TABLE IF NOT EXISTS notices(
  notice_code TEXT PRIMARY KEY, type TEXT NOT NULL, mobile TEXT NOT NULL DEFAULT '', title TEXT, content TEXT,
  effect_time TEXT);
CREATE TABLE IF NOT EXISTS help_texts(instr_code TEXT PRIMARY KEY, content TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS client_versions(
  version TEXT PRIMARY KEY, must TEXT, update_url TEXT, notes TEXT, released_at INTEGER);
)SQL";

// A note must not hold a newline itself, or splitLines returns it as two.
std::string joinLines(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) {
    if (!out.empty()) out += '\n';
    out += l;
  }
  return out;
}

// For "a\nb" the first pass takes "a" and moves pos to 2, the second finds no newline and takes
// "b" up to the end. An empty text gives no lines, and a trailing newline adds no empty one.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  return out;
}

}  // namespace

InfoStore::InfoStore(SandboxDb& db) : db_(db) {}

bool InfoStore::migrate(std::string* error) {
  return db_.exec(kSchema, error);
}

std::vector<NoticeRecord> InfoStore::notices(const std::string& type, const std::string& mobile,
                                             const std::string& afterCode) {
  std::vector<NoticeRecord> out;
  db_.locked([&](Conn c) {
    // An empty mobile in a row addresses everyone. Codes compare as text, where "9" sorts above
    // "10", hence their fixed width; an empty afterCode lets through every non-empty code.
    Stmt s(c,
           "SELECT notice_code, type, mobile, title, content, effect_time FROM notices "
           "WHERE type = ? AND (mobile = '' OR mobile = ?) AND notice_code > ? ORDER BY notice_code DESC");
    s.bind(type).bind(mobile).bind(afterCode);
    while (s.row()) out.push_back({s.text(0), s.text(1), s.text(2), s.text(3), s.text(4), s.text(5)});
  });
  return out;
}

void InfoStore::addNotice(const NoticeRecord& n) {
  db_.locked([&](Conn c) {
    Stmt(c,
         "INSERT OR REPLACE INTO notices(notice_code, type, mobile, title, content, effect_time) "
         "VALUES(?,?,?,?,?,?)")
        .bind(n.noticeCode)
        .bind(n.type)
        .bind(n.mobile)
        .bind(n.title)
        .bind(n.content)
        .bind(n.effectTime)
        .run();
  });
}

std::vector<std::pair<std::string, std::string>> InfoStore::helpTexts() {
  std::vector<std::pair<std::string, std::string>> out;
  db_.locked([&](Conn c) {
    Stmt s(c, "SELECT instr_code, content FROM help_texts ORDER BY instr_code");
    while (s.row()) out.emplace_back(s.text(0), s.text(1));
  });
  return out;
}

void InfoStore::setHelpText(const std::string& code, const std::string& content) {
  db_.locked([&](Conn c) {
    Stmt(c, "INSERT OR REPLACE INTO help_texts(instr_code, content) VALUES(?,?)").bind(code).bind(content).run();
  });
}

std::optional<ClientVersion> InfoStore::latestClientVersion() {
  return db_.locked([&](Conn c) -> std::optional<ClientVersion> {
    // The latest version is the one released last, not the one with the highest version text. The
    // rowid settles equal times in favour of the row written last.
    Stmt s(c,
           "SELECT version, must, update_url, notes FROM client_versions ORDER BY released_at DESC, rowid DESC "
           "LIMIT 1");
    if (!s.row()) return std::nullopt;
    return ClientVersion{s.text(0), s.text(1), s.text(2), splitLines(s.text(3))};
  });
}

void InfoStore::addClientVersion(const ClientVersion& v, int64_t now) {
  db_.locked([&](Conn c) {
    Stmt(c,
         "INSERT OR REPLACE INTO client_versions(version, must, update_url, notes, released_at) VALUES(?,?,?,?,?)")
        .bind(v.version)
        .bind(v.must)
        .bind(v.updateUrl)
        .bind(joinLines(v.notes))
        .bind(now)
        .run();
  });
}

}  // namespace lumo::sandbox
