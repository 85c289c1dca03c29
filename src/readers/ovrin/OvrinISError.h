#pragma once
// An error of the Ovrin Bluetooth library: a domain text, a negative code and a description (the
// message is both the domain and the description, except where the two are given apart).
#include <string>

namespace lumo::ovrin {

struct OvrinISError {
  std::string domain;
  int code = 0;
  std::string errorDescription;

  void setErrorDescription(const std::string& text) { errorDescription = text; }
  const std::string& localizedDescription() const { return errorDescription; }
};

}  // namespace lumo::ovrin
