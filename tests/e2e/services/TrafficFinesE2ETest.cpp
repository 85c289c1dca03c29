// Traffic fines end to end, against the sandbox: the city searched and chosen, the form's
// refusals with the city's rules, a vehicle's violations listed, one paid from the balance for
// its exact amount, and the vehicle queried again without it ("暂无违章记录" once none is left).
#include "e2e/payment/PaymentTestSupport.h"
#include "services/bills/TrafficCityListViewController.h"
#include "services/bills/TrafficFinesViewController.h"
#include "services/bills/TrafficListViewController.h"

namespace lumo {
namespace {

using namespace lumo::platform;

class TrafficFinesE2E : public testing::PaymentE2E {
 protected:
  void ok(const DriverResult& r) { ASSERT_TRUE(r.ok) << r.error << "\n" << driver.screenText(); }
  TrafficFinesViewController* form() const { return dynamic_cast<TrafficFinesViewController*>(driver.topScreen()); }
  bool said(const std::string& text) const {
    auto m = shortMessages();
    return std::find(m.begin(), m.end(), text) != m.end();
  }
  // The city list searched for `search`, its first city chosen.
  void chooseCity(const std::string& search) {
    ASSERT_NO_FATAL_FAILURE(ok(driver.selectRow(0, TrafficFinesViewController::kCityRow)));
    idle();
    auto* cities = dynamic_cast<TrafficCityListViewController*>(driver.topScreen());
    ASSERT_NE(cities, nullptr) << driver.screenText();
    cities->updateList(search);
    ASSERT_FALSE(cities->listArray().empty()) << search;
    ASSERT_NO_FATAL_FAILURE(ok(driver.selectRow(0, 0)));
    idle();
    ASSERT_NE(form(), nullptr) << driver.screenText();
  }
  // A row typed on the text editor.
  void typeRow(int row, const std::string& text) {
    ASSERT_NO_FATAL_FAILURE(ok(driver.selectRow(0, row)));
    idle();
    ASSERT_NO_FATAL_FAILURE(ok(driver.type("textView", text)));
    ASSERT_NO_FATAL_FAILURE(ok(driver.pressReturn()));
    idle();
    ASSERT_NE(form(), nullptr) << driver.screenText();
  }
  void query() {
    ASSERT_NO_FATAL_FAILURE(ok(driver.selectRow(1, 0)));
    idle();
  }
  int64_t balance() { return sandbox_->store().accounts().balance(testing::kDemoMobile)->available; }
};

TEST_F(TrafficFinesE2E, AFinePaidLeavesTheVehiclesViolations) {
  ASSERT_NO_FATAL_FAILURE(logIn());
  ASSERT_NO_FATAL_FAILURE(openApp("TrafficFinesViewController"));
  ASSERT_NE(form(), nullptr) << driver.screenText();

  // Beijing asks for the last six characters of the frame number and a plate beginning with 京.
  ASSERT_NO_FATAL_FAILURE(chooseCity("beij"));
  ASSERT_NO_FATAL_FAILURE(typeRow(TrafficFinesViewController::kPlateRow, "沪C88888"));
  ASSERT_NO_FATAL_FAILURE(typeRow(TrafficFinesViewController::kFrameRow, "LFV2A21K6D3055871"));
  ASSERT_NO_FATAL_FAILURE(typeRow(TrafficFinesViewController::kEngineRow, "E07788"));
  ASSERT_NO_FATAL_FAILURE(typeRow(TrafficFinesViewController::kOwnerRow, "李四"));
  ASSERT_NO_FATAL_FAILURE(query());
  EXPECT_TRUE(said("车牌号与所选城市不匹配"));
  ASSERT_NO_FATAL_FAILURE(typeRow(TrafficFinesViewController::kPlateRow, "京C88888"));
  ASSERT_NO_FATAL_FAILURE(query());
  EXPECT_TRUE(said("请输入违章车架号后6位"));

  // The Shanghai vehicle and its one violation, paid from the balance.
  ASSERT_NO_FATAL_FAILURE(chooseCity("上海"));
  ASSERT_NO_FATAL_FAILURE(typeRow(TrafficFinesViewController::kPlateRow, "沪C 88888"));
  ASSERT_NO_FATAL_FAILURE(query());
  auto* list = dynamic_cast<TrafficListViewController*>(driver.topScreen());
  ASSERT_NE(list, nullptr) << driver.screenText();
  ASSERT_EQ(list->listArray().size(), 1u);
  EXPECT_TRUE(driver.screenContains("罚金：50元")) << driver.screenText();
  const int64_t before = balance();
  ASSERT_NO_FATAL_FAILURE(ok(driver.selectRow(0, 0)));
  idle();
  ASSERT_NO_FATAL_FAILURE(payFromBalance());
  EXPECT_EQ(driver.alerts().front().title, "交易成功") << driver.alerts().front().message;
  EXPECT_EQ(before - balance(), 5000);
  ASSERT_NO_FATAL_FAILURE(ok(driver.press("确定")));
  idle();

  // Queried again, the vehicle has no violation left.
  app_->navigationController()->popToRootViewControllerAnimated(false);
  idle();
  ASSERT_NO_FATAL_FAILURE(openApp("TrafficFinesViewController"));
  ASSERT_NO_FATAL_FAILURE(chooseCity("shanghai"));
  ASSERT_NO_FATAL_FAILURE(typeRow(TrafficFinesViewController::kPlateRow, "沪C88888"));
  ASSERT_NO_FATAL_FAILURE(typeRow(TrafficFinesViewController::kFrameRow, "3055871"));
  ASSERT_NO_FATAL_FAILURE(typeRow(TrafficFinesViewController::kEngineRow, "E07788"));
  ASSERT_NO_FATAL_FAILURE(typeRow(TrafficFinesViewController::kOwnerRow, "李四"));
  ASSERT_NO_FATAL_FAILURE(query());
  EXPECT_TRUE(said("暂无违章记录")) << driver.screenText();
  EXPECT_NE(form(), nullptr);
}

}  // namespace
}  // namespace lumo
