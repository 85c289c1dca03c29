// The seller's screens against an in-process operator: my shop (query with or without the owner's
// name, its refusals, the rename on the text editor, the swipe delete, all re-read from the
// server) and the goods add form (exact typed prices, names cut on whole characters, the type
// picker, the checks in order, a 200 x 200 JPEG picture from the picker, one add at a time).
#include "foundation/records/ModelTradeControl.h"
#include "mall/MallScreenTest.h"
#include "mall/GoodsScreens.h"
#include "mall/MyShopScreens.h"
#include "platform/core/Paths.h"
#include "platform/crypto/Crypto.h"
#include "platform/media/ImageCodec.h"
#include "platform/media/ImagePickerDevice.h"
#include "platform/ui/NavigationController.h"

namespace lumo {
namespace {

using namespace lumo::platform;

// The figures are picked to tell things apart. The second goods has id 17 in row 1, so a delete
// that sent the row number instead of the id would show. Its price 12345 is in fen and reads
// ￥123.45, and its type 5 is one the screen has no name for.
constexpr const char* kOwnShopReply =
    R"({"respCode":"0000","respDesc":"成功","code":"0000","value":"查询成功","mobile":"13500135000",)"
    R"("shopname":"周记小铺","shopid":"7","list":[)"
    R"({"id":1,"commodityname":"手工香皂","commoditytype":1,"commodityprice":1999,"commoditydescri":"100克"},)"
    R"({"id":17,"commodityname":"竹编收纳筐","commoditytype":5,"commodityprice":12345,"commoditydescri":""}]})";
// A successful answer with no goods and no text to show, so a list emptied by it is not a refusal.
constexpr const char* kEmptyShopReply =
    R"({"respCode":"0000","code":"0000","mobile":"13500135000","shopname":"周记小铺","shopid":"7","list":[]})";

// Both tags are part of the search, so the value must be the whole content of the element: "1"
// does not match a field holding "17". The value is compared as raw text, without escaping.
bool posts(const std::string& text, const std::string& field, const std::string& value) {
  return text.find("<" + field + ">" + value + "</" + field + ">") != std::string::npos;
}

// Fixture for the seller's side. openForm builds on openShop, and enter on editText. The helpers
// call idle() after each step so that pushes and operator answers are handled before a test looks
// at the result.
class MyShopScreensTest : public testing::MallScreenTest {
 protected:
  void SetUp() override {
    MallScreenTest::SetUp();
    // This replaces the buyer's record set by the base SetUp, so it has to come after that call.
    ModelUserInfo::setUserInfoDic(Value::dict(
        {{"mobileNo", kMallSeller}, {"realName", "周小铺"}, {"token", "t"}, {"authenFlag", "3"}}));
    // The default answer for opening the shop. A test that needs another one sets it again under
    // the same name, before openShop if the first query is to get it.
    operatorFake.reply("RQCommodityQuery", kOwnShopReply);
  }
  // Showing the screen already sends one RQCommodityQuery, so the query counts in the tests start
  // from 1 here.
  std::shared_ptr<RQEMBViewController> openShop() {
    auto shop = std::make_shared<RQEMBViewController>();
    showInStack(shop);
    idle();
    return shop;
  }
  // The screen must be on a navigation stack when this is called, because the pointer is
  // dereferenced unchecked.
  NavigationController& nav(ViewController& screen) { return *screen.navigationController(); }
  // The text editor pushed over `screen`, given `text` and Done.
  void editText(ViewController& screen, const std::string& text) {
    // The cast gives null when another screen is on top. The ASSERT then leaves only this helper,
    // which is why callers wrap it in ASSERT_NO_FATAL_FAILURE to stop as well.
    auto* editor = dynamic_cast<TextEditViewController*>(nav(screen).topViewController());
    ASSERT_NE(editor, nullptr);
    // The delegate is called directly with the text, so nothing the editor itself does on Done
    // takes part in these tests.
    if (auto d = editor->delegate()) d->textEditViewController(*editor, text);
    idle();
  }
  // The form row `row` edited on the text editor.
  void enter(GoodAddViewController& form, int row, const std::string& text) {
    form.tableView_didSelectRowAtIndexPath(form.tableView(), {0, row});
    idle();
    ASSERT_NO_FATAL_FAILURE(editText(form, text));
    // The editor must have closed whatever was typed, which covers prices the form refuses too.
    EXPECT_EQ(nav(form).topViewController(), &form);
  }
  std::shared_ptr<GoodAddViewController> openForm() {
    auto shop = openShop();
    shop->addGoodsAction();
    idle();
    // The pointer is taken from viewControllers() to share ownership of the form. EXPECT is used
    // below because ASSERT cannot return from a function with a result, so each caller checks for
    // null itself.
    auto form = std::dynamic_pointer_cast<GoodAddViewController>(nav(*shop).viewControllers().back());
    EXPECT_TRUE(form);
    return form;
  }
  void fillForm(GoodAddViewController& form) {
    // The picture is neither square nor within 200 x 200, so a picture sent at that size must have
    // been converted by the form.
    form.setGoodsPicture(*media::Bitmap::filled(640, 480, {200, 40, 40}));
    enter(form, GoodAddViewController::kNameRow, "手工香皂");
    enter(form, GoodAddViewController::kPriceRow, "19.99");
    enter(form, GoodAddViewController::kDescriptionRow, "100克 玫瑰");
  }
  // The alerts shown since the last call, dismissed.
  std::vector<std::string> takeAlerts() {
    // The texts are read before the alerts are dismissed. Dismissal is without animation, since
    // the loop goes on until no alert is in front.
    auto texts = alertMessages();
    while (auto* alert = driver.frontAlert()) alert->dismissWithClickedButtonIndex(0, false);
    idle();
    return texts;
  }
};

TEST_F(MyShopScreensTest, MyShopListsTheOwnShopAndItsGoods) {
  auto shop = openShop();
  EXPECT_EQ(shop->title(), "我的店铺");
  auto queries = operatorFake.postedOf("RQCommodityQuery");
  ASSERT_EQ(queries.size(), 1u);
  EXPECT_TRUE(posts(queries[0].text, "flag", "1"));
  EXPECT_TRUE(posts(queries[0].text, "mobileNo", kMallSeller));
  EXPECT_TRUE(posts(queries[0].text, "userName", "周小铺"));
  EXPECT_EQ(shop->shopNameLabel().text(), "周记小铺");
  EXPECT_EQ(shop->phoneLabel().text(), kMallSeller);
  EXPECT_EQ(shop->shopId(), "7");
  EXPECT_EQ(shop->addBtn().titleForState(StateNormal), "+  共2件商品");
  ASSERT_EQ(shop->tableView_numberOfRowsInSection(shop->tableView(), 0), 2);
  auto cell = std::dynamic_pointer_cast<GoodsCell>(shop->tableView_cellForRowAtIndexPath(shop->tableView(), {0, 1}));
  ASSERT_TRUE(cell);
  EXPECT_EQ(cell->priceLabel->text(), "￥123.45元");
  EXPECT_EQ(cell->typeLabel->text(), "未知");

  // Without the owner's name in the login record the query still says whose shop it wants.
  ModelUserInfo::setUserInfoDic(Value::dict({{"mobileNo", kMallSeller}, {"token", "t"}}));
  // The new record lacks realName, and the query is asked for directly on the screen already open.
  shop->requestShopData();
  idle();
  queries = operatorFake.postedOf("RQCommodityQuery");
  ASSERT_EQ(queries.size(), 2u);
  EXPECT_TRUE(posts(queries[1].text, "flag", "1"));
  // The bare name is searched for, without brackets or value, so an empty userName element would
  // fail as well.
  EXPECT_EQ(queries[1].text.find("userName"), std::string::npos);

  // A search bar's search button re-queries the shop; its cancel button sends nothing.
  SearchBar bar(Rect(0, 0, 320, 44));
  shop->searchBarCancelButtonClicked(bar);
  idle();
  EXPECT_EQ(operatorFake.postedOf("RQCommodityQuery").size(), 2u);
  shop->searchBarSearchButtonClicked(bar);
  idle();
  EXPECT_EQ(operatorFake.postedOf("RQCommodityQuery").size(), 3u);
}

TEST_F(MyShopScreensTest, ARefusedQueryEmptiesTheListAndSaysWhy) {
  auto shop = openShop();
  struct Case {
    const char* reply;
    const char* says;
    const char* shopId;  // after the reply
  };
  // A refusal can come at two levels: a respCode other than 0000 is explained by respDesc, while
  // respCode 0000 with another code is explained by value. A null text means no message is
  // checked; the empty string is not null, so that case does require an empty message to have been
  // shown.
  const Case cases[] = {
      {R"({"respCode":"0099","respDesc":"系统繁忙"})", "系统繁忙", "7"},
      {R"({"respCode":"0000","code":"0101","value":"请先完成实名认证"})", "请先完成实名认证", "7"},
      {R"({"respCode":"0099"})", "", "7"},  // the server's empty text: no network error
      {kEmptyShopReply, nullptr, "7"},
  };
  for (const auto& c : cases) {
    // Each case starts from a full list of two goods, so an empty list afterwards is the work of
    // that case's reply and not left over from the one before.
    operatorFake.reply("RQCommodityQuery", kOwnShopReply);
    shop->requestShopData();
    idle();
    ASSERT_EQ(shop->listArray().size(), 2u);
    operatorFake.reply("RQCommodityQuery", c.reply);
    shop->requestShopData();
    idle();
    EXPECT_TRUE(shop->listArray().empty()) << c.reply;
    if (c.says) {
      EXPECT_TRUE(said(c.says)) << c.reply;
    }
    EXPECT_EQ(shop->shopNameLabel().text(), "周记小铺") << c.reply;  // labels keep their texts
    EXPECT_EQ(shop->shopId(), c.shopId);
  }
  EXPECT_EQ(shop->addBtn().titleForState(StateNormal), "+  共0件商品");
  EXPECT_FALSE(said("网络错误，请稍后重试"));
}

TEST_F(MyShopScreensTest, TheFormDoesNotOpenBeforeTheShopIsKnown) {
  // With no shop id received, adding goods must not push the form. It sends a second query
  // instead, so the count below is one for opening and one for the tap.
  operatorFake.reply("RQCommodityQuery", R"({"respCode":"0000","code":"0101","value":"请先完成实名认证"})");
  auto shop = openShop();
  shop->addGoodsAction();
  idle();
  EXPECT_TRUE(said(RQEMBViewController::kNoShopYet));
  EXPECT_EQ(nav(*shop).topViewController(), shop.get());
  EXPECT_EQ(operatorFake.postedOf("RQCommodityQuery").size(), 2u);  // and it asks again
}

TEST_F(MyShopScreensTest, RenamingSendsTheNameAsTypedAndRereadsTheShop) {
  auto shop = openShop();
  operatorFake.reply("RQShopNameUpdate", R"({"respCode":"0000","code":"0000","value":"修改成功"})");

  // Only blanks: the editor closes, nothing is sent.
  shop->modifyShopNameAction();
  idle();
  ASSERT_NO_FATAL_FAILURE(editText(*shop, "   "));
  EXPECT_EQ(nav(*shop).topViewController(), shop.get());
  EXPECT_TRUE(operatorFake.postedOf("RQShopNameUpdate").empty());

  shop->modifyShopNameAction();
  idle();
  // The blank inside the name must reach the server unchanged; only a name made up entirely of
  // blanks is dropped.
  ASSERT_NO_FATAL_FAILURE(editText(*shop, "周记 杂货铺"));
  EXPECT_EQ(nav(*shop).topViewController(), shop.get());
  auto renames = operatorFake.postedOf("RQShopNameUpdate");
  ASSERT_EQ(renames.size(), 1u);
  EXPECT_TRUE(posts(renames[0].text, "shopname", "周记 杂货铺"));
  EXPECT_TRUE(posts(renames[0].text, "mobileNo", kMallSeller));
  // Shown again, and re-read after the rename's answer.
  EXPECT_EQ(operatorFake.postedOf("RQCommodityQuery").size(), 4u);

  // A refused rename says why and re-reads nothing.
  operatorFake.reply("RQShopNameUpdate", R"({"respCode":"0000","code":"0115","value":"店铺名称不能为空且不超过20个字"})");
  shop->modifyShopNameAction();
  idle();
  // This name has 21 characters, one over the limit. It is still sent, and the refusal comes from
  // the server's answer, so it counts among the two renames expected further down.
  ASSERT_NO_FATAL_FAILURE(editText(*shop, "一个名字长得超过了二十个字的小店铺真的很长"));
  EXPECT_TRUE(said("店铺名称不能为空且不超过20个字"));
  EXPECT_EQ(operatorFake.postedOf("RQCommodityQuery").size(), 5u);  // only the one on showing again

  // Switched off: nothing sent, the editor stays open.
  ModelTradeControl::setModelTradeControlData(Value::dict(
      {{"RQShopNameUpdate.Req_1111111111_1111111111", Value::dict({{"status", "1"}, {"reason", "暂停服务"}})}}));
  shop->modifyShopNameAction();
  idle();
  ASSERT_NO_FATAL_FAILURE(editText(*shop, "新名字"));
  EXPECT_NE(nav(*shop).topViewController(), shop.get());
  // The accepted and the refused rename make two; the one tried while switched off would be a
  // third.
  EXPECT_EQ(operatorFake.postedOf("RQShopNameUpdate").size(), 2u);

  // An editor already closed answering again does not close the shop in its place.
  auto above = std::make_shared<RQEMBViewController>();
  nav(*shop).pushViewController(above, false);
  idle();
  // The answering editor is a fresh one that is not on the stack. Blank text takes the path that
  // closes the editor, so a plain pop there would remove the screen on top instead.
  above->textEditViewController(*std::make_shared<TextEditViewController>(), "   ");
  idle();
  EXPECT_EQ(nav(*shop).topViewController(), above.get());
}

TEST_F(MyShopScreensTest, ASwipeDeletesThatGoodsOnTheServerAndRereadsTheShop) {
  auto shop = openShop();
  operatorFake.reply("RQCommodityDel", R"({"respCode":"0000","code":"0000","value":"删除成功"})");
  // The empty shop is set before the swipe to prove the re-read: removing only the deleted row
  // locally would leave one goods, while the server's list leaves none.
  operatorFake.reply("RQCommodityQuery", kEmptyShopReply);
  ASSERT_TRUE(shop->tableView_canEditRowAtIndexPath(shop->tableView(), {0, 1}));
  shop->tableView_commitEditingStyle_forRowAtIndexPath(shop->tableView(), CellEditingStyle::Delete, {0, 1});
  idle();
  auto deletes = operatorFake.postedOf("RQCommodityDel");
  ASSERT_EQ(deletes.size(), 1u);
  EXPECT_TRUE(posts(deletes[0].text, "commodityid", "17"));
  EXPECT_TRUE(shop->listArray().empty());
  EXPECT_EQ(shop->addBtn().titleForState(StateNormal), "+  共0件商品");

  // A row that is no longer listed sends nothing; a refusal says why and keeps the list.
  shop->deleteGoodsAtIndex(0);
  operatorFake.reply("RQCommodityQuery", kOwnShopReply);
  shop->requestShopData();
  idle();
  operatorFake.reply("RQCommodityDel", R"({"respCode":"0000","code":"0109","value":"商品不存在或不属于您的店铺"})");
  shop->deleteGoodsAtIndex(0);
  idle();
  EXPECT_EQ(operatorFake.postedOf("RQCommodityDel").size(), 2u);
  EXPECT_TRUE(said("商品不存在或不属于您的店铺"));
  EXPECT_EQ(shop->listArray().size(), 2u);

  // Switched off: the swipe sends nothing and the goods stay listed.
  ModelTradeControl::setModelTradeControlData(Value::dict(
      {{"RQCommodityDel.Req_1111111111_1111111111", Value::dict({{"status", "1"}, {"reason", "暂停服务"}})}}));
  shop->tableView_commitEditingStyle_forRowAtIndexPath(shop->tableView(), CellEditingStyle::Delete, {0, 0});
  idle();
  EXPECT_EQ(operatorFake.postedOf("RQCommodityDel").size(), 2u);
  EXPECT_EQ(shop->listArray().size(), 2u);
}

TEST_F(MyShopScreensTest, TheFormKeepsPricesNamesAndTypesAsEntered) {
  auto form = openForm();
  ASSERT_TRUE(form);
  EXPECT_EQ(form->title(), "商品添加");
  EXPECT_EQ(form->shopId(), "7");
  EXPECT_EQ(form->content(GoodAddViewController::kTypeRow), "日用品");
  EXPECT_EQ(form->goodsType(), "1");

  struct Price {
    const char* typed;
    const char* kept;  // fen after the entry
    bool refused;
  };
  // The rows depend on their order, because a refused price keeps the one before it: 20000.01
  // leaves 2000000 and 99999999 leaves the 0 from "abc". The limit itself is accepted, surrounding
  // blanks are ignored, and 19.999 rounds up to 2000 fen.
  const Price prices[] = {{"19.99", "1999", false},    {"20000", "2000000", false}, {"20000.01", "2000000", true},
                          {"0.1", "10", false},        {" 12.5 ", "1250", false},  {"abc", "0", false},
                          {"99999999", "0", true},     {"19.999", "2000", false}};
  for (const auto& p : prices) {
    ASSERT_NO_FATAL_FAILURE(enter(*form, GoodAddViewController::kPriceRow, p.typed));
    EXPECT_EQ(form->content(GoodAddViewController::kPriceRow), p.kept) << p.typed;
    // The whole list is compared, so an accepted price must raise no alert at all. The call also
    // clears a refusal's alert before the next entry.
    EXPECT_EQ(takeAlerts(), p.refused ? std::vector<std::string>{"提示/商品单价不得高于20000.0元"}
                                      : std::vector<std::string>{})
        << p.typed;
  }
  ASSERT_NO_FATAL_FAILURE(enter(*form, GoodAddViewController::kPriceRow, "19.99"));
  auto priceCell = form->tableView_cellForRowAtIndexPath(form->tableView(), {0, GoodAddViewController::kPriceRow});
  EXPECT_EQ(priceCell->detailTextLabel()->text(), "￥19.99元");

  // The limit is ten UTF-16 units. The last name has nine characters and an emoji of two units,
  // eleven in all; cutting at ten would halve the emoji, so only nine are kept.
  const std::pair<const char*, const char*> names[] = {
      {"一二三四五六七八九十十一", "一二三四五六七八九十"},
      {"一二三四五六七八九十", "一二三四五六七八九十"},
      {"香皂一二三四五六七😀", "香皂一二三四五六七"},  // the pair of units is not split
  };
  for (const auto& [typed, kept] : names) {
    ASSERT_NO_FATAL_FAILURE(enter(*form, GoodAddViewController::kNameRow, typed));
    EXPECT_EQ(form->content(GoodAddViewController::kNameRow), kept);
  }

  // The type picker lists the package's types and keeps code and title.
  CustomPickerView picker;
  const Value types = form->customPickerSourceArray(picker);
  EXPECT_EQ(types[0].getString("2"), "大宗物品");
  form->showPickerView(GoodAddViewController::kTypeRow);
  // The shade covers the navigation controller's view, bar and back button included.
  auto* shade = driver.firstOfKind("shade");
  ASSERT_NE(shade, nullptr);
  EXPECT_EQ(shade->superview(), &nav(*form).view());
  // The choice is delivered as the picker would deliver it, codes and titles in parallel lists
  // with one entry per column.
  form->customPickerView(picker, {"3"}, {Value("其他")});
  EXPECT_EQ(form->content(GoodAddViewController::kTypeRow), "其他");
  EXPECT_EQ(form->goodsType(), "3");
  EXPECT_EQ(form->customPickerViewKey(picker, 0), "3");

  // Opened again, the same shade shows a list standing on the type chosen: its Done keeps it.
  form->showPickerView(GoodAddViewController::kTypeRow);
  EXPECT_EQ(driver.firstOfKind("shade"), shade);
  auto* list = dynamic_cast<CustomPickerView*>(static_cast<PickerShadowView*>(shade)->contentView().get());
  ASSERT_NE(list, nullptr);
  // Done is pressed without moving the list. Had it opened on its first row instead of the chosen
  // one, the type would no longer be "3".
  list->done();
  EXPECT_EQ(form->content(GoodAddViewController::kTypeRow), "其他");
  EXPECT_EQ(form->goodsType(), "3");
}

TEST_F(MyShopScreensTest, SendingChecksThePictureThenEachRowInOrder) {
  auto form = openForm();
  ASSERT_TRUE(form);
  // The steps add up on one form: each supplies what the previous alert asked for, and the next
  // missing item must then be named. "abc" is kept as 0 and counts as no price, and a description
  // of blanks counts as none.
  const std::pair<std::function<void()>, const char*> steps[] = {
      {[] {}, "提示/请上传商品图片"},
      {[&] { form->setGoodsPicture(*media::Bitmap::filled(640, 480, {200, 40, 40})); }, "提示/请输入商品名称"},
      {[&] { enter(*form, GoodAddViewController::kNameRow, "手工香皂"); }, "提示/请输入商品价格"},
      {[&] { enter(*form, GoodAddViewController::kPriceRow, "abc"); }, "提示/请输入商品价格"},
      {[&] { enter(*form, GoodAddViewController::kPriceRow, "19.99"); }, "提示/请输入详细描述"},
      {[&] { enter(*form, GoodAddViewController::kDescriptionRow, "   "); }, "提示/请输入详细描述"},
  };
  for (const auto& [step, alert] : steps) {
    step();
    form->submitAction();
    idle();
    // Exactly one alert is expected, so checking must stop at the first thing missing.
    EXPECT_EQ(takeAlerts(), std::vector<std::string>{alert});
  }
  EXPECT_TRUE(operatorFake.postedOf("RQCommodityAdd").empty());
}

TEST_F(MyShopScreensTest, TheGoodsGoOnceWithAJpegPictureAndTheFormCloses) {
  auto form = openForm();
  ASSERT_TRUE(form);
  // The stack is taken while the form is still on it, because the last check reads it after the
  // form has closed.
  NavigationController& stack = nav(*form);
  ASSERT_NO_FATAL_FAILURE(fillForm(*form));

  // A refusal keeps the form for another try.
  operatorFake.reply("RQCommodityAdd", R"({"respCode":"0000","code":"0108","value":"商品图片须为不大于200×200的JPEG图片"})");
  form->submitAction();
  idle();
  EXPECT_TRUE(said("商品图片须为不大于200×200的JPEG图片"));
  EXPECT_EQ(stack.topViewController(), form.get());

  operatorFake.reply("RQCommodityAdd", R"({"respCode":"0000","code":"0000","value":"保存成功","id":3})");
  form->submitAction();
  // This and the second tap must come before idle(), while the answer is still unhandled;
  // afterwards the form would no longer be sending.
  EXPECT_TRUE(form->submitting());
  form->tableView_didSelectRowAtIndexPath(form->tableView(), {1, 0});  // "确 定" again while it is sent
  idle();
  const auto adds = operatorFake.postedOf("RQCommodityAdd");
  // One refused try and one accepted make two; a second tap that got through would make three.
  ASSERT_EQ(adds.size(), 2u);
  const std::string& text = adds[1].text;
  for (const auto& [field, value] : std::initializer_list<std::pair<const char*, const char*>>{
           {"shopid", "7"},
           {"commodityname", "手工香皂"},
           {"commoditytype", "1"},
           {"commodityprice", "1999"},
           {"commoditydescri", "100克 玫瑰"},
           {"mobileNo", kMallSeller}})
    EXPECT_TRUE(posts(text, field, value)) << field;
  // The 8 is the length of "<imgurl>". If the tag is absent, npos + 8 wraps round, and the check
  // on the next line compares with that same wrapped value.
  const auto from = text.find("<imgurl>") + 8;
  ASSERT_NE(from, std::string::npos + 8);
  auto jpeg = crypto::base64Decode(text.substr(from, text.find("</imgurl>") - from));
  ASSERT_TRUE(jpeg);
  EXPECT_EQ(media::sniffFormat(*jpeg), media::ImageFormat::Jpeg);
  auto picture = media::decodeJpeg(*jpeg);
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->width, 200);
  EXPECT_EQ(picture->height, 200);
  EXPECT_TRUE(said("保存成功"));
  EXPECT_EQ(stack.viewControllers().size(), 1u);  // back on my shop, which asks again
}

TEST_F(MyShopScreensTest, ThePictureComesFromTheCamera) {
  auto form = openForm();
  ASSERT_TRUE(form);
  const std::string file = Paths::join(Paths::tmp(), "goods.png");
  // A PNG that is wider than 200 but lower than 200 goes in, so the JPEG of 200 x 200 expected
  // below shows that both format and size are converted, the short side included.
  auto png = media::encodePng(*media::Bitmap::filled(300, 120, {10, 120, 30}));
  ASSERT_TRUE(png);
  writeFile(Paths::tmp(), "goods.png", std::string(png->begin(), png->end()));
  form->imageBtnAction();
  idle();
  // The picker must be waiting before a file can be chosen for it, so a failure to open it stops
  // the test here.
  ASSERT_TRUE(media::ImagePickerDevice::isWaiting());
  EXPECT_EQ(media::ImagePickerDevice::waitingSource(), media::PickerSourceType::Camera);
  std::string error;
  ASSERT_TRUE(media::ImagePickerDevice::choose(file, &error)) << error;
  idle();
  auto image = form->imageBtn().imageForState(StateNormal);
  ASSERT_TRUE(image && image->data());
  auto picture = media::decodeJpeg(*image->data());
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->width, 200);
  EXPECT_EQ(picture->height, 200);
  EXPECT_FALSE(form->imageData().empty());
}

}  // namespace
}  // namespace lumo
