#pragma once
// Fields and replies the travel operations (train, air, hotel) share.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "sim/sandbox/ops/Operation.h"

namespace lumo::sandbox {

std::vector<std::string> splitOn(const std::string& text, char sep);
// "2026-12-14" -> "20261214".
std::optional<std::string> compactDay(const std::string& text);
// "20261214" -> "2026-12-14".
std::string dashedDay(const std::string& day);
// "9:30" or "09:30" or "24:00" as minutes of the day.
std::optional<int> clockText(const std::string& text);
// A second-generation identity number: 17 digits and a check character (a final "x" upper-cased).
std::optional<std::string> identityNumber(std::string pid);
// Names and other texts of the travel records: present, not too long, no order-text separator
// and no control character.
bool plainText(const std::string& s, size_t maxBytes);
// The refusal when the request names another number than the caller's ("mobileNo").
std::optional<SandboxReply> otherAccount(Call& c);
// A success whose "data" is {"resultBean": resultBean}.
SandboxReply withResult(Call& c, const char* desc, const nlohmann::json& resultBean);

}  // namespace lumo::sandbox
