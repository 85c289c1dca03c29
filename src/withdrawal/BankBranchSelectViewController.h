#pragma once
// "选择支行": the branches of a bank in a city ("GetBankBranch"), searched by a text and paged by
// offset until the server marks the last page ("isLast" "1"; a short or empty page leaves paging
// open). A new first page drops the page in flight.
#include <memory>
#include <mutex>
#include <string>

#include "platform/ui/SearchBar.h"
#include "withdrawal/RowPickerViewController.h"

namespace lumo {

class BankBranchSelectDelegate {
 public:
  virtual ~BankBranchSelectDelegate() = default;
  virtual void setTheBankBranch(const platform::Value& row) = 0;
};

class BankBranchSelectViewController : public RowPickerViewController, public platform::SearchBarDelegate {
 public:
  static constexpr double kNextPageDistance = 500.0;

  BankBranchSelectViewController();
  void setBankId(std::string id) { bankId_ = std::move(id); }
  void setProvinceId(std::string id) { provinceId_ = std::move(id); }
  void setCityId(std::string id) { cityId_ = std::move(id); }
  const std::string& bankId() const { return bankId_; }
  const std::string& provinceId() const { return provinceId_; }
  const std::string& cityId() const { return cityId_; }

  void loadView() override;
  void viewDidLoad() override;
  void viewDidAppear(bool animated) override;
  void requestFinished(const PyRequestRef& request) override;
  void requestFailed(const PyRequestRef& request) override;

  void searchBarSearchButtonClicked(platform::SearchBar& bar) override;
  void scrollViewDidEndDragging(platform::ScrollView& scroll, bool willDecelerate) override;
  void requestBankList(const std::string& condition, size_t offset);

  bool loading() const { return static_cast<bool>(inFlight_); }
  bool pageEnd() const { return pageEnd_; }
  platform::SearchBar* searchBar() const { return searchBar_.get(); }

 protected:
  void handBack(platform::ViewController& form, const platform::Value& row) override;

 private:
  void handleGetBankBranch(const platform::Value& reply);

  std::string bankId_, provinceId_, cityId_;
  std::shared_ptr<platform::SearchBar> searchBar_;
  PyRequestRef inFlight_;
  bool pageEnd_ = false;
  // Held while the next page is decided, so that one decision is taken at a time.
  std::recursive_mutex pageLock_;
};

}  // namespace lumo
