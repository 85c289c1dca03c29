// What the terminal prints: every text from outside passes the one escape whatever view holds it,
// and every control a tap can reach is listed.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "UiTestSupport.h"
#include "platform/core/Utf8.h"
#include "platform/ui/CommandInterpreter.h"
#include "platform/ui/TerminalCommands.h"

namespace lumo::platform {
namespace {

using testsupport::UiTest;

// A bank name as a hostile or broken server could send it: a window title, a cleared screen, an
// 8-bit CSI, DEL and a right-to-left override around the name.
const std::string kHostile = "\x1b]0;evil\x07\x1b[2J\u009b31m\x7f\u202e交通银行";
const std::string kEscaped = "\\x1B]0;evil\\x07\\x1B[2J\\u009B31m\\x7F\\u202E交通银行";

// Nothing of `hostile` reaches `printed` raw, and the name shows with its escapes.
void expectEscaped(const std::string& printed) {
  for (const std::string raw : {"\x1b", "\x07", "\u009b", "\x7f", "\u202e"})
    EXPECT_EQ(printed.find(raw), std::string::npos) << printed;
  EXPECT_NE(printed.find(kEscaped), std::string::npos) << printed;
}

TEST(TerminalSafeTest, ShowsControlAndDirectionCharactersAsEscapes) {
  struct Case {
    std::string in, out;
  };
  const std::vector<Case> cases = {
      {"官方商城 Shop 12.00 😀", "官方商城 Shop 12.00 😀"},
      {"两行\n文字", "两行\n文字"},
      {"两行\r\n文字\r盖住", "两行\r\n文字\\x0D盖住"},
      {"a\tb", "a b"},
      {"evil\u202Egpj.exe", "evil\\u202Egpj.exe"},
      {"\u202Aa\u202Bb\u202Cc\u202Dd\u2066e\u2067f\u2068g\u2069h\u200Ei\u200Fj\u061Ck",
       "\\u202Aa\\u202Bb\\u202Cc\\u202Dd\\u2066e\\u2067f\\u2068g\\u2069h\\u200Ei\\u200Fj\\u061Ck"},
      {"\x1b[31mred\x1b[0m\x07\x7f", "\\x1B[31mred\\x1B[0m\\x07\\x7F"},
      {std::string("nul\0end", 7), "nul\\x00end"},
      {"c1\u0085\u009Bx", "c1\\u0085\\u009Bx"},
      // Neighbours of the escaped ranges stay.
      {"\u2010\u2030\u2070\u00A0é\u200D", "\u2010\u2030\u2070\u00A0é\u200D"},
      // Bytes that are not UTF-8 (a cut sequence, a stray byte, an 8-bit CSI, an overlong ESC, a
      // surrogate) are escaped one by one.
      {std::string("\xE2\x80") + "bad\xFF\x9B", "\\xE2\\x80bad\\xFF\\x9B"},
      {"\xC0\x9B\xED\xA0\x80", "\\xC0\\x9B\\xED\\xA0\\x80"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(terminalSafe(c.in), c.out);
    EXPECT_EQ(terminalSafe(c.out), c.out);  // once is enough: what is safe stays as it is
  }
}

// Whatever a table or a picker shows comes from here: the hostile name everywhere.
class HostileSource : public TableViewDataSource, public PickerViewDataSource, public PickerViewDelegate {
 public:
  int tableView_numberOfRowsInSection(TableView&, int) override { return 1; }
  TableViewCellRef tableView_cellForRowAtIndexPath(TableView&, IndexPath) override {
    auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Value1, "c");
    cell->textLabel().setText(kHostile);
    return cell;
  }
  std::optional<std::string> tableView_titleForHeaderInSection(TableView&, int) override { return kHostile; }
  std::optional<std::string> tableView_titleForFooterInSection(TableView&, int) override { return kHostile; }
  std::vector<std::string> sectionIndexTitlesForTableView(TableView&) override { return {kHostile}; }
  int numberOfComponentsInPickerView(PickerView&) override { return 1; }
  int pickerView(PickerView&, int) override { return 2; }
  std::optional<std::string> pickerView_titleForRow_forComponent(PickerView&, int, int) override {
    return kHostile;
  }
};

// A view that lists itself as a web page does (its page's text, links and fields).
class PageView : public View {
 public:
  std::string kind() const override { return "web"; }
  std::string displayText() const override {
    return "  page: " + kHostile + "\n  link: [" + kHostile + "]\n";
  }
};

class ScreenRendererTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    screen = std::make_shared<ViewController>();
    nav = std::make_shared<NavigationController>(screen);
    window = UiDriver::showRoot(nav, false);
  }
  template <class V>
  std::shared_ptr<V> add(std::shared_ptr<V> v) {
    screen->view().addSubview(v);
    return v;
  }
  std::shared_ptr<ViewController> screen;
  std::shared_ptr<NavigationController> nav;
  std::shared_ptr<Window> window;
  HostileSource source;
};

TEST_F(ScreenRendererTest, EveryKindOfViewPrintsOutsideTextEscaped) {
  const struct {
    const char* kind;
    std::function<void()> show;
  } views[] = {
      {"label", [&] { add(std::make_shared<Label>(Rect(0, 0, 100, 20)))->setText(kHostile); }},
      {"button title", [&] { add(std::make_shared<Button>(Rect(0, 0, 100, 20)))->setTitle(kHostile); }},
      {"text field text", [&] { add(std::make_shared<TextField>(Rect(0, 0, 100, 20)))->setText(kHostile); }},
      {"placeholder",
       [&] { add(std::make_shared<TextField>(Rect(0, 0, 100, 20)))->setPlaceholder(kHostile); }},
      {"text view", [&] { add(std::make_shared<TextView>(Rect(0, 0, 100, 60)))->setText(kHostile); }},
      {"search bar text", [&] { add(std::make_shared<SearchBar>(Rect(0, 0, 100, 40)))->setText(kHostile); }},
      {"search bar placeholder",
       [&] { add(std::make_shared<SearchBar>(Rect(0, 0, 100, 40)))->setPlaceholder(kHostile); }},
      {"segments",
       [&] {
         add(std::make_shared<SegmentedControl>(std::vector<std::string>{kHostile, "b"}));
       }},
      {"picture",
       [&] { add(std::make_shared<ImageView>(Rect(0, 0, 20, 20)))->setAccessibilityLabel(kHostile); }},
      {"picker rows and title",
       [&] {
         auto picker = add(std::make_shared<PickerView>(Rect(0, 0, 100, 100)));
         picker->setDataSource(&source);
         picker->setDelegate(&source);
         picker->reloadAllComponents();
       }},
      {"table rows, headers, footers and index",
       [&] {
         auto table = add(std::make_shared<TableView>(Rect(0, 0, 320, 400)));
         table->setDataSource(&source);
         table->reloadData();
       }},
      {"table header view",
       [&] {
         auto table = add(std::make_shared<TableView>(Rect(0, 0, 320, 400)));
         auto header = std::make_shared<Label>(Rect(0, 0, 320, 20));
         header->setText(kHostile);
         table->setTableHeaderView(header);
       }},
      {"web page items", [&] { add(std::make_shared<PageView>()); }},
      // Bars and what lies on top of the screen (render() only) from here on.
      {"navigation title", [&] { screen->setTitle(kHostile); }},
      {"bar button",
       [&] {
         screen->navigationItem().setRightBarButtonItem(
             std::make_shared<BarButtonItem>(kHostile, BarButtonItemStyle::Plain));
       }},
      {"alert title, message and buttons",
       [&] { AlertView::make(kHostile, kHostile, nullptr, kHostile, {kHostile})->show(); }},
      {"action sheet title and buttons",
       [&] {
         ActionSheet::make(kHostile, nullptr, kHostile, kHostile, {kHostile})->showInView(screen->view());
       }},
      {"toast", [&] { Toast::show(kHostile, 5); }},
      {"overlay", [&] { ProgressOverlay::showHUDAddedTo(screen->view(), false)->setLabelText(kHostile); }},
  };
  const size_t kInTree = 13;
  ASSERT_EQ(views[kInTree].kind, std::string("navigation title"));
  for (const auto& v : views) {
    SCOPED_TRACE(v.kind);
    TearDown();
    SetUp();
    v.show();
    expectEscaped(driver.screenText());
    if (&v < &views[kInTree]) expectEscaped(ScreenRenderer::renderView(screen->view()));
  }
}

// A text field keeps what it holds; only what is printed is escaped.
TEST_F(ScreenRendererTest, AFieldKeepsTheTextItHolds) {
  auto field = add(std::make_shared<TextField>(Rect(0, 0, 100, 20)));
  field->setOutletName("bankTxt");
  field->setText(kHostile);
  EXPECT_NE(driver.screenText().find("field bankTxt: " + kEscaped), std::string::npos) << driver.screenText();
  EXPECT_EQ(field->text(), kHostile);
}

// What commands print (an added command's output, an error) goes through the same escape on its
// way to the terminal; characters cut between two writes come out whole.
TEST_F(ScreenRendererTest, WhatCommandsPrintReachesTheTerminalEscaped) {
  TerminalCommands::reset();
  TerminalCommands::add("hostile", "hostile\n", [](const std::vector<std::string>&, std::ostream& out) {
    out << "  reader: " << kHostile.substr(0, kHostile.size() - 2) << std::flush;
    out << kHostile.substr(kHostile.size() - 2) << "\r" << std::flush << "\n";
    return TerminalCommands::Result{false, kHostile};
  });
  std::ostringstream out;
  {
    CommandInterpreter ci(out);
    EXPECT_FALSE(ci.execute("hostile").ok);
  }
  TerminalCommands::reset();
  const std::string printed = out.str();
  expectEscaped(printed);
  EXPECT_NE(printed.find("  reader: " + kEscaped + "\r\n"), std::string::npos) << printed;
  EXPECT_NE(printed.find("✗ " + kEscaped), std::string::npos) << printed;
}

// A control inside a view that prints as one line (a reader button as a field's right view, a
// switch on a button) is listed under it when a tap can reach it, and a side view the field's
// mode hides is neither listed nor tapped.
TEST_F(ScreenRendererTest, EveryControlATapCanReachIsListed) {
  auto field = add(std::make_shared<TextField>(Rect(0, 0, 200, 30)));
  field->setOutletName("cardNo");
  auto reader = std::make_shared<Button>(Rect(0, 0, 40, 30));
  reader->setOutletName("readerBtn");
  int taps = 0;
  reader->addTarget(TouchUpInside, [&](Control&) { ++taps; });
  field->setRightView(reader);
  auto hidden = std::make_shared<Button>(Rect(0, 0, 20, 30));
  hidden->setOutletName("leftBtn");
  hidden->addTarget(TouchUpInside, [&](Control&) { ++taps; });
  field->setLeftView(hidden);
  field->setLeftViewMode(ViewMode::WhileEditing);
  auto row = add(std::make_shared<Button>(Rect(0, 40, 300, 40)));
  row->setTitle("自动还款");
  auto toggle = std::make_shared<Switch>(Rect(250, 5, 40, 30));
  toggle->setOutletName("autoSwitch");
  row->addSubview(toggle);

  for (const bool always : {false, true}) {
    SCOPED_TRACE(always ? "always" : "never");
    field->setRightViewMode(always ? ViewMode::Always : ViewMode::Never);
    const std::string screenText = driver.screenText();
    EXPECT_EQ(screenText.find("readerBtn") != std::string::npos, always) << screenText;
    EXPECT_EQ(static_cast<bool>(driver.tap("readerBtn")), always);
    EXPECT_NE(screenText.find("switch autoSwitch"), std::string::npos) << screenText;
    EXPECT_EQ(screenText.find("leftBtn"), std::string::npos) << screenText;
    EXPECT_FALSE(driver.tap("leftBtn"));
  }
  EXPECT_EQ(taps, 1);
  EXPECT_TRUE(driver.tap("autoSwitch"));
}

// A form in a table: the named controls of a row, a section's header and the table's footer
// print on lines of their own under the row's text, each by the name a tap and a type take (a
// field by its text or its placeholder), and a picture a button took beside its title shows.
class FormRows : public TableViewDataSource, public TableViewDelegate {
 public:
  FormRows() {
    auto field = std::make_shared<TextField>(Rect(10, 2, 280, 40));
    field->setOutletName("cardPwdTxt");
    field->setPlaceholder("请输入预付卡密码");
    field->setSecureTextEntry(true);
    pwd->contentView().addSubview(field);
    header->setOutletName("imageBtn");
    header->setTitle("点击拍摄商品图片");
    auto remove = std::make_shared<Button>(Rect(200, 0, 60, 40));
    remove->setOutletName("cardAction");
    remove->setTitle("解绑");
    card->textLabel().setText("话费卡 0011");
    card->contentView().addSubview(remove);
  }
  int tableView_numberOfRowsInSection(TableView&, int) override { return 2; }
  TableViewCellRef tableView_cellForRowAtIndexPath(TableView&, IndexPath ip) override {
    return ip.row == 0 ? card : pwd;
  }
  std::shared_ptr<View> tableView_viewForHeaderInSection(TableView&, int) override { return header; }
  TableViewCellRef card = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "card");
  TableViewCellRef pwd = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "pwd");
  std::shared_ptr<Button> header = std::make_shared<Button>(Rect(0, 0, 320, 140));
};

TEST_F(ScreenRendererTest, NamedControlsInATablesRowsAndHeadersPrintByTheirNames) {
  FormRows rows;
  auto table = add(std::make_shared<TableView>(Rect(0, 0, 320, 400)));
  table->setDataSource(&rows);
  table->setDelegate(&rows);
  table->reloadData();
  EXPECT_NE(driver.screenText().find("    § 0\n      button imageBtn: [点击拍摄商品图片]\n"
                                     "      [0] 话费卡 0011\n        button cardAction: [解绑]\n"
                                     "      [1]\n        field cardPwdTxt: (请输入预付卡密码)\n"),
            std::string::npos)
      << driver.screenText();
  ASSERT_TRUE(driver.type("cardPwdTxt", "123456"));
  EXPECT_NE(driver.screenText().find("field cardPwdTxt: ●●●●●●"), std::string::npos) << driver.screenText();
  EXPECT_EQ(driver.screenText().find("请输入预付卡密码"), std::string::npos) << driver.screenText();

  // A photo taken for the button shows beside its title; a picture of the package's does not.
  auto photo = std::make_shared<Image>(std::string(), std::make_shared<const std::vector<uint8_t>>(3, 0xff),
                                       Size{200, 200}, 1.0);
  rows.header->setImage(photo, StateNormal);
  EXPECT_NE(driver.screenText().find("button imageBtn: [点击拍摄商品图片] (picture 200x200)"),
            std::string::npos)
      << driver.screenText();
  rows.header->setImage(Image::named("v2_label_bg.png"), StateNormal);
  EXPECT_EQ(driver.screenText().find("(picture"), std::string::npos) << driver.screenText();
  EXPECT_TRUE(driver.tap("imageBtn"));
  table->setDataSource(nullptr);
  table->setDelegate(nullptr);
}

}  // namespace
}  // namespace lumo::platform
