#pragma once
// The real-name check after the identity form: the three identity pictures a user uploads (kept
// only here, in the sandbox's 0600 database), the reviewer's decision on them, and the senior
// certification (the credit card a user applies with, and the reviewer's certification). The
// state the client sees lives in the user's record: "authenFlag" 2 pending, 3 passed, 4 rejected
// (with the reason in "remark"); "vipCert" 0 not applied, 1 applied, 2 certified.
#include <cstdint>
#include <optional>
#include <string>

#include "sim/sandbox/store/SandboxDb.h"

namespace lumo::sandbox {

struct IdentityPictures {
  Bytes portrait;
  Bytes front;  // of the identity card
  Bytes back;
};

enum class ReviewOutcome { Done, NotPending, NoUser };

class IdentityStore {
 public:
  explicit IdentityStore(SandboxDb& db);
  bool migrate(std::string* error);

  // Replaces the user's pictures and puts the check back to "pending" ("authenFlag" 2, no remark),
  // in one transaction. False when the user is unknown.
  bool saveUpload(const std::string& mobile, const IdentityPictures& pictures, int64_t contacts, int64_t now);
  // The reviewer's decision on pending pictures: approved ("3") or rejected ("4") with a remark.
  ReviewOutcome review(const std::string& mobile, bool approve, const std::string& remark);
  // How many pictures the user has stored (tests).
  int pictureCount(const std::string& mobile);

  // Senior certification: the card applied with, "vipCert" 1.
  bool applyVip(const std::string& mobile, const std::string& cardNo, int64_t now);
  std::optional<std::string> vipCard(const std::string& mobile);
  // The reviewer certifies an application: "vipCert" 1 -> 2.
  ReviewOutcome certifyVip(const std::string& mobile);

 private:
  SandboxDb& db_;
};

}  // namespace lumo::sandbox
