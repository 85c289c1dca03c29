#include "withdrawal/BankBranchSelectViewController.h"

#include "foundation/records/ModelTradeControl.h"
#include "shell/ShellConstants.h"
#include "withdrawal/WithdrawalTexts.h"

namespace lumo {

using namespace lumo::platform;

BankBranchSelectViewController::BankBranchSelectViewController()
    : RowPickerViewController("BankBranchSelectViewController", "bankName") {}

void BankBranchSelectViewController::loadView() {
  RowPickerViewController::loadView();
  searchBar_ = std::make_shared<SearchBar>(Rect(0, 0, 320, 44));
  searchBar_->setOutletName("searchBar");
  mainTable_->setFrame(Rect(0, 44, 320, 524));
  view().addSubview(searchBar_);
}

void BankBranchSelectViewController::viewDidLoad() {
  RowPickerViewController::viewDidLoad();
  setTitle("选择支行");
  initBackTitle(std::string("back"));
  searchBar_->setText("");
  searchBar_->setDelegate(this);
}

void BankBranchSelectViewController::viewDidAppear(bool animated) {
  RowPickerViewController::viewDidAppear(animated);
  if (provinceId_.empty()) return refuseAndClose("请先选择省份");
  if (cityId_.empty()) return refuseAndClose("请先选择城市");
  if (bankId_.empty()) return refuseAndClose("请先选择银行");
  requestBankList(searchBar_->text(), 0);
}

void BankBranchSelectViewController::searchBarSearchButtonClicked(SearchBar& bar) {
  bar.resignResponder(true);
  bar.setShowsCancelButton(false);
  requestBankList(bar.text(), 0);
}

void BankBranchSelectViewController::requestBankList(const std::string& condition, size_t offset) {
  if (ModelTradeControl::skipByRequest(withdrawal::switchKey("GetBankBranch"))) return;
  if (offset == 0) {
    // A first page replaces whatever is shown or still coming: a page still in flight would
    // otherwise block the new search and fill the list with rows of the old search text.
    setTableData(Value::array());
    pageEnd_ = false;
    inFlight_.reset();
  }
  if (inFlight_) return;
  inFlight_ = PyConn::AsyncRequest(requestDelegate(), Value::dict({{"application", "GetBankBranch"},
                                                                   {"bankId", bankId_},
                                                                   {"bankProvinceId", provinceId_},
                                                                   {"bankCityId", cityId_},
                                                                   {"condition", condition},
                                                                   {"offset", std::to_string(offset)},
                                                                   {"obj_loading", "查询中,请稍等"}}));
}

void BankBranchSelectViewController::requestFailed(const PyRequestRef& request) {
  // Only the page in flight ends loading: a failed page of a replaced search would otherwise let a
  // second request go while the new first page is still coming.
  if (request == inFlight_) inFlight_.reset();
}

void BankBranchSelectViewController::requestFinished(const PyRequestRef& request) {
  // A page of a search that has been replaced is dropped: its rows of the old search text would
  // otherwise fill the new list.
  if (request != inFlight_) return;
  inFlight_.reset();
  auto reply = request ? parseRequest(*request) : std::nullopt;
  if (!reply) return showErrorMsg(kNetworkErrorText);
  if (reply->getString("application") == "GetBankBranch" && reply->getString("respCode") == withdrawal::kOk)
    return handleGetBankBranch(*reply);
  const std::string desc = reply->getString("respDesc");
  // A refusal without "respDesc" would show an empty toast, a failure that says nothing: it gets the
  // text of an unreadable reply instead.
  showErrorMsg(desc.empty() ? kNetworkErrorText : desc);
}

void BankBranchSelectViewController::handleGetBankBranch(const Value& reply) {
  const Value& rows = reply["resultBean"];
  const Value& summary = reply["summary"];
  // Only the server's mark ends paging: a short or empty page leaves it open.
  pageEnd_ = summary.isDict() && summary.getString("isLast") == "1";
  Value::Array all = tableData().isArray() ? tableData().asArray() : Value::Array{};
  if (rows.isArray())
    for (const auto& row : rows.asArray()) all.push_back(row);
  setTableData(Value(std::move(all)));
}

void BankBranchSelectViewController::scrollViewDidEndDragging(ScrollView& scroll, bool) {
  std::lock_guard lock(pageLock_);
  if (inFlight_ || pageEnd_) return;
  if (scroll.contentSize().height - scroll.contentOffset().y < kNextPageDistance)
    requestBankList(searchBar_->text(), tableData().size());
}

void BankBranchSelectViewController::handBack(ViewController& form, const Value& row) {
  if (auto* target = dynamic_cast<BankBranchSelectDelegate*>(&form)) target->setTheBankBranch(row);
}

}  // namespace lumo
