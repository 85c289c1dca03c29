/*
 * Hands the platform's screen registry one entry for each screen listed in the function below: the
 * class goes in as the template argument, its name as plain text. The credit card, transfer,
 * shopping card, ticket and card helper screens are entered here directly. Top-up and bill screens
 * are left to two functions of their own, called at the end, so one call covers the whole group.
 */
#include "services/ServicesScreens.h"

#include "platform/ui/ScreenRegistry.h"
#include "services/CardAddViewController.h"
#include "services/CardHelperViewController.h"
#include "services/CardManagerViewController.h"
#include "services/CreditCardAddViewController.h"
#include "services/CreditCardListViewController.h"
#include "services/CreditCardTableViewController.h"
#include "services/CreditcardPaymentViewController.h"
#include "services/SendMessageViewController.h"
#include "services/TransferCardAddViewController.h"
#include "services/TransferCardTableViewController.h"
#include "services/TransferViewController.h"
#include "services/bills/BillScreens.h"
#include "services/giftcard/ShoppingCardRecordViewController.h"
#include "services/giftcard/ShoppingCardViewController.h"
#include "services/giftcard/TicketBuyViewController.h"
#include "services/topup/TopUpScreens.h"

namespace lumo {

// Keeps no record of having run, so a second call would repeat every add.
void registerServicesScreens() {
  using platform::ScreenRegistry;
  // The compiler does not compare the text with the class: each name is spelled exactly as its
  // class here, and renaming a class leaves the old text in place.
  ScreenRegistry::add<CreditCardTableViewController>("CreditCardTableViewController");
  ScreenRegistry::add<CreditCardListViewController>("CreditCardListViewController");
  ScreenRegistry::add<CreditCardAddViewController>("CreditCardAddViewController");
  ScreenRegistry::add<CreditcardPaymentViewController>("CreditcardPaymentViewController");
  // The payee list and the add form also take a menu item, which sets their variant. The list
  // makes the form and the transfer itself, without these names, and passes the variant on through
  // setViewType.
  ScreenRegistry::add<TransferCardTableViewController>("TransferCardTableViewController");
  ScreenRegistry::add<TransferCardAddViewController>("TransferCardAddViewController");
  ScreenRegistry::add<TransferViewController>("TransferViewController");
  ScreenRegistry::add<ShoppingCardMainViewController>("ShoppingCardMainViewController");
  ScreenRegistry::add<ShoppingCardTypeViewController>("ShoppingCardTypeViewController");
  ScreenRegistry::add<ShoppingCardViewController>("ShoppingCardViewController");
  ScreenRegistry::add<ShoppingCardPayViewController>("ShoppingCardPayViewController");
  ScreenRegistry::add<ShoppingCardRecordViewController>("ShoppingCardRecordViewController");
  ScreenRegistry::add<ShoppingCardRecordListViewController>("ShoppingCardRecordListViewController");
  ScreenRegistry::add<ShoppingCardRecordDetailViewController>("ShoppingCardRecordDetailViewController");
  ScreenRegistry::add<TicketBuyViewController>("TicketBuyViewController");
  ScreenRegistry::add<TicketOrderListViewController>("TicketOrderListViewController");
  ScreenRegistry::add<CardManagerViewController>("CardManagerViewController");
  ScreenRegistry::add<CardAddViewController>("CardAddViewController");
  ScreenRegistry::add<CardBalanceViewController>("CardBalanceViewController");
  ScreenRegistry::add<CardHelperViewController>("CardHelperViewController");
  ScreenRegistry::add<SendMessageViewController>("SendMessageViewController");
  // Screens of these two groups belong in their own functions, not in the list above.
  registerTopUpScreens();
  registerBillScreens();
}

}  // namespace lumo
