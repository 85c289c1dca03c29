#include "travel/train/TrainSearchReply.h"

#include "foundation/services/Money.h"

namespace lumo {

namespace {

constexpr const char* kTrainReplyUnreadable = "网络错误，请稍后重试";

// An insurance amount as a number of fen: zeros ending the decimals say nothing ("10.000" is 10).
std::optional<int64_t> insureFen(std::string text) {
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  return fenOfYuanText(text);
}

}  // namespace

std::variant<TrainSearchReply, TrainSearchReply::Ignored, TrainSearchReply::Refused> TrainSearchReply::read(
    const platform::Value& reply, int insureYuan, const std::string& defaultCost) {
  if (!reply.isDict()) return Refused{kTrainReplyUnreadable};
  if (reply.getString("application") != "GetTrainNumberInfo") return Ignored{};
  if (reply.getString("respCode") != "0000") return Refused{reply.getString("respDesc")};
  const platform::Value& bean = reply["resultBean"];
  const platform::Value& data = bean["DATA"];
  if (!data.isArray() || data.empty()) return Refused{"查询结果为空!"};
  // Without its page a reply could not tell a first page from a later one, and "刷新" would list
  // the same trains twice.
  for (const char* key : {"PAGE", "TOTAL", "PAGESIZE"}) {
    if (!bean.contains(key) || bean[key].isNull()) return Refused{kTrainReplyUnreadable};
  }
  // A row that is no record at all cannot be shown; a train without seat entries is listed as
  // sold out.
  for (const auto& train : data.asArray()) {
    if (!train.isDict()) return Refused{kTrainReplyUnreadable};
  }
  TrainSearchReply out;
  out.trains = data.asArray();
  out.insureCost = defaultCost;
  for (const auto& offer : bean["SERVICE"].asArray()) {
    const auto fen = insureFen(offer.getString("INSURE"));
    if (fen && *fen == int64_t{insureYuan} * 100) {
      out.insureCost = offer.getString("INSURE_COST");
      break;
    }
  }
  out.page = bean.getString("PAGE");
  out.total = bean.getString("TOTAL");
  out.pageSize = bean.getString("PAGESIZE");
  return out;
}

}  // namespace lumo
