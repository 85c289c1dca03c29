// Fuzzes the sandbox's operations past the request document, on the fields only they read: the
// goods list of a mall order ("commoditylist"), the card text of a quick payment (sealed with the
// card-not-present key here, as the app seals it), the signature picture's hex, and the form
// fields of the partner and bank pages. Byte 0 picks the case; the rest is split at NUL bytes into
// the field values. One store, one logged-in user and one open order serve every input.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Clock.h"
#include "platform/crypto/Crypto.h"
#include "sim/sandbox/SandboxCrypto.h"
#include "sim/sandbox/SandboxKeys.h"
#include "sim/sandbox/SandboxMessage.h"
#include "sim/sandbox/SandboxOperations.h"
#include "sim/sandbox/store/SandboxStore.h"

using namespace lumo::sandbox;

namespace {

constexpr const char* kMobile = "13800138000";

struct World {
  std::unique_ptr<SandboxStore> store;
  SandboxKeys keys;
  std::unique_ptr<SandboxOperations> ops;
  std::string token, orderId;
  uint64_t serial = 0;

  World() {
    const auto dir = std::filesystem::temp_directory_path() / ("lumo-fuzz-ops-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    keys = *SandboxKeys::loadOrCreate(dir.string());
    store = SandboxStore::open((dir / "sandbox.db").string());
    OperationSettings settings;
    settings.timeSkewSeconds = -1;
    settings.passwordIterations = 1;
    ops = std::make_unique<SandboxOperations>(*store, keys, settings);
    UserRecord user;
    user.mobile = kMobile;
    user.realName = "林演示";
    store->accounts().createUser(user, "111111", 1, Balance{1000000, 1000000});
    token =
        store->accounts().createSession(kMobile, static_cast<int64_t>(lumo::platform::Clock::unixSeconds()));
    const SandboxReply order =
        call("RequestOrder", {{"merchantId", "0003000001"}, {"mobileNo", kMobile}, {"orderAmt", "100"}});
    if (const std::string* id = order.field("orderId")) orderId = *id;
  }

  SandboxReply call(const std::string& operation, std::vector<std::pair<std::string, std::string>> fields) {
    SandboxRequest r;
    r.operation = operation;
    r.attributes = {{"application", operation + ".Req"}, {"phone", kMobile}, {"token", token}};
    const auto stamp = localStamp(lumo::platform::Clock::wallNow(), ops->settings().utcOffsetSeconds);
    fields.emplace_back("transDate", stamp.date);
    fields.emplace_back("transTime", stamp.time);
    fields.emplace_back("transLogNo", std::to_string(++serial));
    r.fields = std::move(fields);
    RequestLogEntry log;
    return ops->handle(r, log);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World world;
  if (size < 1) return 0;
  std::vector<std::string> parts(1);
  for (size_t i = 1; i < size; ++i) {
    if (data[i] == 0 && parts.size() < 8)
      parts.emplace_back();
    else
      parts.back() += static_cast<char>(data[i]);
  }
  parts.resize(8);
  switch (data[0] % 5) {
    case 0:
      world.call("RQCommodityOrderAdd",
                 {{"mobileNo", kMobile}, {"commoditylist", parts[0]}, {"orderAmt", parts[1]}});
      break;
    case 1: {
      auto sealed = lumo::platform::crypto::rsaPublicEncrypt(
          world.keys.noCardPayPublic, lumo::platform::crypto::Bytes(parts[0].begin(), parts[0].end()));
      if (!sealed) break;
      world.call("HXNoCardPay", {{"mobileNo", kMobile},
                                 {"orderId", world.orderId},
                                 {"orderAmt", "100"},
                                 {"cardInfo", lumo::platform::crypto::base64Encode(*sealed)}});
      break;
    }
    case 2:
      world.call("UserSignatureUpload",
                 {{"mobileNo", kMobile}, {"orderId", world.orderId}, {"signPicAscii", parts[0]}});
      break;
    case 3:
      // The bank and partner pages read their posted forms field by field.
      for (const char* name : {"ref", "cardNo", "password", "amt", "orderid"})
        (void)formField(parts[0], name);
      (void)formDecode(parts[0]);
      break;
    default:
      (void)fromHex(parts[0]);
      (void)isHex(parts[0]);
      break;
  }
  return 0;
}
