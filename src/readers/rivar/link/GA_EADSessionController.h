#pragma once
// The accessory session of the classic Bluetooth transport: write and read buffers only (no
// session can be opened on this platform).
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace lumo::rivar {

// What the session tells its delegate: nothing, as no session is ever opened here.
class GA_EADSessionControllerDelegate {
 public:
  virtual ~GA_EADSessionControllerDelegate() = default;
};

class GA_EADSessionController {
 public:
  using Bytes = std::vector<uint8_t>;
  // Stream events of the session's streams.
  enum StreamEvent : int { StreamEvent_HasBytesAvailable = 2, StreamEvent_HasSpaceAvailable = 4 };

  static GA_EADSessionController& sharedController();

  bool openSession() { return false; }
  void closeSession();
  // Appends to the write buffer, then the write step.
  void writeData(const Bytes& data);
  // Space available runs the write step, bytes available the read step; with no stream open both
  // do nothing.
  void stream_handleEvent(int event);
  GA_EADSessionControllerDelegate* delegate() const { return delegate_; }
  void setDelegate(GA_EADSessionControllerDelegate* d) { delegate_ = d; }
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
  void writeStep() {}
  void readStep() {}
  mutable std::mutex mutex_;
  std::string protocolString_;
  Bytes writeData_;
  Bytes readData_;
  GA_EADSessionControllerDelegate* delegate_ = nullptr;  // not owned
};

}  // namespace lumo::rivar
