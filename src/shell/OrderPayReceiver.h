#pragma once

namespace lumo {

// A screen an order returns to may want to hear how its payment ended.
class OrderPayReceiver {
 public:
  virtual ~OrderPayReceiver() = default;
  virtual void orderPaySucceed(bool succeeded) = 0;
};

}  // namespace lumo
