#pragma once
// A bank card tile for a grid of cards: the bank's picture, the holder and the number with its
// middle hidden. A tap chooses the card (or ends remove mode); a press held for a second, where
// removal is allowed, enters remove mode: the remove button shows and the tile shakes.
#include <memory>
#include <optional>
#include <string>

#include "foundation/records/ModelBankCard.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"
#include "platform/ui/Weak.h"

namespace lumo {

class CardCell;

// The screen that holds the tiles.
class CardCellDelegate : public platform::Weakable {
 public:
  // The grid's cell-selection callback: `cell` was chosen; `index` is its tag.
  virtual void collectionView_didSelectItemAtIndexPath(CardCell& cell, int index) = 0;
  // The cell's remove button was tapped.
  virtual void remove(CardCell& cell) = 0;
};

class CardCell : public platform::View {
 public:
  static constexpr double kLongPressSeconds = 1.0;

  // The shake of remove mode, as the platform's "position" animation would be added.
  struct Shake {
    std::string key;            // "position"
    double fromX = 0, toX = 0;  // the centre's x, 5 points left and right of it
    double duration = 0;        // seconds of one way
    int repeatCount = 0;
    bool autoreverses = false;
  };

  CardCell();

  void setcardInfo(const ModelBankCard& card);
  void setICon(const ModelBankCard& card);

  // Gestures. A finger that lands starts the long press, which begins after kLongPressSeconds
  // on the platform clock unless the finger lifts first.
  void fingerDown();
  void fingerUp();
  void myCellTapPressed();
  void myCellLongPressed();
  void removeBtnTapped();

  CardCellDelegate* parentView() const { return parentView_.get(); }
  void setParentView(CardCellDelegate* owner) { parentView_.reset(owner); }
  bool enableRemove() const { return enableRemove_; }
  void setEnableRemove(bool on) { enableRemove_ = on; }
  bool inRemove() const { return inRemove_; }
  void setInRemove(bool on) { inRemove_ = on; }
  const std::optional<Shake>& shake() const { return shake_; }

  platform::ImageView* bankIconImg() const { return bankIconImg_.get(); }
  platform::Label* nameLbl() const { return nameLbl_.get(); }
  platform::Label* cardNoLbl() const { return cardNoLbl_.get(); }
  platform::Button* removeBtn() const { return removeBtn_.get(); }
  platform::View* removeBtnMock() const { return removeBtnMock_.get(); }

  std::string kind() const override { return "card"; }

 private:
  void showRemove(bool on);

  std::shared_ptr<platform::ImageView> bankIconImg_;
  std::shared_ptr<platform::Label> nameLbl_, cardNoLbl_;
  std::shared_ptr<platform::Button> removeBtn_;
  std::shared_ptr<platform::View> removeBtnMock_;
  platform::WeakRef<CardCellDelegate> parentView_;
  bool enableRemove_ = false, inRemove_ = false;
  std::optional<Shake> shake_;
};

}  // namespace lumo
