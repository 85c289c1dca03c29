#pragma once
// The passenger book as the picker holds it: the travellers fetched from the server, the ones
// marked in this visit and the ones confirmed earlier. Travellers are told apart by "CID".
#include <set>
#include <string>

#include "platform/core/Value.h"

namespace lumo {

class PassengerBook {
 public:
  static constexpr size_t kMostPassengers = 5;

  const platform::Value::Array& passengerList() const { return passengerList_; }
  const platform::Value::Array& selectPassengers() const { return selectPassengers_; }
  const platform::Value::Array& confirmPassengers() const { return confirmPassengers_; }
  void setSelections(platform::Value::Array selected, platform::Value::Array confirmed);

  // A fetched book: each selected or confirmed traveller still in it takes its fresh record.
  void refresh(platform::Value::Array list);

  bool isSelected(const std::string& cid) const;
  enum class Toggle { Marked, Unmarked, TooMany, Unknown };
  // Marks or unmarks the traveller of `cid`; a sixth mark is refused (TooMany).
  Toggle toggle(const std::string& cid);

  // A confirmed delete: the traveller of `cid` leaves the book and both selections, whatever
  // the book looks like by now.
  void removeDeleted(const std::string& cid);

  // The confirm button: the marked travellers become the confirmed ones.
  void confirm() { confirmPassengers_ = selectPassengers_; }

 private:
  platform::Value::Array passengerList_;
  // Travellers deleted on the server: a list fetched before a delete was answered still names
  // them, and must not bring them back.
  std::set<std::string> deleted_;
  platform::Value::Array selectPassengers_;
  platform::Value::Array confirmPassengers_;
};

}  // namespace lumo
