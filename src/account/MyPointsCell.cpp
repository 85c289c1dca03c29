/*
 * Draws one row of the points history and holds the rules that turn a points record into text. The
 * static helpers read the record without touching the cell, which lets the detail screen share
 * them; fill applies them to this row's labels. Both the kind and the sign are read from
 * "tradetag", but from different parts of it.
 */
#include "account/MyPointsCell.h"

#include "shell/LumoViewController.h"

namespace lumo {

using platform::Rect;
using platform::Value;

namespace {

const platform::Color kDarkGrey = platform::Color::white(1.0 / 3.0);

}  // namespace

MyPointsCell::MyPointsCell() : platform::TableViewCell(platform::TableViewCellStyle::Default, kIdentifier) {
  struct Slot {
    std::shared_ptr<platform::Label>* label;
    const char* outlet;
    Rect frame;
  };
  // The right-hand labels end at x = 300, the width the list screen leaves its table on a 320-wide
  // view.
  const Slot slots[] = {{&name_, "name", Rect(10, 5, 180, 22)},
                        {&pointsUse_, "pointsUse", Rect(200, 5, 100, 22)},
                        {&tradeName_, "tradeName", Rect(10, 35, 100, 20)},
                        {&date_, "date", Rect(110, 35, 90, 20)},
                        {&pointsLeft_, "pointsLeft", Rect(200, 35, 100, 20)}};
  for (const auto& s : slots) {
    *s.label = std::make_shared<platform::Label>(s.frame);
    (*s.label)->setOutletName(s.outlet);
    contentView().addSubview(*s.label);
  }
}

std::string MyPointsCell::text(const Value& value) {
  if (value.isString()) return value.asString();
  if (value.isInt()) return std::to_string(value.asInt());
  // A real is written in its JSON form, without the shortening of whole numbers that
  // MyLectureCell::text does.
  if (value.isReal()) return Value(value.asReal()).toJsonString();
  return {};
}

std::string MyPointsCell::kindText(const Value& record) {
  // Only the first character counts here: "10" and "11" are the same kind, "01" is the other. An
  // integer tag works as well, since text() writes it in decimal.
  const std::string tag = text(record["tradetag"]);
  return !tag.empty() && tag[0] == '1' ? "消费积分" : "非消费积分";
}

bool MyPointsCell::earned(const Value& record) {
  const std::string tag = text(record["tradetag"]);
  // The size check rules out tags with nothing after the first character. "11" and "01" are
  // earned; "10", "1" and "111" are not, as "111" leaves "11".
  return tag.size() > 1 && tag.substr(1) == "1";
}

std::string MyPointsCell::amountText(const Value& record) {
  const std::string amount = text(record["pointamt"]);
  // An amount of 50 reads "50" with tag "11" and "-50" with tag "10".
  return earned(record) ? amount : "-" + amount;
}

void MyPointsCell::fill(const Value& record) {
  name_->setText("非积分消费");  // placeholder, replaced by the record's "transname" below
  tradeName_->setText(kindText(record));
  pointsLeft_->setText(text(record["pointbalance"]));
  date_->setText(LumoViewController::stringToDateToStringFormat1(text(record["localdate"])).value_or(""));
  pointsUse_->setText(amountText(record));
  // A reused cell must not keep an earlier row's grey on a spent amount.
  pointsUse_->setTextColor(earned(record) ? kDarkGrey : platform::Color::black());
  name_->setText(text(record["transname"]));
}

}  // namespace lumo
