#pragma once
// Screen controllers: a view loaded on first use (loadView, viewDidLoad) and the appearance
// calls in the platform's order (will/did appear, will/did disappear), a navigation item,
// modal presentation and dismissal, child controllers.
//
// Controllers are owned through std::shared_ptr (navigation stacks, presentations, windows and
// the screen registry hold them); back pointers (parent, navigation controller, presenting
// controller) are plain pointers cleared when the relation ends.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Bars.h"
#include "platform/ui/UiState.h"
#include "platform/ui/View.h"

namespace lumo::platform {

class NavigationController;

enum class ModalTransitionStyle { CoverVertical, FlipHorizontal, CrossDissolve, PartialCurl };
enum class ModalPresentationStyle { FullScreen, PageSheet, FormSheet, CurrentContext };
enum class AppearState { Disappeared, Appearing, Appeared, Disappearing };
enum RectEdge : unsigned {
  RectEdgeNone = 0,
  RectEdgeTop = 1,
  RectEdgeLeft = 2,
  RectEdgeBottom = 4,
  RectEdgeRight = 8,
  RectEdgeAll = 15
};

class ViewController : public std::enable_shared_from_this<ViewController> {
 public:
  // `nibName` names the screen's layout resource (kept for the screen; nothing is loaded).
  explicit ViewController(std::string nibName = {});
  virtual ~ViewController();
  ViewController(const ViewController&) = delete;
  ViewController& operator=(const ViewController&) = delete;

  // The class name without namespaces ("LoginViewController").
  std::string className() const;
  const std::string& nibName() const { return nibName_; }

  // The view, loaded on first use: loadView(), then (when loadView set none) a plain view of the
  // screen's size, then viewDidLoad().
  View& view();
  std::shared_ptr<View> viewRef();
  bool isViewLoaded() const { return view_ != nullptr; }
  void setView(std::shared_ptr<View> v);

  const std::string& title() const { return title_; }
  // Also the navigation item's title.
  void setTitle(std::string t);
  NavigationItem& navigationItem() { return *navigationItem_; }
  const std::shared_ptr<NavigationItem>& navigationItemRef() const { return navigationItem_; }

  // Relations.
  NavigationController* navigationController() const;
  ViewController* parentViewController() const { return parent_; }
  ViewController* presentedViewController() const { return presented_.get(); }
  ViewController* presentingViewController() const;
  const std::vector<std::shared_ptr<ViewController>>& childViewControllers() const { return children_; }
  void addChildViewController(std::shared_ptr<ViewController> child);
  void removeFromParentViewController();

  // Modal presentation over the screen's top container. Refused (and recorded as
  // "present.refused") while that container already presents a screen or is not shown.
  void presentViewController(std::shared_ptr<ViewController> vc, bool animated,
                             std::function<void()> completion = {});
  // Dismisses the screen this controller presents, or this controller's own presentation.
  void dismissViewControllerAnimated(bool animated, std::function<void()> completion = {});
  void presentModalViewController(std::shared_ptr<ViewController> vc, bool animated) {
    presentViewController(std::move(vc), animated);
  }
  void dismissModalViewControllerAnimated(bool animated) { dismissViewControllerAnimated(animated); }
  ModalTransitionStyle modalTransitionStyle() const { return transition_; }
  void setModalTransitionStyle(ModalTransitionStyle s) { transition_ = s; }
  ModalPresentationStyle modalPresentationStyle() const { return presentation_; }
  void setModalPresentationStyle(ModalPresentationStyle s) { presentation_ = s; }

  // Layout flags (kept for the screens).
  bool hidesBottomBarWhenPushed() const { return hidesBottomBar_; }
  void setHidesBottomBarWhenPushed(bool h) { hidesBottomBar_ = h; }
  unsigned edgesForExtendedLayout() const { return edges_; }
  void setEdgesForExtendedLayout(unsigned e) { edges_ = e; }
  bool extendedLayoutIncludesOpaqueBars() const { return includesOpaqueBars_; }
  void setExtendedLayoutIncludesOpaqueBars(bool b) { includesOpaqueBars_ = b; }
  bool automaticallyAdjustsScrollViewInsets() const { return adjustsInsets_; }
  void setAutomaticallyAdjustsScrollViewInsets(bool b) { adjustsInsets_ = b; }
  bool wantsFullScreenLayout() const { return fullScreenLayout_; }
  void setWantsFullScreenLayout(bool b) { fullScreenLayout_ = b; }
  const std::vector<BarButtonItemRef>& toolbarItems() const { return toolbarItems_; }
  void setToolbarItems(std::vector<BarButtonItemRef> items) { toolbarItems_ = std::move(items); }
  InterfaceOrientation interfaceOrientation() const { return orientation_; }
  void setInterfaceOrientation(InterfaceOrientation o) { orientation_ = o; }

  // Life cycle, overridden by screens (call the base first, as on the platform).
  virtual void loadView() {}
  virtual void viewDidLoad() {}
  virtual void viewWillAppear(bool animated) {}
  virtual void viewDidAppear(bool animated) {}
  virtual void viewWillDisappear(bool animated) {}
  virtual void viewDidDisappear(bool animated) {}
  virtual void viewDidUnload() {}
  virtual void didReceiveMemoryWarning() {}
  virtual bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation o) {
    return o == InterfaceOrientation::Portrait;
  }

  // Appearance transitions (containers forward them to the children they show).
  AppearState appearState() const { return appear_; }
  bool isVisible() const { return appear_ == AppearState::Appeared || appear_ == AppearState::Appearing; }
  void beginAppearanceTransition(bool appearing, bool animated);
  void endAppearanceTransition();

 protected:
  // The children that appear and disappear with this controller.
  virtual std::vector<ViewController*> appearanceChildren() const;
  // Called when an appearance transition begins, before the children hear of it.
  virtual void prepareAppearance(bool appearing) {}
  void setParent(ViewController* p) { parent_ = p; }
  // The outermost container of this controller (itself when it has no parent).
  ViewController* rootContainer();
  friend class NavigationController;
  friend class Window;

 private:
  std::string nibName_, title_;
  std::shared_ptr<View> view_;
  std::shared_ptr<NavigationItem> navigationItem_;
  ViewController* parent_ = nullptr;
  std::vector<std::shared_ptr<ViewController>> children_;
  std::shared_ptr<ViewController> presented_;
  ViewController* presenting_ = nullptr;
  ModalTransitionStyle transition_ = ModalTransitionStyle::CoverVertical;
  ModalPresentationStyle presentation_ = ModalPresentationStyle::FullScreen;
  bool hidesBottomBar_ = false, includesOpaqueBars_ = false, adjustsInsets_ = true, fullScreenLayout_ = false;
  unsigned edges_ = RectEdgeAll;
  std::vector<BarButtonItemRef> toolbarItems_;
  InterfaceOrientation orientation_ = InterfaceOrientation::Portrait;
  AppearState appear_ = AppearState::Disappeared;
  bool appearAnimated_ = false;
  bool loading_ = false;
};

using ViewControllerRef = std::shared_ptr<ViewController>;

// "lumo::account::LoginViewController" -> "LoginViewController".
std::string demangledClassName(const std::type_info& t);

}  // namespace lumo::platform
