#pragma once
// A card number read through the reader manager for a card form (`swipGetCardNo` of the card
// forms): the waiting screen while the reader waits, back to the form at the end, a "提示" alert
// for a failure, the number grouped by four for the form's two fields. Reports are handled on the
// main loop; a read the form cancels (on leaving) ends at once and its late reports are ignored.
#include <functional>
#include <memory>
#include <string>

#include "platform/ui/ViewController.h"

namespace lumo {

class CardNumberRead {
 public:
  // The number as the reader gave it, or grouped by four for the card forms' two fields.
  enum class Shown { AsRead, GroupedByFour };
  using Fill = std::function<void(const std::string& number)>;
  ~CardNumberRead() { cancel(); }

  void start(const std::shared_ptr<platform::ViewController>& form, Fill fill,
             Shown shown = Shown::GroupedByFour);
  // Stops a pending read (the reader is told); nothing reaches the form afterwards.
  void cancel();
  bool pending() const { return static_cast<bool>(token_); }

 private:
  // A reader report from another thread waits for the main loop: forms, tables and navigation
  // stacks are touched on the main thread only (touched elsewhere, a crash).
  static void onMainLoop(std::function<void()> task);
  // Back to `form` without animation when a screen (the waiting screen) stands above it.
  static void backToForm(platform::ViewController& form);
  static void failed(const std::string& message);
  std::shared_ptr<int> token_;
};

}  // namespace lumo
