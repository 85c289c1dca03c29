#pragma once
// Demonstration screens of the UI toolkit: a form with a table that pushes a detail screen.
// The terminal opens them until the application's own screens are registered.
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/UI.h"

namespace lumo::platform::demo {

// Form: a phone field whose delegate takes digits only (at most 11), a secure password field, a
// switch and a submit button with alerts and a toast; a table of cities, each pushing the detail
// screen; a right bar button that empties the form.
class DemoFormViewController : public ViewController,
                               public TextFieldDelegate,
                               public TableViewDataSource,
                               public TableViewDelegate,
                               public AlertViewDelegate {
 public:
  static constexpr int kConfirmTag = 2;

  DemoFormViewController();

  void viewDidLoad() override;
  void viewWillDisappear(bool animated) override;

  // The phone field's rule.
  bool textField(TextField& field, TextRange range, const std::string& replacement) override;
  bool textFieldShouldReturn(TextField& field) override;

  int tableView_numberOfRowsInSection(TableView&, int section) override;
  TableViewCellRef tableView_cellForRowAtIndexPath(TableView&, IndexPath ip) override;
  std::optional<std::string> tableView_titleForHeaderInSection(TableView&, int section) override;
  void tableView_didSelectRowAtIndexPath(TableView&, IndexPath ip) override;

  void alertView_clickedButtonAtIndex(AlertView& alert, int index) override;

  void submit();
  void clearForm();

  std::shared_ptr<Label> welcomeLabel;
  std::shared_ptr<TextField> phoneField, passwordField;
  std::shared_ptr<Switch> rememberSwitch;
  std::shared_ptr<Button> submitButton;
  std::shared_ptr<TableView> cityTable;
  std::vector<std::string> cities{"北京", "上海", "广州", "深圳"};
  int submissions = 0;
};

// Detail of one city: a label, a "收藏" right bar button that shows a toast, a button back.
class DemoDetailViewController : public ViewController {
 public:
  explicit DemoDetailViewController(std::string city = "北京");
  void viewDidLoad() override;

  std::string city;
  std::shared_ptr<Label> cityLabel;
  std::shared_ptr<Button> backButton;
};

// Registers both screens by class name.
void registerDemoScreens();

}  // namespace lumo::platform::demo
