#pragma once
// The Bluetooth scan screen a Bluetooth adapter opens in a window of its own while it has no
// link: the readers found nearby (each once, in order of arrival), picked to connect; back
// cancels the scan.
#include <memory>
#include <vector>

#include "readers/adapter/BTScanViewControllerDelegate.h"
#include "readers/adapter/VKPOSDelegate.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"
#include "shell/MsgHelp.h"
#include "shell/VKActivityView.h"

namespace lumo {

class BTScanViewController : public platform::ViewController,
                             public platform::TableViewDataSource,
                             public platform::TableViewDelegate {
 public:
  BTScanViewController();

  void loadView() override;
  void viewDidLoad() override;

  // Starts a new scan with an empty list.
  void refresh();
  void posDidConnect();
  void leftAction();

  int tableView_numberOfRowsInSection(platform::TableView&, int) override;
  platform::TableViewCellRef tableView_cellForRowAtIndexPath(platform::TableView&,
                                                             platform::IndexPath ip) override;
  void tableView_didSelectRowAtIndexPath(platform::TableView&, platform::IndexPath ip) override;

  // The adapter that opened the screen (not owned) and its reader type code.
  void setDelegate(const std::shared_ptr<BTScanViewControllerDelegate>& d) { delegate_ = d; }
  std::shared_ptr<BTScanViewControllerDelegate> delegate() const { return delegate_.lock(); }
  int posType() const { return posType_; }
  void setPosType(int t) { posType_ = t; }

  const std::vector<BTFoundDeviceRef>& listArray() const { return listArray_; }
  platform::TableView* tableView() const { return tableView_.get(); }
  VKActivityView* titleView() const { return titleView_.get(); }

  // The picture of a found reader by reader type code (none for other codes).
  static std::string pictureFor(int posType);

 private:
  void found(const std::vector<BTFoundDeviceRef>& devices);

  std::vector<BTFoundDeviceRef> listArray_;
  std::weak_ptr<BTScanViewControllerDelegate> delegate_;
  int posType_ = 0;
  std::shared_ptr<platform::TableView> tableView_;
  std::shared_ptr<VKActivityView> titleView_;
};

}  // namespace lumo
