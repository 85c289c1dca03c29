#pragma once
// "签购单": the electronic sales slip of a card payment. Its creator sets the print items of the
// payment reply ("name value" items joined by ","), the signature and the rows of its table; the
// slip takes the receiving account and the amount from the current order the first time it
// appears (and keeps them), shows a small map of the place of payment, and either saves the page
// as a picture in the photo album ("保存") or finishes ("完成"): both end at the root screen with
// the order cleared.
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/media/Bitmap.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/MapView.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "shell/LumoViewController.h"

namespace lumo {

// One row of the slip's table: description and result on alternating bands.
class OrderReceiptCell : public platform::TableViewCell {
 public:
  OrderReceiptCell();
  platform::Label& descLabel() { return *desc_; }
  platform::Label& resultLabel() { return *result_; }
  platform::View& bgview() { return *bg_; }

 private:
  std::shared_ptr<platform::Label> desc_, result_;
  std::shared_ptr<platform::View> bg_;
};

class OrderReceiptViewController : public LumoViewController,
                                   public platform::TableViewDataSource,
                                   public platform::TableViewDelegate {
 public:
  static constexpr double kPageHeight = 504;
  static constexpr const char* kSaveFailed = "保存失败!";

  OrderReceiptViewController();
  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;

  const std::string& printInfo() const { return printInfo_; }
  void setPrintInfo(std::string info) { printInfo_ = std::move(info); }
  const std::optional<platform::media::Bitmap>& signImg() const { return signImg_; }
  void setSignImg(std::optional<platform::media::Bitmap> sign) { signImg_ = std::move(sign); }
  const std::vector<std::pair<std::string, std::string>>& tableData() const { return tableData_; }
  void setTableData(std::vector<std::pair<std::string, std::string>> rows) { tableData_ = std::move(rows); }

  // The value of the first item whose name contains `name`; empty when there is none.
  std::string getValueFromPrintInfoByKey(const std::string& name) const;
  // Finish: back to the root screen, the order cleared.
  void showInfo() override;
  // Save: the page as a picture in the photo album, then finish; "保存失败!" when it cannot. The
  // picture is drawn here; its file is written off the main thread, and the outcome comes back
  // to the main loop (`image_didFinishSaving`). A tap while a save runs does nothing.
  void leftBarButtonTapped();
  // The photo album's answer: where the picture went, or nothing when it could not be saved.
  void image_didFinishSaving(const std::optional<std::string>& path);
  bool isSaving() const { return saving_; }
  // Where the last save put the picture.
  const std::string& savedPath() const { return savedPath_; }

  int tableView_numberOfRowsInSection(platform::TableView&, int) override {
    return static_cast<int>(tableData_.size());
  }
  platform::TableViewCellRef tableView_cellForRowAtIndexPath(platform::TableView& table,
                                                             platform::IndexPath ip) override;
  std::optional<double> tableView_heightForRowAtIndexPath(platform::TableView&,
                                                          platform::IndexPath) override {
    return 48;
  }

  platform::ScrollView& scrollView() { return *scrollView_; }
  platform::View& signImgView() { return *signImgView_; }
  platform::MapView& mapView() { return *mapView_; }
  platform::TableView& receiptTbl() { return *receiptTbl_; }
  platform::Label* labelNamed(const std::string& outlet) const;

 private:
  void initUI();
  // The page: 504 points high, its content as wide as it and as high.
  void sizeScrollView();

  std::string printInfo_;
  std::optional<platform::media::Bitmap> signImg_;
  std::vector<std::pair<std::string, std::string>> tableData_;
  // The order as first seen: shown again on every appearance.
  std::optional<std::pair<std::string, int64_t>> order_;
  std::string savedPath_;
  bool saving_ = false;

  std::shared_ptr<platform::ScrollView> scrollView_;
  std::vector<std::shared_ptr<platform::Label>> labels_;
  std::shared_ptr<platform::View> signImgView_;
  std::shared_ptr<platform::MapView> mapView_;
  std::shared_ptr<platform::TableView> receiptTbl_;
};

}  // namespace lumo
