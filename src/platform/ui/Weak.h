#pragma once
// Delegates and data sources are not owned by the object that calls them. To keep a caller from
// reaching a delegate that has gone away, every delegate protocol derives from Weakable and the
// caller holds a WeakRef, which reads as null once the delegate is destroyed.
#include <memory>

namespace lumo::platform {

class Weakable {
 public:
  Weakable() : token_(std::make_shared<char>(0)) {}
  Weakable(const Weakable&) : token_(std::make_shared<char>(0)) {}
  Weakable& operator=(const Weakable&) { return *this; }
  virtual ~Weakable() = default;
  std::weak_ptr<void> lifeToken() const { return token_; }

 private:
  std::shared_ptr<char> token_;
};

template <class T>
class WeakRef {
 public:
  WeakRef() = default;
  WeakRef(T* p) { reset(p); }  // NOLINT: implicit on purpose (setDelegate(this))
  void reset(T* p = nullptr) {
    ptr_ = p;
    token_ = p ? static_cast<const Weakable*>(p)->lifeToken() : std::weak_ptr<void>();
  }
  T* get() const { return ptr_ && !token_.expired() ? ptr_ : nullptr; }
  T* operator->() const { return get(); }
  explicit operator bool() const { return get() != nullptr; }
  bool operator==(const T* p) const { return get() == p; }

 private:
  T* ptr_ = nullptr;
  std::weak_ptr<void> token_;
};

}  // namespace lumo::platform
