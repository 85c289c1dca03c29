/*
 * Draws one bank card as a tile and turns touches into calls on its owner, parentView_. fingerDown
 * posts a delayed long press on the main run loop and fingerUp cancels it; if it fires first, the
 * tile enters remove mode. inRemove_ holds that mode and decides what a tap means: it selects the
 * card, or just leaves remove mode. The tile never deletes itself, it asks the owner to.
 */
#include "withdrawal/CardCell.h"

#include <algorithm>
#include <chrono>

#include "foundation/services/Utils.h"
#include "payment/PayDeviceViewController.h"
#include "platform/core/Clock.h"
#include "platform/core/RunLoop.h"
#include "platform/ui/EventRecorder.h"
#include "platform/ui/Image.h"

namespace lumo {

using namespace lumo::platform;

namespace {

constexpr const char* kLongPressKey = "CardCell.longPress";
constexpr double kIconWidth = 60;

}  // namespace

CardCell::CardCell() : View(Rect(0, 0, 150, 100)) {
  bankIconImg_ = std::make_shared<ImageView>(Rect(10, 10, kIconWidth, kIconWidth));
  bankIconImg_->setOutletName("bankIconImg");
  nameLbl_ = std::make_shared<Label>(Rect(10, 72, 130, 12));
  nameLbl_->setOutletName("nameLbl");
  cardNoLbl_ = std::make_shared<Label>(Rect(10, 86, 130, 12));
  cardNoLbl_->setOutletName("cardNoLbl");
  removeBtnMock_ = std::make_shared<View>(Rect(118, 0, 32, 32));
  removeBtnMock_->setOutletName("removeBtnMock");
  removeBtn_ = std::make_shared<Button>(Rect(122, 4, 24, 24), ButtonType::Custom);
  removeBtn_->setOutletName("removeBtn");
  removeBtn_->setTitle(std::string("删除"));
  removeBtn_->addTarget(TouchUpInside, [this](Control&) { removeBtnTapped(); });
  for (auto v : std::initializer_list<std::shared_ptr<View>>{bankIconImg_, nameLbl_, cardNoLbl_,
                                                             removeBtnMock_, removeBtn_})
    addSubview(v);
  showRemove(false);
  // The tap recogniser does not cancel other touches: the remove button keeps its own.
  addTapHandler([this](View&) { myCellTapPressed(); });
}

void CardCell::setcardInfo(const ModelBankCard& card) {
  nameLbl_->setText(card.cardUserName.value_or(""));
  cardNoLbl_->setText(Utils::newCardString(card.cardCardNo.value_or("")));
  setICon(card);
}

void CardCell::setICon(const ModelBankCard& card) {
  auto picture = Image::named(UserSwipeCardController::bankPictureName(card.bankId.value_or("")));
  bankIconImg_->setImage(picture);
  // As wide as the tile's icon place, as high as the picture's proportions allow (60 at most);
  // a picture of unknown size keeps the square.
  const Size size = picture->size();
  // A 120 by 60 picture gets a height of 60 * 60 / 120 = 30; a 50 by 100 one would need 120 and is
  // held at 60. The width test also prevents a division by zero.
  const double height =
      size.width > 0 ? std::min(kIconWidth, kIconWidth * size.height / size.width) : kIconWidth;
  Rect frame = bankIconImg_->frame();
  bankIconImg_->setFrame(Rect(frame.origin, Size{kIconWidth, height}));
}

void CardCell::showRemove(bool on) {
  // The flag and the two views change together here, so that a tap acts on the mode the user sees.
  inRemove_ = on;
  removeBtn_->setHidden(!on);
  removeBtnMock_->setHidden(!on);
}

void CardCell::fingerDown() {
  // A press still pending is dropped first, so a new touch starts the wait again.
  RunLoop::main().cancel(this, kLongPressKey);
  // The task holds the tile weakly: a tile destroyed during the wait is not kept alive, and the
  // task then does nothing.
  std::weak_ptr<View> weak = weak_from_this();
  RunLoop::main().postDelayed(
      std::chrono::duration_cast<Duration>(std::chrono::duration<double>(kLongPressSeconds)),
      [weak] {
        if (auto self = std::static_pointer_cast<CardCell>(weak.lock())) self->myCellLongPressed();
      },
      this, kLongPressKey);
}

void CardCell::fingerUp() {
  RunLoop::main().cancel(this, kLongPressKey);
}

void CardCell::myCellTapPressed() {
  if (inRemove_) {
    showRemove(false);
    return;
  }
  if (auto* owner = parentView_.get()) owner->collectionView_didSelectItemAtIndexPath(*this, tag());
}

void CardCell::myCellLongPressed() {
  // Checked when the press fires, not when the finger lands.
  if (!enableRemove_) return;
  showRemove(true);
  // The shake runs 5 to either side of the tile's middle: a tile 150 wide at x 0 moves between 70
  // and 80.
  const double x = frame().midX();
  shake_ = Shake{"position", x - 5, x + 5, 0.05, 4, true};
  EventRecorder::record("animation", "position", outletName(), true);
}

void CardCell::removeBtnTapped() {
  if (auto* owner = parentView_.get()) owner->remove(*this);
}

}  // namespace lumo
