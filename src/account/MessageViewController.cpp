#include "account/MessageViewController.h"

#include "account/NoticeCell.h"
#include "account/PublicNoticeViewController.h"
#include "foundation/records/ModelMessage.h"
#include "platform/core/RunLoop.h"
#include "platform/ui/NavigationController.h"
#include "shell/ScreenAction.h"
#include "shell/VKBarButtonItem.h"

namespace lumo {

using platform::Rect;

MessageViewController::MessageViewController(std::string nibName) : LumoViewController(std::move(nibName)) {}

void MessageViewController::loadView() {
  auto root = std::make_shared<platform::View>(Rect(0, 0, 320, 568));
  listView_ = std::make_shared<platform::TableView>(Rect(0, 0, 320, 568));
  listView_->setOutletName("listView");
  segmentBtn_ = std::make_shared<platform::SegmentedControl>(std::vector<std::string>{"公告", "消息"});
  segmentBtn_->setOutletName("segmentBtn");
  segmentBtn_->setSelectedSegmentIndex(0);
  root->addSubview(listView_);
  setView(root);
}

void MessageViewController::viewDidLoad() {
  LumoViewController::viewDidLoad();
  setTitle("消息中心");
  navigationItem().setTitleView(segmentBtn_);
  segmentBtn_->addTarget(platform::ValueChanged, screenAction(this, &MessageViewController::changeAction),
                         this);
  listArray_.clear();
  initBackTitle(std::string("back"));
  navigationItem().setRightBarButtonItem(
      std::make_shared<VKBarButtonItem>("刷新", platform::BarButtonItemStyle::Bordered,
                                        screenAction(this, &MessageViewController::requestPublicNotice)));
  listView_->setDataSource(this);
  listView_->setDelegate(this);
  auto footer = std::make_shared<platform::View>();
  footer->setBackgroundColor(platform::Color::clear());
  listView_->setTableFooterView(footer);
}

void MessageViewController::viewWillAppear(bool animated) {
  LumoViewController::viewWillAppear(animated);
  requestPublicNotice();
}

void MessageViewController::reloadList() {
  listView_->reloadData();
}

void MessageViewController::changeAction() {
  requestPublicNotice();
}

bool MessageViewController::messagesChosen() const {
  return segmentBtn_->selectedSegmentIndex() == 1;
}

void MessageViewController::requestPublicNotice() {
  const bool messages = messagesChosen();
  std::weak_ptr<platform::ViewController> weak = weak_from_this();
  ModelMessage::newMessage(messages, [weak, messages](const std::vector<MessageListRef>& list) {
    if (auto self = std::dynamic_pointer_cast<MessageViewController>(weak.lock())) self->show(messages, list);
  });
}

void MessageViewController::show(bool messages, const std::vector<MessageListRef>& list) {
  // A list of the other kind (a refresh answered after the user switched) is not this one's.
  if (messages != messagesChosen()) return;
  // Nor is one whose rows are of the other kind: the store answers its one kept block with the
  // stored list of the kind the arriving rows belong to, whichever refresh kept the block.
  for (const auto& row : list)
    if (row && row->isPersonal() != messages) return;
  listArray_ = list;
  listView_->reloadData();
}

int MessageViewController::tableView_numberOfRowsInSection(platform::TableView&, int) {
  return static_cast<int>(listArray_.size());
}

platform::TableViewCellRef MessageViewController::tableView_cellForRowAtIndexPath(platform::TableView& table,
                                                                                  platform::IndexPath ip) {
  auto cell =
      std::dynamic_pointer_cast<NoticeCell>(table.dequeueReusableCellWithIdentifier(NoticeCell::kIdentifier));
  if (!cell) cell = std::make_shared<NoticeCell>();
  cell->setSelectionStyle(platform::CellSelectionStyle::None);
  // For 0.5 s after a deletion the table still counts the old rows: one scrolled into view past the
  // shortened list stays blank until the reload rather than reading past the list.
  if (ip.row >= 0 && static_cast<size_t>(ip.row) < listArray_.size())
    cell->setElements(*listArray_[static_cast<size_t>(ip.row)]);
  return cell;
}

std::optional<double> MessageViewController::tableView_heightForRowAtIndexPath(platform::TableView&,
                                                                               platform::IndexPath) {
  return 55;
}

void MessageViewController::tableView_didSelectRowAtIndexPath(platform::TableView&, platform::IndexPath ip) {
  // For 0.5 s after a deletion the table still shows the old rows: a tap on the last one would read
  // past the list.
  if (ip.row < 0 || static_cast<size_t>(ip.row) >= listArray_.size()) return;
  auto message = listArray_[static_cast<size_t>(ip.row)];
  if (!message->read) message->read = true;
  ModelMessage::saveMsg();
  auto detail = std::make_shared<PublicNoticeViewController>();
  detail->setNoticeMessage(message);
  if (auto* nav = navigationController()) nav->pushViewController(detail, true);
}

std::optional<platform::CellEditingStyle> MessageViewController::tableView_editingStyleForRowAtIndexPath(
    platform::TableView&, platform::IndexPath) {
  return platform::CellEditingStyle::Delete;
}

std::optional<std::string> MessageViewController::tableView_titleForDeleteConfirmationButtonForRowAtIndexPath(
    platform::TableView&, platform::IndexPath) {
  return std::string("删除");
}

void MessageViewController::tableView_commitEditingStyle_forRowAtIndexPath(platform::TableView&,
                                                                           platform::CellEditingStyle,
                                                                           platform::IndexPath ip) {
  // Past the list: a second deletion within the 0.5 s before the table reloads would read past it.
  if (ip.row < 0 || static_cast<size_t>(ip.row) >= listArray_.size()) return;
  ModelMessage::deleteObject(listArray_[static_cast<size_t>(ip.row)]);
  listArray_.erase(listArray_.begin() + ip.row);
  platform::RunLoop::main().postDelayed(
      platform::seconds(0.5), screenAction(this, &MessageViewController::reloadList), this, "reloadList");
}

}  // namespace lumo
