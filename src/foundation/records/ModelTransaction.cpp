#include "foundation/records/ModelTransaction.h"

#include "foundation/records/RecordFields.h"

namespace lumo {

std::string ModelTransaction::splitString(const std::optional<std::string>& text) {
  if (!text) return {};
  const size_t first = text->find('|');
  if (first == std::string::npos) return {};
  const size_t second = text->find('|', first + 1);
  return text->substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
}

ModelTransaction ModelTransaction::transactionWithString(const platform::Value& dict) {
  using records::textField;
  // textField gives a number as its text where the platform would store it unconverted: a text field
  // here cannot hold a number, and dropping it would lose the value.
  ModelTransaction t;
  t.money = splitString(textField(dict, "bizAmount"));
  t.date = splitString(textField(dict, "localDate"));
  t.transNo = splitString(textField(dict, "payType"));
  t.account = splitString(textField(dict, "status"));
  t.apply = splitString(textField(dict, "transName"));
  t.handlerFee = splitString(textField(dict, "fee"));
  t.totalMoney = splitString(textField(dict, "amount"));
  t.data = dict;
  return t;
}

}  // namespace lumo
