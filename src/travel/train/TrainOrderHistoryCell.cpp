/*
 * Shows one train order as a table row: the constructor builds the labels and background once, and
 * initCellData refills them each time the row is handed an order. A single table of state groups
 * decides both the text colour and the picture. The filling code and the two static lookups all
 * read it through groupOf, so a state added there reaches each of them.
 */
#include "travel/train/TrainOrderHistoryCell.h"

#include "platform/ui/Image.h"

namespace lumo {

using namespace lumo::platform;

namespace {

struct StateGroup {
  std::initializer_list<const char*> states;
  Color color;
  const char* picture;
};

// Compares whole strings, so "成交" and "成交(有退票)" are told apart whatever their order in the table.
// The result points into a static array and stays valid after the call; null means the state is in
// no group.
const StateGroup* groupOf(const std::string& state) {
  static const StateGroup groups[] = {
      {{"新订单", "已支付", "申请退票"},
       Color::rgb(242 / 255.0, 128 / 255.0, 35 / 255.0),
       "train_order_notyet.png"},
      {{"已失效", "已取消", "已退款", "已退票"},
       Color::rgb(180 / 255.0, 180 / 255.0, 180 / 255.0),
       "train_order_cancel.png"},
      {{"已出票", "成交(有退票)", "成交"},
       Color::rgb(116 / 255.0, 90 / 255.0, 158 / 255.0),
       "train_order_already.png"},
  };
  for (const auto& g : groups)
    for (const char* s : g.states)
      if (state == s) return &g;
  return nullptr;
}

}  // namespace

TrainOrderHistoryCell::TrainOrderHistoryCell() : TableViewCell(TableViewCellStyle::Default, kIdentifier) {
  background_ = std::make_shared<ImageView>(Rect(0, 0, 320, 50));
  background_->setOutletName("stateBackground");
  setBackgroundView(background_);
  auto label = [this](const char* outlet, Rect frame) {
    auto l = std::make_shared<Label>(frame);
    l->setOutletName(outlet);
    contentView().addSubview(l);
    return l;
  };
  // Two lines of 20-point labels, at y 4 and y 26, end at 46 and so fit the 50-point background.
  trainNo_ = label("trainNo", Rect(10, 4, 60, 20));
  outCity_ = label("outCity", Rect(75, 4, 80, 20));
  arrayCity_ = label("arrayCity", Rect(165, 4, 80, 20));
  state_ = label("state", Rect(250, 4, 65, 20));
  goDate_ = label("goDate", Rect(10, 26, 80, 20));
  goTime_ = label("goTime", Rect(95, 26, 50, 20));
  toTime_ = label("toTime", Rect(165, 26, 50, 20));
  amount_ = label("amount", Rect(230, 26, 85, 20));
  // Read before any order has coloured the label, so a state of no group can later be given the
  // label's original colour.
  defaultStateColor_ = state_->textColor();
}

std::optional<Color> TrainOrderHistoryCell::stateColor(const std::string& state) {
  const StateGroup* g = groupOf(state);
  return g ? std::optional<Color>(g->color) : std::nullopt;
}

std::string TrainOrderHistoryCell::statePicture(const std::string& state) {
  const StateGroup* g = groupOf(state);
  return g ? g->picture : "";
}

void TrainOrderHistoryCell::initCellData(const Value& order) {
  trainNo_->setText(order.getString("TRAIN_NO"));
  outCity_->setText(order.getString("DEP"));
  arrayCity_->setText(order.getString("ARR"));
  goTime_->setText(order.getString("GO_TIME"));
  toTime_->setText(order.getString("TO_TIME"));
  goDate_->setText(order.getString("GO_DATE"));
  state_->setText(order.getString("STATE"));
  amount_->setText("￥" + order.getString("AMOUNT"));
  // A reused cell of another state must not keep that state's colour or picture.
  const StateGroup* g = groupOf(state_->text());
  state_->setTextColor(g ? g->color : defaultStateColor_);
  background_->setImage(g ? Image::named(g->picture) : nullptr);
}

}  // namespace lumo
