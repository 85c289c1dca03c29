/*
 * Fetches the list of banks and hands the picked one to the form. The query goes out once, when
 * the view loads; its answer replaces the table's rows, and handBack passes a picked row on
 * through BankSelectDelegate.
 */
#include "withdrawal/BankSelectViewController.h"

#include "foundation/records/ModelTradeControl.h"
#include "payment/PayDeviceViewController.h"
#include "platform/ui/Image.h"
#include "platform/ui/TableViewCell.h"
#include "shell/ShellConstants.h"
#include "withdrawal/WithdrawalTexts.h"

namespace lumo {

using namespace lumo::platform;

BankSelectViewController::BankSelectViewController()
    : RowPickerViewController("BankSelectViewController", "bankName") {}

void BankSelectViewController::viewDidLoad() {
  RowPickerViewController::viewDidLoad();
  setTitle("选择银行");
  initBackTitle(std::string("back"));
  apiCheck();
}

void BankSelectViewController::apiCheck() {
  // When the query is skipped nothing else fills the table here.
  if (ModelTradeControl::skipByRequest(withdrawal::switchKey("GetBankHeadQuarter"))) return;
  PyConn::AsyncRequest(
      requestDelegate(),
      Value::dict({{"application", "GetBankHeadQuarter"}, {"token", "0000"}, {"obj_loading", "请稍候..."}}));
}

void BankSelectViewController::requestFinished(const PyRequestRef& request) {
  auto reply = request ? parseRequest(*request) : std::nullopt;
  if (!reply) return showErrorMsg(kNetworkErrorText);
  // An answer to another application is dropped without a message.
  if (reply->getString("application") == "GetBankHeadQuarter") handleGetBankHeadQuarter(*reply);
}

void BankSelectViewController::handleGetBankHeadQuarter(const Value& reply) {
  // The list is what the reply holds, whatever its code says (nothing when it holds none); a list
  // that cannot be read leaves the rows as they were.
  const Value& rows = reply["resultBean"];
  if (rows.isNull())
    setTableData(Value::array());
  else if (rows.isArray())
    setTableData(rows);
}

void BankSelectViewController::handBack(ViewController& form, const Value& row) {
  // The form arrives as a plain ViewController, so the cast finds out whether it also takes banks;
  // one that does not gets nothing, and the pick has no effect.
  if (auto* target = dynamic_cast<BankSelectDelegate*>(&form)) target->setTheBank(row);
}

void BankSelectViewController::decorate(TableViewCell& cell, const Value& row) {
  // The picture is looked up by the row's bankId, not by the name shown beside it.
  cell.imageView().setImage(Image::named(UserSwipeCardController::bankPictureName(row.getString("bankId"))));
  cell.setBackgroundColor(Color::white());
  cell.contentView().setBackgroundColor(Color::white());
}

}  // namespace lumo
