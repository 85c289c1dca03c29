#pragma once
// Traffic fines and utility bills. Fines: the cities with the rules a vehicle's data must meet,
// and the violations of the demo vehicles; a fine order names one unpaid violation and its exact
// amount, and the payment that pays it marks the violation paid. Bills: the collecting companies
// of each kind of bill with the layout of their bar codes, and the bills themselves, drawn for
// the months around the sandbox's start; paying a bill's order marks it paid, once.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/sandbox/store/PaymentStore.h"
#include "sim/sandbox/store/SandboxDb.h"

namespace lumo::sandbox {

// Merchants of the fines and of the utility bills.
inline constexpr const char* kTrafficFineMerchant = "0010000001";
inline constexpr const char* kUtilityBillMerchant = "0004000000";

struct TrafficCity {
  std::string cityId, cityName, name, carNumberPrefix;
  std::string carCodeLen, carEngineLen;  // integer texts
};

// What a query names: the vehicle by plate, the trailing characters of its frame and engine
// numbers and its owner.
struct VehicleQuery {
  std::string cityId, carNumber, carCode, carDriveNumber, carOwner;
};

struct Violation {
  std::string code;  // its unique code ("secondaryUnicode")
  std::string fineTime, degree, place, reason;
  std::string fineAmt, lateFine;  // yuan texts
  bool paid = false;
};

struct FineOrder {
  std::string orderId;
  int64_t amount = 0;  // fen: fine and late fee
};

struct BillCompany {
  std::string code, billType, name;
  std::string clength, cmoney, cdate;  // bar-code layout: total length, "a-b" positions
};

struct Bill {
  std::string barCode, company, account, month;  // month yyyyMM
  int64_t amount = 0;                   // fen
  bool paid = false;
};

// A vehicle that matches no demo vehicle, a city that does not exist.
enum class VehicleMatch { Found, NoCity, NoVehicle };

class BillStore {
 public:
  explicit BillStore(SandboxDb& db);
  // Creates the tables and seeds cities, vehicles, violations and companies (once).
  bool migrate(std::string* error);
  // Adds the demo bills of the month `yyyymm` and of the month before (kept when they exist).
  bool seedBills(const std::string& yyyymm);
  // Makes the payments of fines and bills mark them paid.
  void fulfilOrdersOf(PaymentStore& payments);

  std::vector<TrafficCity> cities();
  // The unpaid violations of the vehicle the query names.
  VehicleMatch violations(const VehicleQuery& q, std::vector<Violation>* out);
  // The fine order of an unpaid violation of the vehicle for `mobile`: the one made before, or a
  // new one. Fails when the vehicle or the violation does not match, or it is paid.
  std::optional<FineOrder> fineOrder(const VehicleQuery& q, const std::string& violation, const std::string& mobile,
                                     const std::string& newOrderId, int64_t now, std::string* problem);
  // The unpaid fine order `orderId` of `mobile`, with its amount.
  std::optional<FineOrder> payableFine(const std::string& orderId, const std::string& mobile);

  std::vector<BillCompany> companies(const std::string& billType);
  std::optional<BillCompany> company(const std::string& code);
  std::optional<Bill> bill(const std::string& barCode);
  // The newest bill of every account, by company and account.
  std::vector<Bill> newestBills();

 private:
  SandboxDb& db_;
};

// A fine's amount in fen: its fine and its late fee, exact decimal yuan; nullopt when either is
// no yuan text.
std::optional<int64_t> fineFen(const std::string& fineAmt, const std::string& lateFine);

}  // namespace lumo::sandbox
