#pragma once
// The accessory session of the classic Bluetooth transport: write and read buffers only (no
// session can be opened on this platform).
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace lumo::rivar {

class GA_EADSessionController {
 public:
  using Bytes = std::vector<uint8_t>;

  static GA_EADSessionController& sharedController();

  bool openSession() { return false; }
  void closeSession();
  void writeData(const Bytes& data);
  // Takes `length` bytes from the front of the read buffer; nullopt when fewer are buffered.
  std::optional<Bytes> readData(size_t length);
  size_t readBytesAvailable() const;
  // What was written and not yet sent (tests look at it).
  Bytes writtenData() const;
  // Bytes the accessory sent (tests put them here).
  void appendReadData(const Bytes& data);
  std::string protocolString() const;
  void setProtocolString(std::string text);

 private:
  GA_EADSessionController() = default;
  mutable std::mutex mutex_;
  std::string protocolString_;
  Bytes writeData_;
  Bytes readData_;
};

}  // namespace lumo::rivar
