#include "withdrawal/CardNumberRead.h"

#include "payment/PaymentTexts.h"
#include "payment/RQPOSManager.h"
#include "payment/SwipeViewController.h"
#include "platform/core/RunLoop.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/NavigationController.h"
#include "withdrawal/WithdrawalTexts.h"
#include "withdrawal/WithdrawalViews.h"

namespace lumo {

using namespace lumo::platform;

void CardNumberRead::onMainLoop(std::function<void()> task) {
  if (RunLoop::isMainThread())
    task();
  else
    RunLoop::main().post(std::move(task));
}

void CardNumberRead::backToForm(ViewController& form) {
  if (auto* nav = form.navigationController(); nav && nav->topViewController() != &form)
    nav->popToViewController(&form, false);
}

void CardNumberRead::start(const std::shared_ptr<ViewController>& form, Fill fill, Shown shown) {
  cancel();
  token_ = std::make_shared<int>(0);
  std::weak_ptr<int> alive = token_;
  std::weak_ptr<ViewController> weakForm = form;
  auto finish = [this, alive] {
    if (alive.lock()) token_.reset();
  };
  // The waiting screen of this read, made now and shown only when the reader waits for the card.
  std::shared_ptr<ViewController> swipe = std::make_shared<SwipeViewController>();
  RQPOSManager::sharedRQPOSManager()->getCardNumber(
      [alive, weakForm, finish, swipe](const std::string& message, int state) {
        onMainLoop([alive, weakForm, finish, swipe, message, state] {
          auto self = weakForm.lock();
          // A read cancelled (the form left, or a newer read started) or a form already let go:
          // its late reports would push or fill screens that are no longer the read's.
          if (!alive.lock() || !self) return;
          auto* nav = self->navigationController();
          if (state == kPOSStateWaitingForCard && nav &&
              !dynamic_cast<SwipeViewController*>(nav->topViewController())) {
            nav->pushViewController(swipe, true);
          } else if (state == kPOSStateEnded) {
            // The read ended without a number (the reader's error, or the user's cancel): the reader
            // manager sends no result after state 2, so its error is told here or not at all.
            finish();
            backToForm(*self);
            if (!message.empty() && message != kCancelledText) failed(message);
          }
        });
      },
      [alive, weakForm, fill = std::move(fill), finish, shown](const std::string& text, bool failed) {
        onMainLoop([alive, weakForm, fill, finish, shown, text, failed] {
          auto self = weakForm.lock();
          // A read cancelled (the form left, or a newer read started) or a form already let go:
          // its late reports would push or fill screens that are no longer the read's.
          if (!alive.lock() || !self) return;
          finish();
          backToForm(*self);
          if (failed) return CardNumberRead::failed(text);
          // A masked number would be bound as a wrong card (plainly wrong data): refused with advice.
          if (hasMaskedDigits(text)) return CardNumberRead::failed(kMaskedCardNumberText);
          fill(shown == Shown::GroupedByFour ? withdrawal::groupedByFour(text) : text);
        });
      });
}

void CardNumberRead::failed(const std::string& message) {
  AlertView::make(withdrawal::kPromptTitle, message, nullptr, std::string("确定"))->show();
}

void CardNumberRead::cancel() {
  if (!token_) return;
  token_.reset();
  RQPOSManager::sharedRQPOSManager()->cancelSwipeAction();
}

}  // namespace lumo
