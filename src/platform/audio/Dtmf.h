#pragma once
// Touch-tone (DTMF) digits as sound and back, at 8000 samples a second, mono 16-bit. The signal
// processing library is loaded by the first use, not at start-up.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace lumo::platform {

class Dtmf {
 public:
  static constexpr double kRate = 8000.0;

  // The tones of `digits` (0-9, *, #, A-D) one after another, each with its pause; nullopt for an
  // empty text, another character, or when the library is missing (with the reason in `error`).
  static std::optional<std::vector<int16_t>> tones(const std::string& digits, std::string* error = nullptr);

  // Hears digits in a stream of samples. Each digit is reported once, as it ends being heard.
  class Receiver {
   public:
    explicit Receiver(std::function<void(char)> onDigit);
    ~Receiver();
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    // False when the library is missing; such a receiver hears nothing.
    bool usable() const { return state_ != nullptr; }
    void listen(const int16_t* samples, size_t count);

   private:
    static void digitsHeard(void* self, const char* digits, int length);
    std::function<void(char)> onDigit_;
    void* state_ = nullptr;
  };
};

}  // namespace lumo::platform
