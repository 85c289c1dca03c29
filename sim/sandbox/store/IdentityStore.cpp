/*
 * Keeps uploaded identity pictures and senior certification applications in two tables of its own,
 * while the state of both checks sits in columns of the users table. An upload or an application
 * sets the user's flag to its waiting value in the same transaction that stores the data. The
 * reviewer's calls then move the flag on, and only from that waiting value. The users table is not
 * created here, so it must exist besides what migrate adds.
 */
#include "sim/sandbox/store/IdentityStore.h"

namespace lumo::sandbox {

namespace {

// The key (mobile, kind) leaves one row per kind of picture, so a new upload replaces the old one
// instead of piling up.
constexpr const char* kIdentitySchema = R"SQL(
CREATE TABLE IF NOT EXISTS identity_pictures(
  mobile TEXT NOT NULL, kind TEXT NOT NULL, picture BLOB NOT NULL, contacts INTEGER NOT NULL,
  uploaded_at INTEGER NOT NULL, PRIMARY KEY(mobile, kind));
CREATE TABLE IF NOT EXISTS vip_applications(
  mobile TEXT PRIMARY KEY, card_no TEXT NOT NULL, applied_at INTEGER NOT NULL);
)SQL";

// The column name is spliced into the SQL because a name cannot be a bound parameter, so pass only
// literals. No value means there is no such user, which the callers turn into NoUser.
std::optional<std::string> userFlag(Conn c, const char* column, const std::string& mobile) {
  const std::string sql = std::string("SELECT ") + column + " FROM users WHERE mobile = ?";
  Stmt s(c, sql.c_str());
  s.bind(mobile);
  if (!s.row()) return std::nullopt;
  return s.text(0);
}

}  // namespace

IdentityStore::IdentityStore(SandboxDb& db) : db_(db) {}

bool IdentityStore::migrate(std::string* error) { return db_.exec(kIdentitySchema, error); }

bool IdentityStore::saveUpload(const std::string& mobile, const IdentityPictures& pictures, int64_t contacts,
                               int64_t now) {
  return db_.transaction([&](Conn c) {
    // An UPDATE that matches no row still succeeds, so the change count is what reveals an unknown
    // mobile, before any picture is written.
    if (!(Stmt(c, "UPDATE users SET authen_flag = '2', remark = '' WHERE mobile = ?").bind(mobile).run() &&
          changes(c) == 1))
      return false;
    const std::pair<const char*, const Bytes*> rows[] = {
        {"portrait", &pictures.portrait}, {"front", &pictures.front}, {"back", &pictures.back}};
    for (const auto& [kind, bytes] : rows)
      if (!Stmt(c, "INSERT OR REPLACE INTO identity_pictures(mobile, kind, picture, contacts, uploaded_at) "
                   "VALUES(?, ?, ?, ?, ?)")
               .bind(mobile)
               .bind(kind)
               .bind(*bytes)
               .bind(contacts)
               .bind(now)
               .run())
        return false;
    return true;
  });
}

ReviewOutcome IdentityStore::review(const std::string& mobile, bool approve, const std::string& remark) {
  return db_.locked([&](Conn c) {
    auto flag = userFlag(c, "authen_flag", mobile);
    if (!flag) return ReviewOutcome::NoUser;
    // Only "2" can be decided: after an approval the flag is "3", and a second decision gets
    // NotPending.
    if (*flag != "2") return ReviewOutcome::NotPending;
    Stmt(c, "UPDATE users SET authen_flag = ?, remark = ? WHERE mobile = ?")
        .bind(approve ? "3" : "4")
        .bind(approve ? std::string() : remark)
        .bind(mobile)
        .run();
    return ReviewOutcome::Done;
  });
}

int IdentityStore::pictureCount(const std::string& mobile) {
  return db_.locked([&](Conn c) {
    Stmt s(c, "SELECT COUNT(*) FROM identity_pictures WHERE mobile = ?");
    s.bind(mobile);
    return s.row() ? static_cast<int>(s.integer(0)) : 0;
  });
}

bool IdentityStore::applyVip(const std::string& mobile, const std::string& cardNo, int64_t now) {
  return db_.transaction([&](Conn c) {
    // The flag is set whatever it was, so a certified user who applies again is back at "1" and
    // the new card replaces the old.
    return Stmt(c, "UPDATE users SET vip_cert = '1' WHERE mobile = ?").bind(mobile).run() && changes(c) == 1 &&
           Stmt(c, "INSERT OR REPLACE INTO vip_applications(mobile, card_no, applied_at) VALUES(?, ?, ?)")
               .bind(mobile)
               .bind(cardNo)
               .bind(now)
               .run();
  });
}

std::optional<std::string> IdentityStore::vipCard(const std::string& mobile) {
  return db_.locked([&](Conn c) -> std::optional<std::string> {
    Stmt s(c, "SELECT card_no FROM vip_applications WHERE mobile = ?");
    s.bind(mobile);
    if (!s.row()) return std::nullopt;
    return s.text(0);
  });
}

ReviewOutcome IdentityStore::certifyVip(const std::string& mobile) {
  return db_.locked([&](Conn c) {
    auto flag = userFlag(c, "vip_cert", mobile);
    if (!flag) return ReviewOutcome::NoUser;
    if (*flag != "1") return ReviewOutcome::NotPending;
    Stmt(c, "UPDATE users SET vip_cert = '2' WHERE mobile = ?").bind(mobile).run();
    return ReviewOutcome::Done;
  });
}

}  // namespace lumo::sandbox
