// Traffic fines and utility bills. Fines: the cities with their vehicle rules
// ("TrafficSeachCity"), a vehicle's unpaid violations ("TrafficSeaFiOrder") and the fine order of
// one of them ("TrafficInsertOrder", its "orderInfo" the amount in yuan and the fine order's id);
// each answers "RESULT" in its "resultBean" beside "respCode". Bills: the collecting companies of
// a kind of bill with their bar-code layouts ("ChargeOrganizationCode", a second result code in
// "result"). An order of either merchant must name an unpaid fine or bill for its exact amount
// (BillStore marks it paid with the payment).
#include <nlohmann/json.hpp>

#include "sim/sandbox/ops/FieldChecks.h"
#include "sim/sandbox/ops/Operation.h"
#include "sim/sandbox/store/SandboxStore.h"

namespace lumo::sandbox {

using json = nlohmann::json;

namespace {

constexpr codes::Code kBlNoFine{"0121", "罚单不存在或已缴费"};
constexpr codes::Code kBlFineAmount{"0122", "缴费金额与罚款金额不符"};
constexpr codes::Code kBlNoBill{"0123", "账单不存在"};
constexpr codes::Code kBlBillPaid{"0124", "该账单已缴费"};
constexpr codes::Code kBlBillAmount{"0125", "缴费金额与账单金额不符"};
constexpr codes::Code kBlBillRemark{"0126", "账单信息有误"};
constexpr const char* kBlResultOk = "0000";

// A reply with the traffic operations' "resultBean": "RESULT" and, on a refusal, "ERROR_MSG".
SandboxReply trafficReply(const Call& c, json bean, const std::string& result = kBlResultOk,
                          const std::string& message = "") {
  bean["RESULT"] = result;
  bean["ERROR_MSG"] = message;
  SandboxReply reply(c.op(), codes::kOk.code, "查询成功");
  reply.setDataJson(json{{"resultBean", bean}}.dump());
  return reply;
}

VehicleQuery vehicleQuery(const Call& c) {
  return {c.req.get("cityId"), c.req.get("carNumber"), c.req.get("carCode"), c.req.get("carDriveNumber"),
          c.req.get("carOwner")};
}

SandboxReply trafficSearchCity(Call& c) {
  json list = json::array();
  for (const auto& city : c.store.bills().cities())
    list.push_back({{"cityID", city.cityId},
                    {"cityName", city.cityName},
                    {"name", city.name},
                    {"carNumberPrefix", city.carNumberPrefix},
                    {"carCodeLen", city.carCodeLen},
                    {"carEngineLen", city.carEngineLen}});
  return trafficReply(c, json{{"ruleList", list}});
}

SandboxReply trafficSearchFines(Call& c) {
  std::vector<Violation> found;
  switch (c.store.bills().violations(vehicleQuery(c), &found)) {
    case VehicleMatch::NoCity:
      return trafficReply(c, json::object(), "0002", "暂不支持该城市");
    case VehicleMatch::NoVehicle:
      return trafficReply(c, json::object(), "0001", "车辆信息有误，请核对后重试");
    case VehicleMatch::Found:
      break;
  }
  json list = json::array();
  for (const auto& v : found)
    list.push_back({{"fineTime", v.fineTime},
                    {"degree", v.degree},
                    {"fineAmt", v.fineAmt},
                    {"latefine", v.lateFine},
                    {"place", v.place},
                    {"reason", v.reason},
                    {"secondaryUnicode", v.code}});
  return trafficReply(c, json{{"recordList", list}});
}

SandboxReply trafficInsertOrder(Call& c) {
  std::string problem;
  auto order = c.store.bills().fineOrder(vehicleQuery(c), c.req.get("secondaryUniqueCode"), c.sessionMobile,
                                         "JF" + c.store.payments().nextOrderId(c.now.date + c.now.time),
                                         c.now.unixSeconds, &problem);
  if (!order) return trafficReply(c, json::object(), "0003", problem.empty() ? "下单失败，请稍后重试" : problem);
  return trafficReply(c, json{{"orderInfo", {{"orderAmt", yuanText(order->amount)}, {"orderId", order->orderId}}}});
}

SandboxReply chargeOrganizationCode(Call& c) {
  json list = json::array();
  for (const auto& co : c.store.bills().companies(c.req.get("bill_type")))
    list.push_back({{"code", co.code},
                    {"name", co.name},
                    {"clength", co.clength},
                    {"cmoney", co.cmoney},
                    {"cdate", co.cdate}});
  json result = list.empty() ? json{{"resultCode", "0001"}, {"message", "该类型暂无收费机构"}}
                             : json{{"resultCode", kBlResultOk}, {"message", "查询成功"}};
  SandboxReply reply(c.op(), codes::kOk.code, "查询成功");
  reply.setDataJson(json{{"result", result}, {"resultBean", list}}.dump());
  return reply;
}

// The remark of a bill order: "kind|account type|company|bar code|month|".
std::vector<std::string> billRemarkFields(const std::string& remark) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t bar; (bar = remark.find('|', start)) != std::string::npos; start = bar + 1)
    out.push_back(remark.substr(start, bar - start));
  if (start != remark.size()) out.clear();  // every field ends with "|"
  return out;
}

}  // namespace

std::optional<codes::Code> billOrderProblem(Call& c, const std::string& merchantId, int64_t amount,
                                            const std::string& desc, const std::string& remark) {
  auto& bills = c.store.bills();
  if (merchantId == kTrafficFineMerchant) {
    auto fine = bills.payableFine(desc, c.sessionMobile);
    if (!fine) return kBlNoFine;
    if (fine->amount != amount) return kBlFineAmount;
  } else if (merchantId == kUtilityBillMerchant) {
    auto bill = bills.bill(desc);
    if (!bill) return kBlNoBill;
    if (bill->paid) return kBlBillPaid;
    if (bill->amount != amount) return kBlBillAmount;
    const auto fields = billRemarkFields(remark);
    auto company = bills.company(bill->company);
    if (fields.size() != 5 || !company || fields[0] != company->billType || fields[2] != company->code ||
        fields[3] != desc || fields[4] != bill->month)
      return kBlBillRemark;
  }
  return std::nullopt;
}

void registerBillOperations(OperationTable& t) {
  t.add({"TrafficSeachCity", Session::Required, Repeat::Replay, &trafficSearchCity});
  t.add({"TrafficSeaFiOrder", Session::Required, Repeat::Replay, &trafficSearchFines});
  t.add({"TrafficInsertOrder", Session::Required, Repeat::Replay, &trafficInsertOrder});
  t.add({"ChargeOrganizationCode", Session::Required, Repeat::Replay, &chargeOrganizationCode});
}

}  // namespace lumo::sandbox
