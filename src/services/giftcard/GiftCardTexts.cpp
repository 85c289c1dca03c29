/*
 * Helpers that take gift-card replies apart in stages and hold the small pieces their screens
 * share. goodReply accepts or rejects the outer reply, dataObject decodes the JSON text inside it,
 * and recordsOf picks the rows out of the decoded object. Only goodReply shows messages; the other
 * two leave that to the caller.
 */
#include "services/giftcard/GiftCardTexts.h"

#include "payment/PaymentTexts.h"
#include "platform/core/UserDefaults.h"
#include "shell/LumoViewController.h"
#include "shell/ShellConstants.h"

namespace lumo::giftcard {

using platform::UserDefaults;
using platform::Value;

std::string currentKind() {
  return UserDefaults::standard().string(kKindKey);
}

void setCurrentKind(const std::string& kind) {
  UserDefaults::standard().set(kKindKey, Value(kind));
}

std::optional<Value> dataObject(const Value& reply) {
  const Value& data = reply["data"];
  // "data" must be a text holding JSON; an object placed there directly is refused, as is JSON
  // that decodes to a list or number.
  if (!data.isString()) return std::nullopt;
  auto decoded = Value::parseJson(data.asString());
  if (!decoded || !decoded->isDict()) return std::nullopt;
  return decoded;
}

std::optional<Value> goodReply(const PyRequestRef& request, const std::string& operation) {
  auto reply = request ? LumoViewController::parseRequest(*request) : std::nullopt;
  if (!reply) {
    LumoViewController::showErrorMsg(kNetworkErrorText);
    return std::nullopt;
  }
  // A reply to another operation is refused even when its code is "0000", and its "respDesc" is
  // shown.
  if (reply->getString("application") != operation || reply->getString("respCode") != "0000") {
    LumoViewController::showErrorMsg(reply->getString("respDesc"));
    return std::nullopt;
  }
  return reply;
}

std::shared_ptr<platform::TableView> addRecordTable(platform::View& root) {
  auto table = std::make_shared<platform::TableView>(root.bounds(), platform::TableViewStyle::Plain);
  table->setOutletName("tableView");
  table->setAutoresizingMask(platform::FlexibleHeight);
  root.addSubview(table);
  auto footer = std::make_shared<platform::View>(platform::Rect(0, 0, 320, 0));
  footer->setBackgroundColor(platform::Color::clear());
  table->setTableFooterView(footer);
  return table;
}

std::vector<Value> recordsOf(const Value& holder) {
  std::vector<Value> out;
  // A missing or non-list "records" gives an empty vector, not an error.
  const Value& rows = holder["records"];
  if (rows.isArray())
    for (const auto& row : rows.asArray())
      if (row.isDict()) out.push_back(row);  // a row that is no record has no texts to show: skipped
  return out;
}

Value payTypes() {
  return Value::dict({{kPayTypeAccount, kPayTypeAccountLabel}, {kPayTypeCard, kPayTypeCardLabel}});
}

}  // namespace lumo::giftcard
