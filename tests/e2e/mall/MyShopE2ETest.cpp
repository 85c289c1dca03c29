// The seeded seller's own shop against the sandbox, as the seller meets it: "我的店铺" from the
// personal centre, a rename, goods added with a camera picture (the form's three refusals first,
// 19.99 yuan listed as ￥19.99元, the picture stored as a 200 x 200 JPEG and served back to the
// row), and a goods deleted.
#include "account/PersonalViewController.h"
#include "e2e/payment/PaymentTestSupport.h"
#include "mall/GoodsScreens.h"
#include "mall/MyShopScreens.h"
#include "platform/core/Bundle.h"
#include "platform/media/ImageCodec.h"
#include "platform/media/ImagePickerDevice.h"

namespace lumo {
namespace {

using namespace lumo::platform;

class MyShopE2E : public testing::PaymentE2E {
 protected:
  void installReader() override {}
  void SetUp() override {
    PaymentE2E::SetUp();
    if (HasFatalFailure()) return;
    seller_ = sandbox_->mallSeller().mobileNo;
    ASSERT_FALSE(sandbox_->mallSeller().password.empty());
    ASSERT_NO_FATAL_FAILURE(logIn(seller_, sandbox_->mallSeller().password));
    photo_ = Bundle::pathForResource("Photo1", "jpg");
    ASSERT_FALSE(photo_.empty());
  }
  void ok(const DriverResult& r) { ASSERT_TRUE(r.ok) << r.error << "\n" << driver.screenText(); }
  RQEMBViewController* shop() { return dynamic_cast<RQEMBViewController*>(driver.topScreen()); }
  GoodAddViewController* form() { return dynamic_cast<GoodAddViewController*>(driver.topScreen()); }
  // The row of the top screen's form, typed on the text editor and confirmed with Return.
  void typeRow(const std::string& row, const std::string& text) {
    ASSERT_NO_FATAL_FAILURE(ok(driver.selectRowWithText(row)));
    idle();
    ASSERT_NE(dynamic_cast<TextEditViewController*>(driver.topScreen()), nullptr) << driver.screenText();
    ASSERT_NO_FATAL_FAILURE(ok(driver.type("textView", text + "\n")));
    idle();
  }
  // The form's alert "提示/`message`" shown now, closed.
  void expectAlert(const std::string& message) {
    ASSERT_EQ(alertMessages(), std::vector<std::string>{"提示/" + message}) << driver.screenText();
    ASSERT_NO_FATAL_FAILURE(ok(driver.press("知道了")));
    idle();
  }
  void submit() {
    ASSERT_NO_FATAL_FAILURE(ok(driver.selectRowWithText("确 定")));
    idle();
  }
  std::vector<sandbox::Goods> goodsOnSale() {
    auto shop = sandbox_->store().mall().shopOf(seller_);
    return shop ? sandbox_->store().mall().goods(shop->id) : std::vector<sandbox::Goods>{};
  }

  std::string seller_, photo_;
};

TEST_F(MyShopE2E, TheSellerRenamesTheShopAddsGoodsWithAPictureAndDeletesOne) {
  // The personal centre's "我的小店" opens the own shop of a verified user.
  auto* nav = app_->navigationController();
  auto* home = nav ? dynamic_cast<Model6ViewController*>(nav->viewControllers().front().get()) : nullptr;
  ASSERT_NE(home, nullptr);
  home->showPersonalCenter();
  idle();
  ASSERT_NE(dynamic_cast<PersonalViewController*>(driver.topScreen()), nullptr) << driver.screenText();
  ASSERT_NO_FATAL_FAILURE(ok(driver.selectRowWithText("我的小店")));
  idle();
  ASSERT_NE(shop(), nullptr) << driver.screenText();
  EXPECT_EQ(shop()->title(), "我的店铺");
  EXPECT_EQ(shop()->shopNameLabel().text(), "周记小铺");
  EXPECT_EQ(shop()->phoneLabel().text(), seller_);
  const size_t seeded = goodsOnSale().size();
  ASSERT_EQ(shop()->listArray().size(), seeded);
  EXPECT_EQ(shop()->addBtn().titleForState(StateNormal), "+  共" + std::to_string(seeded) + "件商品");

  // Renamed with the blank kept.
  ASSERT_NO_FATAL_FAILURE(ok(driver.tap("modifyBtn")));
  idle();
  ASSERT_NO_FATAL_FAILURE(ok(driver.type("textView", "周记 杂货铺\n")));
  ASSERT_TRUE(waitFor([&] { return shop() && shop()->shopNameLabel().text() == "周记 杂货铺"; }))
      << driver.screenText();
  EXPECT_EQ(sandbox_->store().mall().shopOf(seller_)->name, "周记 杂货铺");

  // The add form refuses until it has a picture, a price of at most 20000 yuan and a description.
  ASSERT_NO_FATAL_FAILURE(ok(driver.tap("addBtn")));
  idle();
  ASSERT_NE(form(), nullptr) << driver.screenText();
  ASSERT_NO_FATAL_FAILURE(submit());
  ASSERT_NO_FATAL_FAILURE(expectAlert("请上传商品图片"));
  ASSERT_NO_FATAL_FAILURE(ok(driver.tap("imageBtn")));
  idle();
  ASSERT_EQ(media::ImagePickerDevice::waitingSource(), media::PickerSourceType::Camera);
  std::string error;
  ASSERT_TRUE(media::ImagePickerDevice::choose(photo_, &error)) << error;
  idle();
  ASSERT_NE(form(), nullptr) << driver.screenText();
  ASSERT_NO_FATAL_FAILURE(typeRow("商品名称", "玫瑰手工皂"));
  ASSERT_NO_FATAL_FAILURE(typeRow("商品价格", "20000.01"));
  ASSERT_NO_FATAL_FAILURE(expectAlert("商品单价不得高于20000.0元"));
  ASSERT_NO_FATAL_FAILURE(typeRow("商品价格", "19.99"));
  EXPECT_TRUE(driver.screenContains("￥19.99元")) << driver.screenText();
  ASSERT_NO_FATAL_FAILURE(submit());
  ASSERT_NO_FATAL_FAILURE(expectAlert("请输入详细描述"));
  ASSERT_NO_FATAL_FAILURE(typeRow("详细描述", "100克 玫瑰香"));
  EXPECT_EQ(sent("RQCommodityAdd"), 0u);
  ASSERT_NO_FATAL_FAILURE(submit());
  ASSERT_TRUE(waitFor([&] { return shop() && shop()->listArray().size() == seeded + 1; })) << driver.screenText();
  idle();
  auto messages = shortMessages();
  EXPECT_NE(std::find(messages.begin(), messages.end(), "保存成功"), messages.end());
  EXPECT_EQ(sent("RQCommodityAdd"), 1u);
  EXPECT_EQ(shop()->addBtn().titleForState(StateNormal), "+  共" + std::to_string(seeded + 1) + "件商品");
  EXPECT_TRUE(driver.screenContains("￥19.99元")) << driver.screenText();

  // Stored as sent: 1999 fen, type 1, the picture a 200 x 200 JPEG the row loads back.
  auto goods = goodsOnSale();
  auto added = std::find_if(goods.begin(), goods.end(), [](const auto& g) { return g.name == "玫瑰手工皂"; });
  ASSERT_NE(added, goods.end());
  EXPECT_EQ(added->priceFen, 1999);
  EXPECT_EQ(added->type, 1);
  EXPECT_EQ(added->descri, "100克 玫瑰香");
  auto jpeg = sandbox_->store().mall().picture(added->id);
  ASSERT_TRUE(jpeg);
  auto picture = media::decodeJpeg(*jpeg);
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->width, 200);
  EXPECT_EQ(picture->height, 200);
  const auto& rows = shop()->listArray();
  const auto at = std::find_if(rows.begin(), rows.end(), [&](const Value& r) { return r["id"].asInt() == added->id; });
  ASSERT_NE(at, rows.end());
  const int row = static_cast<int>(at - rows.begin());
  ASSERT_TRUE(waitFor([&] {
    auto* cell = shop() ? dynamic_cast<GoodsCell*>(shop()->tableView().cellForRowAtIndexPath({0, row})) : nullptr;
    return cell && cell->goodsImageView->image() != nullptr;
  })) << "the row's picture comes from the picture service";

  // A swipe deletes it.
  ASSERT_NO_FATAL_FAILURE(ok(driver.deleteRow(0, row)));
  ASSERT_TRUE(waitFor([&] { return shop() && shop()->listArray().size() == seeded; })) << driver.screenText();
  EXPECT_EQ(goodsOnSale().size(), seeded);
  EXPECT_FALSE(driver.screenContains("玫瑰手工皂")) << driver.screenText();
}

}  // namespace
}  // namespace lumo
