#pragma once
// Checks and small texts the operations of several domains share.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/sandbox/SandboxRequestLog.h"
#include "sim/sandbox/ops/Operation.h"

namespace lumo::sandbox {

// The largest amount one order may carry: one million yuan.
inline constexpr int64_t kMaxAmountFen = 100000000;

bool isDigits(const std::string& s, size_t minLen, size_t maxLen);
// A mainland mobile number: eleven digits starting with 1.
bool isMobile(const std::string& s);
// Ids and codes: 1 to 32 ASCII letters and digits.
bool isCode(const std::string& s);
// Amount in fen: 1 to kMaxAmountFen.
std::optional<int64_t> parseAmount(const std::string& s);
// A yuan text of at most two decimals ("553.5", "20", "0.53") as fen, read exactly; nullopt for
// anything else (signs, exponents, a third decimal) or more than kMaxAmountFen.
std::optional<int64_t> parseYuanText(const std::string& s);
// Identity numbers compared without regard to the case of a final "x".
bool sameIdentity(std::string a, std::string b);
// The random number a swipe reader returns is what the screen handed it for this order: the order
// id as characters, then the transaction serial as packed digits (or either alone).
bool readFor(const std::vector<uint8_t>& random, const std::string& orderId, const std::string& transLogNo);
// "yyyy-MM-dd HH:mm:ss".
std::string displayTime(const LocalStamp& s);

}  // namespace lumo::sandbox
