#pragma once
// A navigation stack: push, pop, pop-to, pop-to-root with the appearance calls in the
// platform's order (the new screen's view loads, the old screen will disappear, the new one
// will appear, the old one did disappear, the new one did appear), the animated flag recorded,
// a navigation bar that can be hidden and a toolbar.
#include <memory>
#include <vector>

#include "platform/ui/Bars.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Weak.h"

namespace lumo::platform {

class NavigationController;

class NavigationControllerDelegate : public Weakable {
 public:
  // navigationController:willShowViewController:animated:
  virtual void navigationController_willShowViewController_animated(NavigationController&, ViewController&,
                                                                    bool) {}
  // navigationController:didShowViewController:animated:
  virtual void navigationController_didShowViewController_animated(NavigationController&, ViewController&,
                                                                   bool) {}
};

class NavigationController : public ViewController {
 public:
  static constexpr const char* kDefaultBackTitle = "返回";

  explicit NavigationController(std::shared_ptr<ViewController> root = nullptr);
  ~NavigationController() override;

  const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return stack_; }
  void setViewControllers(std::vector<std::shared_ptr<ViewController>> vcs, bool animated = false);
  ViewController* topViewController() const { return stack_.empty() ? nullptr : stack_.back().get(); }
  // The top screen, or what this stack presents.
  ViewController* visibleViewController() const;

  virtual void pushViewController(std::shared_ptr<ViewController> vc, bool animated);
  virtual std::shared_ptr<ViewController> popViewControllerAnimated(bool animated);
  virtual std::vector<std::shared_ptr<ViewController>> popToViewController(ViewController* vc, bool animated);
  virtual std::vector<std::shared_ptr<ViewController>> popToRootViewControllerAnimated(bool animated);

  NavigationBar& navigationBar() { return *bar_; }
  bool isNavigationBarHidden() const { return barHidden_; }
  void setNavigationBarHidden(bool hidden, bool animated = false);
  Toolbar& toolbar() { return *toolbar_; }
  bool isToolbarHidden() const { return toolbarHidden_; }
  void setToolbarHidden(bool hidden, bool animated = false);

  NavigationControllerDelegate* delegate() const { return delegate_.get(); }
  void setDelegate(NavigationControllerDelegate* d) { delegate_.reset(d); }

  // The back button the bar shows for the top screen: null when the top screen has a left item,
  // hides the back button, or is the root.
  BarButtonItemRef backButtonItem();
  // What the back button does: pops, animated.
  bool goBack();

  void loadView() override;

 protected:
  std::vector<ViewController*> appearanceChildren() const override;
  void prepareAppearance(bool appearing) override {
    if (appearing) installTopView();
  }

 private:
  // Moves from `from` to the top screen: appearance calls and view swap when shown.
  void transition(ViewController* from, bool animated);
  void installTopView();

  std::vector<std::shared_ptr<ViewController>> stack_;
  std::shared_ptr<NavigationBar> bar_;
  std::shared_ptr<Toolbar> toolbar_;
  bool barHidden_ = false, toolbarHidden_ = true;
  WeakRef<NavigationControllerDelegate> delegate_;
  BarButtonItemRef back_;
};

}  // namespace lumo::platform
