#include "travel/passengers/PassengerBook.h"

#include <algorithm>

namespace lumo {

namespace {

std::string bookCid(const platform::Value& record) {
  return record.getString("CID");
}

void eraseCid(platform::Value::Array& list, const std::string& cid) {
  std::erase_if(list, [&](const platform::Value& r) { return bookCid(r) == cid; });
}

void freshenFirst(platform::Value::Array& list, const platform::Value& fresh) {
  auto it = std::find_if(list.begin(), list.end(),
                         [&](const platform::Value& r) { return bookCid(r) == bookCid(fresh); });
  if (it != list.end()) *it = fresh;
}

}  // namespace

void PassengerBook::setSelections(platform::Value::Array selected, platform::Value::Array confirmed) {
  selectPassengers_ = std::move(selected);
  confirmPassengers_ = std::move(confirmed);
}

void PassengerBook::refresh(platform::Value::Array list) {
  // A list fetched before a delete was answered still names the deleted traveller: it stays gone.
  std::erase_if(list, [&](const platform::Value& r) { return deleted_.count(bookCid(r)) > 0; });
  passengerList_ = std::move(list);
  for (const auto& fresh : passengerList_) {
    freshenFirst(selectPassengers_, fresh);
    freshenFirst(confirmPassengers_, fresh);
  }
}

bool PassengerBook::isSelected(const std::string& cid) const {
  return std::any_of(selectPassengers_.begin(), selectPassengers_.end(),
                     [&](const platform::Value& r) { return bookCid(r) == cid; });
}

PassengerBook::Toggle PassengerBook::toggle(const std::string& cid) {
  auto it = std::find_if(passengerList_.begin(), passengerList_.end(),
                         [&](const platform::Value& r) { return bookCid(r) == cid; });
  if (it == passengerList_.end()) return Toggle::Unknown;
  if (isSelected(cid)) {
    // Every entry of the CID goes, not only those equal in value: a stale copy of the traveller
    // left behind would keep the row marked (marks follow the CID) and could never be unmarked.
    eraseCid(selectPassengers_, cid);
    return Toggle::Unmarked;
  }
  if (selectPassengers_.size() >= kMostPassengers) return Toggle::TooMany;
  selectPassengers_.push_back(*it);
  return Toggle::Marked;
}

void PassengerBook::removeDeleted(const std::string& cid) {
  deleted_.insert(cid);
  eraseCid(passengerList_, cid);
  eraseCid(selectPassengers_, cid);
  eraseCid(confirmPassengers_, cid);
}

}  // namespace lumo
