#pragma once
// The identity form of the withdrawal subsystem takes its mode from the security centre: with
// false it only shows and saves the identity (no cash query, no continuation to the card list).
namespace lumo {

class GetCashOption {
 public:
  virtual ~GetCashOption() = default;
  virtual void setIsGetCash(bool isGetCash) = 0;
};

}  // namespace lumo
