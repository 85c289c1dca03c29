/*
 * Builds a form screen and a city detail screen in code and wires their controls to the
 * controllers. The form is its own delegate and data source, so typing, the return key, table rows
 * and alert buttons all come back to its methods. A submission passes through submit, which checks
 * the fields and shows a confirmation, and is counted only when the alert callback reports a
 * button other than cancel. Choosing a city pushes the detail screen, which needs a navigation
 * controller.
 */
#include "platform/ui/demo/DemoScreens.h"

namespace lumo::platform::demo {

namespace {
const Color kBrand = Color::rgb(0, 147 / 255.0, 1.0);

// True for empty text, which lets deletions through the phone rule. It compares bytes, so
// full-width digits and other multi-byte characters fail.
bool isDigits(const std::string& s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}
}  // namespace

DemoFormViewController::DemoFormViewController() : ViewController("DemoFormViewController") {
  setTitle("演示");
}

void DemoFormViewController::viewDidLoad() {
  ViewController::viewDidLoad();
  auto& root = view();
  root.setBackgroundColor(Color::rgb255(239, 239, 244));

  welcomeLabel = std::make_shared<Label>(Rect(20, 10, 280, 24));
  welcomeLabel->setText("欢迎使用演示表单");
  welcomeLabel->setOutletName("welcomeLabel");
  root.addSubview(welcomeLabel);

  phoneField = std::make_shared<TextField>(Rect(20, 44, 280, 36));
  phoneField->setOutletName("phone");
  phoneField->setPlaceholder("请输入手机号码");
  phoneField->setKeyboardType(KeyboardType::NumberPad);
  phoneField->setClearButtonMode(ViewMode::WhileEditing);
  phoneField->setDelegate(this);
  root.addSubview(phoneField);

  passwordField = std::make_shared<TextField>(Rect(20, 88, 280, 36));
  passwordField->setOutletName("password");
  passwordField->setPlaceholder("请输入密码");
  passwordField->setSecureTextEntry(true);
  passwordField->setReturnKeyType(ReturnKeyType::Done);
  passwordField->setDelegate(this);
  root.addSubview(passwordField);

  rememberSwitch = std::make_shared<Switch>(Rect(20, 132, 51, 31));
  rememberSwitch->setOutletName("remember");
  root.addSubview(rememberSwitch);

  submitButton = std::make_shared<Button>(Rect(20, 172, 280, 40));
  submitButton->setOutletName("submit");
  submitButton->setTitle("提交");
  submitButton->setBackgroundImage(Image::withColor(kBrand));
  submitButton->setCornerRadius(2);
  // The handler captures a bare this, so it must not run after the controller is gone.
  submitButton->addTarget(TouchUpInside, [this](Control&) { submit(); });
  root.addSubview(submitButton);

  cityTable = std::make_shared<TableView>(Rect(0, 224, 320, 240), TableViewStyle::Plain);
  cityTable->setOutletName("cities");
  cityTable->setDataSource(this);
  cityTable->setDelegate(this);
  root.addSubview(cityTable);

  navigationItem().setRightBarButtonItem(std::make_shared<BarButtonItem>(
      "清空", BarButtonItemStyle::Plain, [this](BarButtonItem&) { clearForm(); }));
}

void DemoFormViewController::viewWillDisappear(bool animated) {
  ViewController::viewWillDisappear(animated);
  // Ends editing so that no field keeps the focus while another screen is in front.
  view().endEditing(true);
}

bool DemoFormViewController::textField(TextField& field, TextRange range, const std::string& replacement) {
  if (&field != phoneField.get()) return true;
  if (!isDigits(replacement)) return false;
  // Length once the edit is applied, in UTF-16 units: 11 digits with 3 replaced by 2 give 11 - 3 +
  // 2 = 10, accepted; pasting 2 into 10 gives 12, refused. The range must lie within the text,
  // because the subtraction is unsigned.
  size_t after = utf::utf16Length(field.text()) - range.length + utf::utf16Length(replacement);
  return after <= 11;
}

// Return in the phone field moves on to the password; in any other field it drops the focus and
// submits.
bool DemoFormViewController::textFieldShouldReturn(TextField& field) {
  if (&field == phoneField.get()) {
    passwordField->becomeFirstResponder();
  } else {
    field.resignFirstResponder();
    submit();
  }
  return true;
}

void DemoFormViewController::submit() {
  view().endEditing(true);
  // size() counts bytes, which equals the number of digits because the phone rule admits ASCII
  // digits only. Each failed check returns, so one alert shows at a time, the phone's first.
  if (phoneField->text().size() != 11) {
    AlertView::make("提示", "请输入正确的手机号码", nullptr, "确定")->show();
    return;
  }
  if (passwordField->text().empty()) {
    AlertView::make("提示", "请输入密码", nullptr, "确定")->show();
    return;
  }
  auto confirm = AlertView::make("确认", "提交 " + phoneField->text() + "？", this, "取消", {"确定"});
  // The tag is how the callback recognises this alert. Nothing is counted yet, since show does not
  // give the answer here.
  confirm->setTag(kConfirmTag);
  confirm->show();
}

void DemoFormViewController::alertView_clickedButtonAtIndex(AlertView& alert, int index) {
  if (alert.tag() != kConfirmTag || index == alert.cancelButtonIndex()) return;
  // Reached only for the confirmation's non-cancel button. The fields keep their contents;
  // clearForm is what empties them.
  ++submissions;
  Toast::show("提交成功", 2.0, &view());
}

void DemoFormViewController::clearForm() {
  view().endEditing(true);
  phoneField->setText("");
  passwordField->setText("");
  rememberSwitch->setOn(false);
}

int DemoFormViewController::tableView_numberOfRowsInSection(TableView&, int) {
  return static_cast<int>(cities.size());
}

TableViewCellRef DemoFormViewController::tableView_cellForRowAtIndexPath(TableView& table, IndexPath ip) {
  static const std::string kId = "CityCell";
  auto cell = table.dequeueReusableCellWithIdentifier(kId);
  if (!cell) cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, kId);
  // A reused cell still carries its former row's text, so it is set on each call. The row must be
  // below cities.size(), as the index is unchecked.
  cell->textLabel().setText(cities[static_cast<size_t>(ip.row)]);
  cell->setAccessoryType(CellAccessoryType::DisclosureIndicator);
  return cell;
}

std::optional<std::string> DemoFormViewController::tableView_titleForHeaderInSection(TableView&, int) {
  return std::string("城市");
}

void DemoFormViewController::tableView_didSelectRowAtIndexPath(TableView& table, IndexPath ip) {
  table.deselectRowAtIndexPath(ip, true);
  auto detail = std::make_shared<DemoDetailViewController>(cities[static_cast<size_t>(ip.row)]);
  // Outside a navigation stack nothing is pushed and the new screen is simply released.
  if (auto* nav = navigationController()) nav->pushViewController(detail, true);
}

DemoDetailViewController::DemoDetailViewController(std::string c)
    : ViewController("DemoDetailViewController"), city(std::move(c)) {
  // Reads the member, because the parameter c has already been moved from.
  setTitle(city);
}

void DemoDetailViewController::viewDidLoad() {
  ViewController::viewDidLoad();
  cityLabel = std::make_shared<Label>(Rect(20, 20, 280, 30));
  cityLabel->setOutletName("cityLabel");
  cityLabel->setText("这里是" + city);
  view().addSubview(cityLabel);

  backButton = std::make_shared<Button>(Rect(20, 60, 280, 40));
  backButton->setOutletName("backButton");
  backButton->setTitle("返回表单");
  backButton->addTarget(TouchUpInside, [this](Control&) {
    if (auto* nav = navigationController()) nav->popViewControllerAnimated(true);
  });
  view().addSubview(backButton);

  navigationItem().setRightBarButtonItem(std::make_shared<BarButtonItem>(
      "收藏", BarButtonItemStyle::Plain,
      [this](BarButtonItem&) { Toast::show("已收藏" + city, 2.0, &view()); }));
}

// The names match those the constructors hand to ViewController; keep the two in step.
void registerDemoScreens() {
  ScreenRegistry::add<DemoFormViewController>("DemoFormViewController");
  ScreenRegistry::add<DemoDetailViewController>("DemoDetailViewController");
}

}  // namespace lumo::platform::demo
