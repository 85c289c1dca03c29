#pragma once
// A keypad screen laid out with a pad view and three groups of keys (digits, symbols, letters).
// It has no behaviour of its own and nothing opens it; it stays portrait only (the platform default).
#include <memory>
#include <vector>

#include "platform/ui/Button.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"

namespace lumo {

class ShuffleKeyboardViewController : public platform::ViewController {
 public:
  std::shared_ptr<platform::View> inputPad;
  std::vector<std::shared_ptr<platform::Button>> numberBtns;
  std::vector<std::shared_ptr<platform::Button>> characterBtns;
  std::vector<std::shared_ptr<platform::Button>> alphaBtns;
};

}  // namespace lumo
