/*
 * Seeds a month's demo bills, then turns each bill the store reports as newest into a PNG and one
 * entry of the index. The index is written last, so bills.json is replaced only when the pictures
 * it names are on disk. A failure returns false at once and leaves the pictures drawn so far in
 * place.
 */
#include "sim/sandbox/BillPictures.h"

#include <nlohmann/json.hpp>

#include "platform/media/BarCode.h"
#include "platform/media/ImageCodec.h"
#include "sim/sandbox/SandboxKeys.h"
#include "sim/sandbox/ops/Operation.h"

namespace lumo::sandbox {

bool drawBillPictures(BillStore& bills, const std::string& dataDir, const std::string& yyyymm,
                      std::vector<BillPicture>* drawn, std::string* error) {
  if (!bills.seedBills(yyyymm)) {
    if (error) *error = "cannot add the bills of " + yyyymm;
    return false;
  }
  nlohmann::json index = nlohmann::json::array();
  for (const auto& bill : bills.newestBills()) {
    const std::string file = "bill-" + bill.account + ".png";
    const std::string path = files::join(dataDir, file);
    std::string why;
    // Only this step is given `why`, so when PNG encoding or the file write fails the message
    // carries just the path.
    auto picture = platform::media::BarCode::code128(bill.barCode, 3, &why);
    auto png = picture ? platform::media::encodePng(*picture) : std::nullopt;
    if (!png || !files::writeAtomic(path, std::string(png->begin(), png->end()))) {
      if (error) *error = "cannot draw " + path + (why.empty() ? "" : ": " + why);
      return false;
    }
    auto company = bills.company(bill.company);
    // Without a company record the bill's own company key stands in for the name.
    const std::string companyName = company ? company->name : bill.company;
    index.push_back({{"file", file},
                     {"company", companyName},
                     {"amount", yuanText(bill.amount)},
                     {"code", bill.barCode},
                     {"month", bill.month},
                     {"paid", bill.paid}});
    if (drawn) drawn->push_back({file, companyName, bill});
  }
  if (!files::writeAtomic(files::join(dataDir, "bills.json"), index.dump(1) + "\n")) {
    if (error) *error = "cannot write bills.json";
    return false;
  }
  return true;
}

}  // namespace lumo::sandbox
