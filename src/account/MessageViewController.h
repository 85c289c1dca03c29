#pragma once
// The message centre: the user's notices (segment 0) and personal messages (segment 1) as the
// message store keeps them on the phone, refreshed from the server on every appearance, segment
// change and "刷新"; opening a message marks it read, deleting removes it from the phone only.
#include <memory>
#include <string>
#include <vector>

#include "foundation/records/MessageList.h"
#include "platform/ui/Controls.h"
#include "platform/ui/TableView.h"
#include "shell/LumoViewController.h"

namespace lumo {

class MessageViewController : public LumoViewController,
                              public platform::TableViewDataSource,
                              public platform::TableViewDelegate {
 public:
  explicit MessageViewController(std::string nibName = "MessageViewController");

  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;

  void changeAction();
  void reloadList();
  void requestPublicNotice();
  // The chosen kind: personal messages (segment 1) or notices.
  bool messagesChosen() const;

  int tableView_numberOfRowsInSection(platform::TableView&, int) override;
  platform::TableViewCellRef tableView_cellForRowAtIndexPath(platform::TableView& table,
                                                             platform::IndexPath ip) override;
  std::optional<double> tableView_heightForRowAtIndexPath(platform::TableView&, platform::IndexPath) override;
  void tableView_didSelectRowAtIndexPath(platform::TableView& table, platform::IndexPath ip) override;
  bool tableView_canEditRowAtIndexPath(platform::TableView&, platform::IndexPath) override { return true; }
  std::optional<platform::CellEditingStyle> tableView_editingStyleForRowAtIndexPath(
      platform::TableView&, platform::IndexPath) override;
  std::optional<std::string> tableView_titleForDeleteConfirmationButtonForRowAtIndexPath(
      platform::TableView&, platform::IndexPath) override;
  void tableView_commitEditingStyle_forRowAtIndexPath(platform::TableView& table,
                                                      platform::CellEditingStyle style,
                                                      platform::IndexPath ip) override;

  const std::vector<MessageListRef>& listArray() const { return listArray_; }
  platform::TableView* listView() const { return listView_.get(); }
  platform::SegmentedControl* segmentBtn() const { return segmentBtn_.get(); }

 private:
  void show(bool messages, const std::vector<MessageListRef>& list);
  std::vector<MessageListRef> listArray_;
  std::shared_ptr<platform::TableView> listView_;
  std::shared_ptr<platform::SegmentedControl> segmentBtn_;
};

}  // namespace lumo
