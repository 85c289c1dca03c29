#pragma once
// What the gift-card and e-voucher screens share: the service's merchant ids, the gift-card kind
// kept in the user defaults, and the JSON object the gift-card replies carry in "data".
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/protocol/PyConn.h"
#include "platform/core/Value.h"
#include "platform/ui/TableView.h"

namespace lumo::giftcard {

inline constexpr const char* kKindKey = "shoppingCardType";
inline constexpr const char* kGiftMerchantId = "0012000001";
inline constexpr const char* kVoucherMerchantId = "0007000001";
inline constexpr const char* kProductId = "0000000000";
inline constexpr const char* kBusyText = "提交请求中,请稍等...";
// The kind whose purchases go through a choice of two sub-kinds first.
inline constexpr const char* kCtripKind = "携程礼品卡";
inline constexpr const char* kBackPicture = "back";
inline constexpr const char* kFriendlyTitle = "友情提示";

// The kind the home grid (or the sub-kind choice) stored last.
std::string currentKind();
void setCurrentKind(const std::string& kind);
// The object in a reply's "data" JSON text; none when it is missing or unreadable.
std::optional<platform::Value> dataObject(const platform::Value& reply);
// The reply of `operation` when it came and succeeded ("respCode" "0000"); otherwise the
// network error or the server's text is shown and nothing is returned.
std::optional<platform::Value> goodReply(const PyRequestRef& request, const std::string& operation);
// A plain table as large as `root` (flexible height) with an empty clear footer.
std::shared_ptr<platform::TableView> addRecordTable(platform::View& root);
// The dictionaries of the list under "records" (none when it is missing).
std::vector<platform::Value> recordsOf(const platform::Value& holder);
// The pay types a gift card or voucher is paid with.
platform::Value payTypes();

}  // namespace lumo::giftcard
