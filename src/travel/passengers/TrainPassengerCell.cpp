/*
 * Lays out one traveller row and refills it from a record. The constructor builds the views once;
 * initCellData and showUpdateControl then run each time the table reuses the cell, so each must
 * replace what the previous traveller left.
 */
#include "travel/passengers/TrainPassengerCell.h"

#include "travel/passengers/TravellerEntry.h"

namespace lumo {

using namespace lumo::platform;

namespace {

std::shared_ptr<JXLabel> cellLabel(View& parent, Rect frame, const char* outlet) {
  auto label = std::make_shared<JXLabel>(frame);
  label->setOutletName(outlet);
  label->setFont(Font::system(15));
  parent.addSubview(label);
  return label;
}

}  // namespace

TrainPassengerCell::TrainPassengerCell() : TableViewCell(TableViewCellStyle::Default, kIdentifier) {
  setBackgroundColor(Color::clear());
  View& c = contentView();
  name = cellLabel(c, Rect(15, 8, 100, 24), "name");
  mobileNo = cellLabel(c, Rect(120, 8, 120, 24), "mobileNo");
  pidType = cellLabel(c, Rect(15, 36, 100, 24), "pidType");
  pid = cellLabel(c, Rect(120, 36, 150, 24), "pid");
  updateImageView = std::make_shared<ImageView>(Rect(250, 24, 20, 20));
  updateImageView->setOutletName("updateImageView");
  updateImageView->setImage(Image::named("edit.png"));
  c.addSubview(updateImageView);
  // The button is 40 by 40 around the 20 by 20 picture, 10 points wider on each side, and is added
  // later so that it lies on top and takes the taps.
  updateBtn = std::make_shared<Button>(Rect(240, 14, 40, 40), ButtonType::Custom);
  updateBtn->setOutletName("updateBtn");
  updateBtn->setAccessibilityLabel("修改");
  c.addSubview(updateBtn);
  showUpdateControl(false);
}

void TrainPassengerCell::initCellData(const Value& traveller) {
  name->setText(traveller.getString("CNAME"));
  mobileNo->setText(traveller.getString("MOBILENO"));
  pidType->setText(traveller.getString("PIDTYPE"));
  pid->setText(TravellerEntry::maskedPid(traveller.getString("PID")));
  linkManNum = traveller.getString("CID");
}

// The old action is removed first even when showing again; otherwise a reused cell would gather
// actions and one tap could open the form several times.
void TrainPassengerCell::showUpdateControl(bool shown, Control::Action action) {
  updateBtn->setHidden(!shown);
  updateImageView->setHidden(!shown);
  updateBtn->removeTarget(this);
  if (shown && action) updateBtn->addTarget(TouchUpInside, std::move(action), this);
}

}  // namespace lumo
