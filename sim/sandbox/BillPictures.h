#pragma once
// The utility bills' bar codes as pictures: at start the sandbox adds the demo bills of this
// month and the month before and draws the bar code (Code 128) of each account's newest bill
// into its data folder as "bill-<account>.png" (a name that stays from month to month), with an
// index "bills.json" (file, company, amount, code, month, paid) that the terminal's help reads.
#include <string>
#include <vector>

#include "sim/sandbox/store/BillStore.h"

namespace lumo::sandbox {

struct BillPicture {
  std::string file;  // name inside the data folder
  std::string companyName;
  Bill bill;
};

// Seeds the bills of `yyyymm` and draws the pictures; false (with the
// reason) when a picture cannot be drawn or written.
bool drawBillPictures(BillStore& bills, const std::string& dataDir, const std::string& yyyymm,
                      std::vector<BillPicture>* drawn, std::string* error);

}  // namespace lumo::sandbox
