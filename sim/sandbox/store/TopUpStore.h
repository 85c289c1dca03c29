#pragma once
// Top-ups: phone balance, QQ coins, game cards, mobile-data packages and points. The games (by
// type, with their unit price and the quantities sold) and the data packages are seeded; a paid
// top-up order leaves one record, written inside the transaction of the payment that pays it
// (points are also credited there).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/sandbox/store/PaymentStore.h"
#include "sim/sandbox/store/SandboxDb.h"

namespace lumo::sandbox {

// Merchants of the top-ups.
inline constexpr const char* kPhoneTopUpMerchant = "0001000001";
inline constexpr const char* kQqCoinMerchant = "0003000001";
inline constexpr const char* kGameCardMerchant = "0003000002";
inline constexpr const char* kDataTopUpMerchant = "0003000015";
inline constexpr const char* kPointsMerchant = "0006000001";

struct GameType {
  std::string cardid, cardname, proare;
};

struct Game {
  std::string cardid, typeId, cardname, othername;
  std::string pervalue;  // unit price in yuan, decimal text
  std::string accountdesc;
  std::string amounts;  // quantities sold: "10,50,100" or "1-100"
};

struct DataProduct {
  std::string id, name;
  int64_t money = 0;  // whole yuan
};

struct TopUpRecord {
  std::string orderId, kind, account, product;
  int64_t quantity = 0;
  int64_t amount = 0;  // fen
  int64_t paidAt = 0;  // unix seconds
};

// What one unit of a game costs in fen, exactly; nullopt for a price that is no yuan text.
std::optional<int64_t> gameUnitFen(const Game& game);
// Whether `quantity` is one the game's "amounts" offers.
bool gameSells(const Game& game, int64_t quantity);

class TopUpStore {
 public:
  static constexpr const char* kPhoneKind = "phone";
  static constexpr const char* kQqKind = "qq";
  static constexpr const char* kGameKind = "game";
  static constexpr const char* kDataKind = "data";
  static constexpr const char* kPointsKind = "points";
  // Points bought per yuan, in hundredths of a point per fen.
  static constexpr int64_t kPointsPerFen = 10;

  explicit TopUpStore(SandboxDb& db);
  // Creates the tables and seeds games and data packages (once).
  bool migrate(std::string* error);
  // Makes the payments of the top-up merchants leave their record.
  void fulfilOrdersOf(PaymentStore& payments);

  // The phone balances sold, in whole yuan.
  static const std::vector<int64_t>& phoneFaceValues();

  std::vector<GameType> gameTypes();
  std::vector<Game> games(const std::string& typeId);
  std::optional<Game> gameNamed(const std::string& cardname);
  std::vector<DataProduct> dataProducts();
  // Packages have prices of their own, so a price names one.
  std::optional<DataProduct> dataProductPriced(int64_t fen);

  // A user's records of one kind, newest first; `page` counts from 0.
  std::vector<TopUpRecord> records(const std::string& mobile, const std::string& kind, int page, int pageSize);
  size_t recordCount(const std::string& mobile, const std::string& kind);

 private:
  SandboxDb& db_;
};

}  // namespace lumo::sandbox
