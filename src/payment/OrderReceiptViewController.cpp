#include "payment/OrderReceiptViewController.h"

#include <cmath>
#include <cstdlib>

#include "foundation/records/ModelRQOrder.h"
#include "foundation/services/Money.h"
#include "foundation/services/Utilities.h"
#include "foundation/services/VKLocation.h"
#include "platform/core/Bundle.h"
#include "platform/core/Dispatch.h"
#include "platform/media/ImagePickerDevice.h"
#include "platform/ui/EventRecorder.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ViewSnapshot.h"
#include "shell/Palette.h"
#include "shell/VKBarButtonItem.h"

namespace lumo {

using namespace lumo::platform;

namespace {

constexpr double kReceiptMapSpanMeters = 1304.672;

// Runs of twelve or more digits (card numbers) as first six, stars, last four.
std::string maskedCardRuns(const std::string& text) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    size_t j = i;
    while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j;
    if (j - i >= 12) {
      out.append(text, i, 6).append(j - i - 10, '*').append(text, j - 4, 4);
    } else {
      out.append(text, i, j - i);
    }
    if (j < text.size()) out.push_back(text[j]);
    i = j + 1;
  }
  return out;
}

// A decimal degree text read as the platform reads a number (its leading decimal number; 0 when
// it has none). Only that number is read, so "nan", "inf" or hexadecimal give 0 too: the map
// cannot be centred on no number.
double degreesOf(const std::string& text) {
  const double v = std::strtod(std::string(leadingDecimalNumber(text)).c_str(), nullptr);
  return std::isfinite(v) ? v : 0;
}

// The signature: the picture it was handed, drawn over its bounds. The pad is several times the
// box, so the picture is first reduced keeping its ink: each pixel of the reduction is the most
// opaque of the pixels it stands for (a plain scaling would thin a pen line to nothing).
class SignatureImageView : public ImageView, public SnapshotContent {
 public:
  using ImageView::ImageView;
  static constexpr int kDetail = 2;  // pixels per point of the reduction (the slip's picture scale)
  std::optional<media::Bitmap> sign;
  std::optional<media::Bitmap> snapshotContent() const override {
    if (!sign) return std::nullopt;
    const int w = static_cast<int>(std::ceil(frame().width() * kDetail)),
              h = static_cast<int>(std::ceil(frame().height() * kDetail));
    if (w <= 0 || h <= 0 || (sign->width <= w && sign->height <= h)) return sign;
    auto out = media::Bitmap::filled(w, h, media::Rgba{255, 255, 255, 0});
    if (!out) return sign;
    for (int y = 0; y < sign->height; ++y)
      for (int x = 0; x < sign->width; ++x) {
        const media::Rgba p = sign->pixel(x, y);
        const int tx = static_cast<int>(static_cast<int64_t>(x) * w / sign->width),
                  ty = static_cast<int>(static_cast<int64_t>(y) * h / sign->height);
        if (p.a > out->pixel(tx, ty).a) out->setPixel(tx, ty, p);
      }
    return out;
  }
  std::string displayText() const override { return sign ? "签名" : ""; }
};

}  // namespace

OrderReceiptCell::OrderReceiptCell() : TableViewCell(TableViewCellStyle::Default, "OrderReceiptCell") {
  bg_ = std::make_shared<View>(Rect(0, 0, 300, 48));
  bg_->setOutletName("bgview");
  contentView().addSubview(bg_);
  desc_ = std::make_shared<Label>(Rect(10, 0, 100, 48));
  desc_->setOutletName("descLabel");
  desc_->setTextColor(paletteColor(palette::kRecordMain));
  desc_->setFont(Font::system(14));
  contentView().addSubview(desc_);
  result_ = std::make_shared<Label>(Rect(110, 0, 180, 48));
  result_->setOutletName("resultLabel");
  result_->setTextColor(paletteColor(palette::kRecordSecondary));
  result_->setFont(Font::system(14));
  result_->setTextAlignment(TextAlignment::Right);
  contentView().addSubview(result_);
}

OrderReceiptViewController::OrderReceiptViewController() : LumoViewController("OrderReceiptViewController") {}

void OrderReceiptViewController::loadView() {
  auto root = std::make_shared<View>(Rect(0, 0, 320, 568));
  root->setBackgroundColor(Color::white());
  scrollView_ = std::make_shared<ScrollView>(Rect(0, 0, 320, kPageHeight));
  scrollView_->setOutletName("scrollView");
  scrollView_->setBackgroundColor(Color::white());
  root->addSubview(scrollView_);
  static const char* kOutlets[] = {"orderReceiptTitleLabel", "orderReceiptAddLabel", "transTypeLabel",
                                   "transSiteNoLabel",       "transTimeLabel",       "paymentAccountLabel",
                                   "receiveAccountLabel",    "transAmountLabel",     "transSerialLabel"};
  static const char* kCaptions[] = {nullptr,    nullptr,    "交易类型", "终端编号", "交易时间",
                                    "付款账号", "收款账号", "交易金额", "流水号"};
  double y = 8;
  for (size_t i = 0; i < std::size(kOutlets); ++i) {
    if (kCaptions[i]) {
      auto caption = std::make_shared<Label>(Rect(16, y, 80, 22));
      caption->setText(kCaptions[i]);
      caption->setFont(Font::system(13));
      caption->setTextColor(Color::gray());
      scrollView_->addSubview(caption);
    }
    auto label = std::make_shared<Label>(kCaptions[i] ? Rect(100, y, 204, 22) : Rect(16, y, 288, 22));
    label->setOutletName(kOutlets[i]);
    label->setFont(Font::system(kCaptions[i] ? 13 : 15));
    if (!kCaptions[i]) label->setTextAlignment(TextAlignment::Center);
    scrollView_->addSubview(label);
    labels_.push_back(label);
    y += 24;
  }
  auto sign = std::make_shared<SignatureImageView>(Rect(16, y + 4, 140, 70));
  sign->setOutletName("signImgView");
  sign->setBorderWidth(0.5);
  sign->setBorderColor(Color::gray());
  scrollView_->addSubview(sign);
  signImgView_ = sign;
  mapView_ = std::make_shared<MapView>(Rect(164, y + 4, 140, 70));
  mapView_->setOutletName("mapView");
  scrollView_->addSubview(mapView_);
  y += 80;
  receiptTbl_ = std::make_shared<TableView>(Rect(10, y, 300, kPageHeight - y - 4));
  receiptTbl_->setOutletName("receiptTbl");
  receiptTbl_->setBackgroundColor(Color::rgb255(244, 242, 248));
  scrollView_->addSubview(receiptTbl_);
  setView(root);
}

Label* OrderReceiptViewController::labelNamed(const std::string& outlet) const {
  for (const auto& l : labels_)
    if (l->outletName() == outlet) return l.get();
  return nullptr;
}

void OrderReceiptViewController::viewDidLoad() {
  LumoViewController::viewDidLoad();
  setTitle("签购单");
  std::weak_ptr<ViewController> weak = weak_from_this();
  navigationItem().setRightBarButtonItem(
      std::make_shared<VKBarButtonItem>("完成", BarButtonItemStyle::Plain, [weak](BarButtonItem&) {
        if (auto self = weak.lock()) static_cast<OrderReceiptViewController&>(*self).showInfo();
      }));
  setLeftItem(navigationItem(),
              std::make_shared<VKBarButtonItem>("保存", BarButtonItemStyle::Done, [weak](BarButtonItem&) {
                if (auto self = weak.lock())
                  static_cast<OrderReceiptViewController&>(*self).leftBarButtonTapped();
              }));
  receiptTbl_->setDataSource(this);
  receiptTbl_->setDelegate(this);
  initUI();
  // The base step above already put the page in the window, where the table loads itself, before
  // it had its data source: without this the first appearance would show no rows.
  receiptTbl_->reloadData();
}

void OrderReceiptViewController::sizeScrollView() {
  Rect frame = scrollView_->frame();
  scrollView_->setFrame(Rect(frame.x(), frame.y(), frame.width(), kPageHeight));
  scrollView_->setContentSize({frame.width(), kPageHeight});
}

void OrderReceiptViewController::initUI() {
  sizeScrollView();
  std::string name = Bundle::displayName();
  for (size_t at; (at = name.find("商务版")) != std::string::npos;)
    name.erase(at, std::string("商务版").size());
  labelNamed("orderReceiptTitleLabel")->setText("------" + name + "交易凭条------");
  labelNamed("orderReceiptAddLabel")->setText(name + "手机支付终端");
}

std::string OrderReceiptViewController::getValueFromPrintInfoByKey(const std::string& name) const {
  size_t start = 0;
  while (start <= printInfo_.size()) {
    const size_t comma = printInfo_.find(',', start);
    const std::string item =
        printInfo_.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    const size_t space = item.find(' ');
    if (space != std::string::npos && item.substr(0, space).find(name) != std::string::npos) {
      const size_t next = item.find(' ', space + 1);
      return item.substr(space + 1, next == std::string::npos ? std::string::npos : next - space - 1);
    }
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return {};
}

void OrderReceiptViewController::viewWillAppear(bool animated) {
  LumoViewController::viewWillAppear(animated);
  labelNamed("transTypeLabel")->setText(getValueFromPrintInfoByKey("交易类型"));
  labelNamed("transSiteNoLabel")->setText(getValueFromPrintInfoByKey("终端编号"));
  labelNamed("transTimeLabel")
      ->setText(getValueFromPrintInfoByKey("日期") + " " + getValueFromPrintInfoByKey("时间"));
  // Safe form: the slip is saved as a picture in the album, so no card number is shown or stored
  // in clear on it (first six and last four only).
  labelNamed("paymentAccountLabel")->setText(maskedCardRuns(getValueFromPrintInfoByKey("持卡人卡号")));
  // The order is read once and kept: cleared below, it would show a later appearance (a screen
  // above popped) as an empty account paid 0.00, a plainly wrong slip.
  auto order = ModelRQOrder::shareModelOrder();
  if (!order_) order_ = std::make_pair(order->orderDesc.value_or(""), order->orderAmount);
  // Safe form, as above: a card number given as the receiving account is masked too.
  labelNamed("receiveAccountLabel")->setText(maskedCardRuns(order_->first));
  labelNamed("transAmountLabel")->setText(yuanTextOfFen(order_->second));
  labelNamed("transSerialLabel")->setText(getValueFromPrintInfoByKey("交易流水号"));
  static_cast<SignatureImageView&>(*signImgView_).sign = signImg_;
  auto& place = VKLocation::sharedVKLocation();
  auto region = MapView::regionWithDistance(degreesOf(place.latitudeStr()), degreesOf(place.longitudeStr()),
                                            kReceiptMapSpanMeters, kReceiptMapSpanMeters);
  mapView_->setRegion(mapView_->regionThatFits(region), true);
  mapView_->setScrollEnabled(false);
  mapView_->setZoomEnabled(false);
  ModelRQOrder::clearOrder();
}

void OrderReceiptViewController::showInfo() {
  // The pop lets go of the stack's hold on this screen: kept alive for the clearing after it.
  auto keep = shared_from_this();
  // A slip on no stack has nothing to pop (a null stack would crash); the order is still cleared.
  if (auto* nav = navigationController()) nav->popToRootViewControllerAnimated(true);
  ModelRQOrder::clearOrder();
}

void OrderReceiptViewController::leftBarButtonTapped() {
  // A second tap while the album writes would store a second picture and finish twice.
  if (saving_) return;
  sizeScrollView();
  auto png = ViewSnapshot::png(*scrollView_);
  // A page the platform cannot draw gives no picture to write: reported as a failed save, not
  // left silent.
  if (!png) {
    showErrorMsg(kSaveFailed);
    return;
  }
  saving_ = true;
  // The album writes in the background and answers through its completion call: its file (a
  // temporary file synced, then renamed) is written on a worker, the answer comes back on the
  // main loop.
  std::weak_ptr<ViewController> weak = weak_from_this();
  GlobalQueue::async([weak, png = std::move(*png)] {
    std::string why;
    std::optional<std::string> path = media::ImagePickerDevice::writeToSavedPhotosAlbum(png, &why);
    GlobalQueue::mainAsync([weak, path = std::move(path)] {
      if (auto self = weak.lock())
        static_cast<OrderReceiptViewController&>(*self).image_didFinishSaving(path);
    });
  });
}

void OrderReceiptViewController::image_didFinishSaving(const std::optional<std::string>& path) {
  saving_ = false;
  if (!path) {
    showErrorMsg(kSaveFailed);
    return;
  }
  savedPath_ = *path;
  // The album stand-in writes on a worker and the recorder is main-thread only: the new picture,
  // the album's visible effect, is recorded here for the terminal front end.
  EventRecorder::record("album.save", *path);
  showInfo();
}

TableViewCellRef OrderReceiptViewController::tableView_cellForRowAtIndexPath(TableView& table, IndexPath ip) {
  auto cell = std::dynamic_pointer_cast<OrderReceiptCell>(
      table.dequeueReusableCellWithIdentifier("OrderReceiptCell"));
  if (!cell) cell = std::make_shared<OrderReceiptCell>();
  const auto& row = tableData_[ip.row];
  cell->descLabel().setText(row.first);
  cell->resultLabel().setText(row.second);
  cell->bgview().setBackgroundColor(ip.row % 2 ? Color::white() : Color::clear());
  return cell;
}

}  // namespace lumo
