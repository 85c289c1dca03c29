#pragma once
// The transaction serial: a counter kept in the user defaults under "Trans_Logo". Each payment,
// balance enquiry and every server request that brings no serial of its own takes the next one.
// The reader manager's getTransLogo/setTransLogo are these operations.
#include <cstdint>
#include <string>

namespace lumo {

inline constexpr const char* kTransLogoKey = "Trans_Logo";

class TransLogo {
 public:
  // Stored counter (0 when absent) plus one, written back, returned as "%06d".
  static std::string getTransLogo();
  // Stores the counter inside the class's region and writes the defaults to disk.
  static void setTransLogo(int64_t value);
};

}  // namespace lumo
