/*
 * Ties seventeen screen classes to string keys in the platform's screen registry, so this one file
 * depends on all their headers while the header that declares the function needs none of them. A
 * single function without arguments does the whole job, and its entries are added when it is
 * called, not by static initialisers. No screen is handed any data here.
 */
#include "withdrawal/WithdrawalScreens.h"

#include "platform/ui/ScreenRegistry.h"
#include "withdrawal/BankBalanceViewController.h"
#include "withdrawal/BankBranchSelectViewController.h"
#include "withdrawal/BankCardAddViewController.h"
#include "withdrawal/BankCardInfoViewController.h"
#include "withdrawal/BankSelectViewController.h"
#include "withdrawal/CheckRealNameController.h"
#include "withdrawal/CitySelectViewController.h"
#include "withdrawal/PassportViewController.h"
#include "withdrawal/PhotoExampleViewController.h"
#include "withdrawal/ProvinceSelectViewController.h"
#include "withdrawal/SeniorCertificationViewController.h"
#include "withdrawal/UploadPhotoViewController.h"
#include "withdrawal/WithdrawCardAddViewController.h"
#include "withdrawal/WithdrawCardTableViewController.h"
#include "withdrawal/WithdrawNextViewController.h"
#include "withdrawal/WithdrawUserInfoViewController.h"
#include "withdrawal/WithdrawViewController.h"

namespace lumo {

// Each key is typed by hand and matches its class name letter for letter. The compiler checks the
// type but not the text, so a renamed class would keep its old key and a mistyped key would still
// build.
void registerWithdrawalScreens() {
  using platform::ScreenRegistry;
  ScreenRegistry::add<WithdrawUserInfoViewController>("WithdrawUserInfoViewController");
  ScreenRegistry::add<WithdrawCardTableViewController>("WithdrawCardTableViewController");
  ScreenRegistry::add<WithdrawCardAddViewController>("WithdrawCardAddViewController");
  // The constructor takes no arguments, so a screen made this way starts with a default card until
  // setBankcard supplies the picked one.
  ScreenRegistry::add<WithdrawViewController>("WithdrawViewController");
  ScreenRegistry::add<WithdrawNextViewController>("WithdrawNextViewController");
  ScreenRegistry::add<BankSelectViewController>("BankSelectViewController");
  ScreenRegistry::add<BankBranchSelectViewController>("BankBranchSelectViewController");
  ScreenRegistry::add<ProvinceSelectViewController>("ProvinceSelectViewController");
  ScreenRegistry::add<CitySelectViewController>("CitySelectViewController");
  // Differs from the WithdrawCardAddViewController entry only in its prefix; swapping the two
  // types would still compile.
  ScreenRegistry::add<BankCardAddViewController>("BankCardAddViewController");
  ScreenRegistry::add<BankCardInfoViewController>("BankCardInfoViewController");
  ScreenRegistry::add<CheckRealNameController>("CheckRealNameController");
  ScreenRegistry::add<UploadPhotoViewController>("UploadPhotoViewController");
  ScreenRegistry::add<PhotoExampleViewController>("PhotoExampleViewController");
  ScreenRegistry::add<PassportViewController>("PassportViewController");
  ScreenRegistry::add<SeniorCertificationViewController>("SeniorCertificationViewController");
  ScreenRegistry::add<BankBalanceViewController>("BankBalanceViewController");
}

}  // namespace lumo
