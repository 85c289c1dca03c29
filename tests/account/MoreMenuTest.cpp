// The more menu and its information pages: the rows (the hot line only when the edition has one),
// sharing by every way, mail, the hot line call, the about, contact, agreement and help pages.
#include "account/AboutViewController.h"
#include "account/ContactUsViewController.h"
#include "account/InstructionViewController.h"
#include "account/MoreViewController.h"
#include "account/ReadProtocolViewController.h"
#include "account/WithProtocolViewController.h"
#include "foundation/services/ModelAgent.h"
#include "platform/core/Bundle.h"
#include "platform/core/Device.h"
#include "platform/core/UserDefaults.h"
#include "platform/media/QrCode.h"
#include "platform/sys/ActivityViewController.h"
#include "platform/sys/MessagingService.h"
#include "shell/OEM.h"
#include "support/AppTest.h"

namespace lumo {
namespace {

using platform::ComposeResult;
using platform::ComposeViewController;
using platform::Value;

// Opens the menu and its pages in a navigation stack, picks rows by their visible text and checks
// what reaches the platform side: recorded URL calls, messaging requests, the composer or the
// system share sheet. The edition's settings, the device values and the compose abilities are
// shared state that a test changes before it acts. Menu rows are checked on a newly opened menu
// after such a change, so setEdition() comes before openMenu() there. Composers go through
// finishComposer(), which closes them and hands back what they held.
class MoreMenuTest : public testing::AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    // Both flags sit on a shared service object, so they are set again before each test instead of
    // relying on what the previous one left.
    platform::MessagingService::shared().setAppInstalled(true);
    platform::MessagingService::shared().setApiSupported(true);
  }
  // Takes the whole edition data, changes one key and writes everything back, so the other
  // settings stay. A null value leaves the key present with null in it; it does not remove the
  // key.
  static void setEdition(const std::string& key, const Value& value) {
    Value data = OEM::alldata();
    data[key] = value;
    OEM::shareInstance().setData(data);
  }
  std::shared_ptr<MoreViewController> openMenu() {
    auto menu = std::make_shared<MoreViewController>();
    showInStack(menu);
    menu->view();
    driver.runUntilIdle();
    return menu;
  }
  // Keeps the order of the rows, so kHotLineRow can index the result.
  static std::vector<std::string> rowTitles(const MoreViewController& menu) {
    std::vector<std::string> out;
    for (const auto& row : menu.listArray().asArray()) out.push_back(row.getString("title"));
    return out;
  }
  // The composer on the screen, finished as a person would.
  static std::optional<platform::ComposedMessage> finishComposer(ComposeResult result) {
    // Without a composer the result is empty, and the caller's ASSERT_TRUE reports it.
    auto* composer = ComposeViewController::shown();
    if (!composer) return std::nullopt;
    // Finishing may dismiss the composer and release its last owner; this reference keeps it alive
    // until its message has been read below.
    auto keep = composer->shared_from_this();
    composer->finish(result);
    return composer->message();
  }
};

TEST_F(MoreMenuTest, TheHotLineRowGoesWithoutAHotLineAndCallsOnlyATelephoneNumber) {
  auto menu = openMenu();
  const auto all = rowTitles(*menu);
  ASSERT_EQ(all.size(), 7u);
  EXPECT_EQ(all[MoreViewController::kHotLineRow], "业务热线");
  ASSERT_TRUE(driver.selectRowWithText("业务热线"));
  auto calls = platform::EventRecorder::ofKind("openURL");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].subject, "telprompt:400-800-5678");

  // An empty and a null hot line must both drop the row: seven rows become six, and the row that
  // followed moves up into kHotLineRow.
  for (const Value& hotline : {Value(""), Value()}) {
    setEdition("business_hotline", hotline);
    auto shorter = openMenu();
    auto titles = rowTitles(*shorter);
    ASSERT_EQ(titles.size(), 6u);
    EXPECT_EQ(titles[MoreViewController::kHotLineRow], all[MoreViewController::kHotLineRow + 1]);
  }
  // Starts like a telephone number but has a tail that is none. The count below stays at 1, the
  // call made earlier in this test, so nothing was opened for it.
  setEdition("business_hotline", "400-800-5678;rm -rf");
  openMenu()->callBusinessService();
  EXPECT_EQ(platform::EventRecorder::ofKind("openURL").size(), 1u);
  // Asking by name for viewDidLoad, which is not a row's action, gets false.
  EXPECT_FALSE(menu->perform("viewDidLoad"));
}

TEST_F(MoreMenuTest, SharingByMessagingServiceMailAndTextMessage) {
  auto menu = openMenu();
  const std::string text = MoreViewController::shareText();
  EXPECT_EQ(
      text,
      "我正在使用乐募支付移动支付，随时随地刷卡缴费还款支付，下载地址：https://download.lumo.example/app");
  struct Case {
    const char* button;
    int scene;
  };
  // The two messaging choices differ only in the scene they send: 0 for the first button, 1 for
  // the second. Title, text and address are the same.
  for (const auto& c : {Case{"微信", 0}, Case{"微信朋友圈", 1}}) {
    ASSERT_TRUE(driver.selectRowWithText("分享给好友"));
    auto sheets = driver.alerts();
    ASSERT_EQ(sheets.size(), 1u);
    EXPECT_EQ(sheets[0].title, "分享");
    EXPECT_EQ(sheets[0].buttons, (std::vector<std::string>{"微信", "微信朋友圈", "邮件", "短信", "取消"}));
    ASSERT_TRUE(driver.press(c.button));
    // Requests pile up over the loop, so the newest one is read with back().
    auto sent = platform::MessagingService::shared().sentRequests();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().scene, c.scene);
    EXPECT_EQ(sent.back().message.title, "乐募支付");
    EXPECT_EQ(sent.back().message.description, text);
    EXPECT_EQ(sent.back().message.url, "https://download.lumo.example/app");
  }

  ASSERT_TRUE(driver.selectRowWithText("分享给好友"));
  ASSERT_TRUE(driver.press("邮件"));
  auto mail = finishComposer(ComposeResult::Sent);
  ASSERT_TRUE(mail);
  EXPECT_TRUE(mail->recipients.empty());
  EXPECT_EQ(mail->subject, "乐募支付分享");
  EXPECT_EQ(mail->body, text);
  EXPECT_FALSE(mail->bodyIsHtml);
  ASSERT_EQ(mail->attachments.size(), 1u);
  EXPECT_EQ(mail->attachments[0].fileName, "icon.png");
  EXPECT_EQ(mail->attachments[0].mimeType, "image/png");
  EXPECT_FALSE(mail->attachments[0].data.empty());
  // The dismissal takes effect only once the driver has run, so the check for no composer comes
  // after it.
  driver.runUntilIdle();
  EXPECT_EQ(ComposeViewController::shown(), nullptr);  // dismissed

  ASSERT_TRUE(driver.selectRowWithText("分享给好友"));
  ASSERT_TRUE(driver.press("短信"));
  auto sms = finishComposer(ComposeResult::Cancelled);
  ASSERT_TRUE(sms);
  EXPECT_EQ(sms->kind, "sms");
  EXPECT_EQ(sms->body, text);
  EXPECT_TRUE(sms->recipients.empty());

  // Without text messages the choice does nothing.
  platform::ComposeDevice::setCanSendText(false);
  ASSERT_TRUE(driver.selectRowWithText("分享给好友"));
  ASSERT_TRUE(driver.press("短信"));
  EXPECT_EQ(ComposeViewController::shown(), nullptr);

  // Seven characters are enough for the messaging-service choices.
  setEdition("sns_wx", "wx12345");
  // Calls the action directly on a new menu, so the changed id is in place before anything is
  // opened.
  openMenu()->shareAction();
  driver.runUntilIdle();
  ASSERT_EQ(driver.alerts().size(), 1u);
  EXPECT_EQ(driver.alerts()[0].title, "分享");
  // Closes the choices, so that they do not lie over the menu opened next.
  ASSERT_TRUE(driver.press("取消"));

  // A messaging-service id of six characters counts as none: the system share sheet.
  setEdition("sns_wx", "wx1234");
  openMenu()->shareAction();
  driver.runUntilIdle();
  // The cast gives null when another screen is on top; the failure then prints what is shown.
  auto* sheet = dynamic_cast<platform::ActivityViewController*>(driver.topScreen());
  ASSERT_NE(sheet, nullptr) << driver.screenText();
  // The system sheet receives one item, the text, which already contains the download address.
  EXPECT_EQ(sheet->items(), std::vector<std::string>{text});

  // Below system 6 there is no system share sheet: a notice says so and nothing is presented.
  platform::DeviceValues old = platform::Device::values();
  platform::DeviceValues v = old;
  v.systemVersion = "5.1";
  platform::Device::override(v);
  auto menu5 = openMenu();
  auto* before = driver.topScreen();
  menu5->shareAction();
  // Read straight after the action, before the driver runs on.
  EXPECT_EQ(driver.overlays(), std::vector<std::string>{"当前系统版本分享功能不可用"});
  driver.runUntilIdle();
  EXPECT_EQ(driver.topScreen(), before);
  platform::Device::override(old);
}

TEST_F(MoreMenuTest, FeedbackMailAndNoMailAccount) {
  auto menu = openMenu();
  ASSERT_TRUE(driver.selectRowWithText("意见反馈"));
  // Finishing with Saved instead of Sent still adds the mail to the finished messages, hence the
  // count of 1 below.
  auto mail = finishComposer(ComposeResult::Saved);
  ASSERT_TRUE(mail);
  EXPECT_EQ(mail->recipients, std::vector<std::string>{"service@lumo.example"});
  EXPECT_EQ(mail->subject, "乐募支付反馈");
  EXPECT_TRUE(mail->body.empty());
  EXPECT_EQ(ComposeViewController::finishedMessages().size(), 1u);

  // An edition without a feedback address: no recipient rather than an empty one.
  for (const Value& email : {Value(""), Value()}) {
    // The menu opened at the start is used again here, so the address has to be read when the row
    // is tapped, not when the menu is built.
    setEdition("email", email);
    ASSERT_TRUE(driver.selectRowWithText("意见反馈"));
    auto unaddressed = finishComposer(ComposeResult::Cancelled);
    ASSERT_TRUE(unaddressed);
    EXPECT_TRUE(unaddressed->recipients.empty());
  }

  platform::ComposeDevice::setCanSendMail(false);
  ASSERT_TRUE(driver.selectRowWithText("意见反馈"));
  EXPECT_EQ(ComposeViewController::shown(), nullptr);
  EXPECT_EQ(shortMessages().back(), "请设置邮箱!");
}

TEST_F(MoreMenuTest, AboutShowsVersionCompanyAndAQrOfTheDownloadAddress) {
  struct Case {
    Value agent;
    const char* company;
    std::optional<std::string> qr;
  };
  // Without agent information the company and address fall back to defaults, and the agent's own
  // values replace them. An address that is present but empty does not fall back: the last case
  // keeps the default company and gets no QR picture.
  const Case cases[] = {
      {Value::dict(), "乐募信息科技有限公司", "https://download.lumo.example/app"},
      {Value::dict({{"fullName", "演示运营中心"}, {"dwnAddr", "http://127.0.0.1:9/download"}}),
       "演示运营中心", "http://127.0.0.1:9/download"},
      {Value::dict({{"dwnAddr", ""}}), "乐募信息科技有限公司", std::nullopt},
  };
  for (const auto& c : cases) {
    ModelAgent::setAgentInfo(c.agent);
    auto about = std::make_shared<AboutViewController>();
    showInStack(about);
    about->view();
    EXPECT_EQ(about->title(), "版本信息");
    // Compared with the bundle's own value, so a new version number needs no change here.
    EXPECT_EQ(about->versionLabel()->text(), platform::Bundle::infoValue("CFBundleVersion").asString());
    EXPECT_EQ(about->companyLabel()->text(), c.company);
    if (!c.qr) {
      EXPECT_FALSE(about->qrPicture());
      EXPECT_FALSE(about->qrImageView()->image());
      continue;
    }
    ASSERT_TRUE(about->qrPicture());
    EXPECT_TRUE(about->qrImageView()->image());
    // Decodes the picture itself, which proves the address in it and not merely that a picture
    // exists.
    EXPECT_EQ(platform::media::QrCode::decode(*about->qrPicture()), c.qr);
  }
}

TEST_F(MoreMenuTest, ContactRowsInOrderAndEscaped) {
  // The dictionary names the company before the web address, but the page must show the address
  // first. The empty hot line gets no row.
  const std::string page = ContactUsViewController::contactPage(
      Value::dict({{"fullName", "<b>演示</b>"}, {"webAddr", "http://x/?a=1&b=\"2\""}, {"hotLine", ""}}));
  const size_t web = page.find("公司网址："), name = page.find("公司名称：");
  ASSERT_NE(web, std::string::npos);
  ASSERT_NE(name, std::string::npos);
  EXPECT_LT(web, name);
  EXPECT_EQ(page.find("热线电话"), std::string::npos);
  // If the characters are replaced one after another, & has to go first; otherwise <b> would end
  // up as &amp;lt;b&amp;gt; and this search would fail.
  EXPECT_NE(page.find("&lt;b&gt;演示&lt;/b&gt;"), std::string::npos);
  EXPECT_NE(page.find("http://x/?a=1&amp;b=&quot;2&quot;"), std::string::npos);
  EXPECT_EQ(page.find("<b>"), std::string::npos);
  // A hot line that arrives as a number still gets its row.
  EXPECT_NE(ContactUsViewController::contactPage(Value::dict({{"hotLine", Value(int64_t{4008001234})}}))
                .find("热线电话：</td><td style=\"word-break:break-all\"  align=\"left\" valign=\"top\" "
                      "width=\"80%\">4008001234</td>"),
            std::string::npos);
}

TEST_F(MoreMenuTest, AgreementAndHelpTexts) {
  // Every occurrence of a known key is replaced; an unknown key stays in the text with its braces.
  EXPECT_EQ(ReadProtocolViewController::applySubstitutions("${name}与${name}，${nokey}", OEM::alldata()),
            "乐募支付与乐募支付，${nokey}");
  auto agreement = std::make_shared<ReadProtocolViewController>();
  showInStack(agreement);
  agreement->view();
  EXPECT_EQ(agreement->title(), "协议");
  EXPECT_NE(driver.findBarItem("同意"), nullptr);
  EXPECT_NE(agreement->textview()->text().find("乐募支付用户服务协议"), std::string::npos);
  EXPECT_EQ(agreement->textview()->text().find("${name}"), std::string::npos);

  // The train screens' settings give their own file, title and button, which closes the page.
  auto train = std::make_shared<ReadProtocolViewController>();
  // Set before view() loads the page, which takes its file, title and button from them.
  train->setFileName("train_agreement");
  train->setTitleStr("购票须知");
  train->setRightTitle("我已阅读");
  // A plain screen lies underneath, so the button has something to go back to.
  showInStack(std::make_shared<platform::ViewController>());
  driver.topNavigationController()->pushViewController(train, false);
  train->view();
  EXPECT_EQ(train->title(), "购票须知");
  // rfind with position 0 looks only at the start, so the text must begin with this heading.
  EXPECT_EQ(train->textview()->text().rfind("乐募支付火车票预订须知", 0), 0u);
  ASSERT_TRUE(driver.tapBarItem(*driver.findBarItem("我已阅读")));
  driver.runUntilIdle();
  EXPECT_NE(driver.topScreen(), train.get());

  // This page shows the text it is given instead of loading a named file.
  auto given = std::make_shared<WithProtocolViewController>();
  given->setText("提款协议正文");
  showInStack(std::make_shared<platform::ViewController>());
  driver.topNavigationController()->pushViewController(given, false);
  given->view();
  EXPECT_EQ(given->title(), "用户协议");
  EXPECT_EQ(given->textview()->text(), "提款协议正文");
  ASSERT_TRUE(driver.tapBarItem(*driver.findBarItem("同意")));
  driver.runUntilIdle();
  EXPECT_NE(driver.topScreen(), given.get());

  // The stored text holds backslashes and letters, not real line breaks; the page must turn the
  // four characters \r\n into a carriage return and a line feed.
  platform::UserDefaults::standard().set("HelpInfoList", Value::dict({{"jifen", "第一行\\r\\n第二行"}}));
  auto help = std::make_shared<InstructionViewController>();
  help->setHelpKey("jifen");
  showInStack(help);
  EXPECT_EQ(help->title(), "用户须知");
  EXPECT_EQ(help->txtView()->text(), "第一行\r\n第二行");
  // A help text refreshed meanwhile shows at the next appearance.
  platform::UserDefaults::standard().set("HelpInfoList", Value::dict({{"jifen", "新的说明"}}));
  // Called by hand to stand for coming back to the page. The text has to be read again here,
  // because the view is already loaded.
  help->viewWillAppear(false);
  EXPECT_EQ(help->txtView()->text(), "新的说明");
}

}  // namespace
}  // namespace lumo
