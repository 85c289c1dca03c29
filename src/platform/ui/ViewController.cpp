/*
 * Runs a screen controller's life: it loads the view on first use, keeps the parent, child and
 * presentation links, and drives the appearance hooks through a four-state machine. A transition
 * is a beginAppearanceTransition followed by an endAppearanceTransition, and both are passed on to
 * the children whose views lie inside this one's. Presenting and dismissing act on the outermost
 * container and swap views in the window between those two calls. The life cycle steps are
 * recorded with EventRecorder just before their hooks run.
 */
#include "platform/ui/ViewController.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <typeinfo>

#include "platform/core/Log.h"
#include "platform/ui/EventRecorder.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"

namespace lumo::platform {

std::string demangledClassName(const std::type_info& t) {
  int status = 0;
  char* d = abi::__cxa_demangle(t.name(), nullptr, nullptr, &status);
  std::string name = (status == 0 && d) ? d : t.name();
  std::free(d);
  // Drop template arguments and namespaces.
  if (auto lt = name.find('<'); lt != std::string::npos) name.erase(lt);
  // Template arguments had to go first, since they may hold a "::" of their own: "a::Box<b::Item>"
  // is cut to "a::Box" and then to "Box".
  if (auto colon = name.rfind("::"); colon != std::string::npos) name.erase(0, colon + 2);
  return name;
}

namespace {
const char* transitionName(ModalTransitionStyle s) {
  switch (s) {
    case ModalTransitionStyle::CoverVertical:
      return "cover-vertical";
    case ModalTransitionStyle::FlipHorizontal:
      return "flip-horizontal";
    case ModalTransitionStyle::CrossDissolve:
      return "cross-dissolve";
    case ModalTransitionStyle::PartialCurl:
      return "partial-curl";
  }
  return "";
}
}  // namespace

ViewController::ViewController(std::string nibName)
    : nibName_(std::move(nibName)), navigationItem_(std::make_shared<NavigationItem>()) {}

// The view, the children and the presented screen may be held elsewhere and outlive this
// controller, so their plain pointers back to it are cleared, but only where they still point
// here.
ViewController::~ViewController() {
  if (view_ && view_->viewController() == this) view_->setViewController(nullptr);
  for (auto& c : children_)
    if (c->parent_ == this) c->parent_ = nullptr;
  if (presented_ && presented_->presenting_ == this) presented_->presenting_ = nullptr;
}

std::string ViewController::className() const {
  return demangledClassName(typeid(*this));
}

View& ViewController::view() {
  return *viewRef();
}

// loadView and viewDidLoad run only while no view is set. loading_ stops recursion: when loadView
// itself calls view(), the nested call skips this block and gets the plain view made below. The
// flag is cleared before viewDidLoad, which already finds view_ set.
std::shared_ptr<View> ViewController::viewRef() {
  if (!view_ && !loading_) {
    loading_ = true;
    loadView();
    if (!view_) {
      view_ = std::make_shared<View>(Screen::applicationFrame());
      view_->setBackgroundColor(Color::white());
      view_->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    }
    view_->setViewController(this);
    loading_ = false;
    EventRecorder::record("lifecycle", className(), "viewDidLoad");
    viewDidLoad();
  }
  if (!view_) {
    // loadView asked for the view before setting one: give it a plain view.
    view_ = std::make_shared<View>(Screen::applicationFrame());
    view_->setViewController(this);
  }
  return view_;
}

void ViewController::setView(std::shared_ptr<View> v) {
  if (view_ && view_->viewController() == this) view_->setViewController(nullptr);
  view_ = std::move(v);
  if (view_) view_->setViewController(this);
}

void ViewController::setTitle(std::string t) {
  title_ = std::move(t);
  navigationItem_->setTitle(title_);
}

NavigationController* ViewController::navigationController() const {
  for (ViewController* p = parent_; p; p = p->parent_)
    if (auto* nav = dynamic_cast<NavigationController*>(p)) return nav;
  return nullptr;
}

ViewController* ViewController::presentingViewController() const {
  for (const ViewController* p = this; p; p = p->parent_)
    if (p->presenting_) return p->presenting_;
  return nullptr;
}

void ViewController::addChildViewController(std::shared_ptr<ViewController> child) {
  if (!child || child.get() == this) return;
  child->removeFromParentViewController();
  child->parent_ = this;
  children_.push_back(std::move(child));
}

void ViewController::removeFromParentViewController() {
  if (!parent_) return;
  auto& sib = parent_->children_;
  // Holds a reference for the rest of the call: the erase drops the parent's shared_ptr, which can
  // be the last one, and parent_ is still written afterwards.
  auto self = weak_from_this().lock();
  sib.erase(std::remove_if(sib.begin(), sib.end(), [&](auto& c) { return c.get() == this; }), sib.end());
  parent_ = nullptr;
}

ViewController* ViewController::rootContainer() {
  ViewController* p = this;
  while (p->parent_) p = p->parent_;
  return p;
}

std::vector<ViewController*> ViewController::appearanceChildren() const {
  std::vector<ViewController*> out;
  for (auto& c : children_)
    if (c->isViewLoaded() && view_ && c->view_->isDescendantOf(view_.get())) out.push_back(c.get());
  return out;
}

void ViewController::beginAppearanceTransition(bool appearing, bool animated) {
  if (appearing) {
    // A repeated begin in the same direction stops here, hooks and children included, while one in
    // the other direction turns a running transition round.
    if (appear_ == AppearState::Appeared || appear_ == AppearState::Appearing) return;
    appear_ = AppearState::Appearing;
    // Loads the view now, so that viewDidLoad comes before viewWillAppear.
    viewRef();
    EventRecorder::record("lifecycle", className(), "viewWillAppear", animated);
    viewWillAppear(animated);
  } else {
    if (appear_ == AppearState::Disappeared || appear_ == AppearState::Disappearing) return;
    appear_ = AppearState::Disappearing;
    EventRecorder::record("lifecycle", className(), "viewWillDisappear", animated);
    viewWillDisappear(animated);
  }
  appearAnimated_ = animated;
  // Runs before the list of children is built, so an override can still change which child views
  // are in place.
  prepareAppearance(appearing);
  for (auto* c : appearanceChildren()) c->beginAppearanceTransition(appearing, animated);
}

// Completes what the last begin started, with the animated flag stored there; with no transition
// under way it returns without telling the children.
void ViewController::endAppearanceTransition() {
  bool animated = appearAnimated_;
  if (appear_ == AppearState::Appearing) {
    appear_ = AppearState::Appeared;
    EventRecorder::record("lifecycle", className(), "viewDidAppear", animated);
    viewDidAppear(animated);
  } else if (appear_ == AppearState::Disappearing) {
    appear_ = AppearState::Disappeared;
    EventRecorder::record("lifecycle", className(), "viewDidDisappear", animated);
    viewDidDisappear(animated);
  } else {
    return;
  }
  for (auto* c : appearanceChildren()) c->endAppearanceTransition();
}

void ViewController::presentViewController(std::shared_ptr<ViewController> vc, bool animated,
                                           std::function<void()> completion) {
  if (!vc) return;
  auto self = weak_from_this().lock();
  ViewController* presenter = rootContainer();
  // A presenter that already presents a screen passes the request on to the top of its chain,
  // except when asked twice for the same spot: the platform refuses that.
  Window* window = presenter->view_ ? presenter->view_->window() : nullptr;
  std::string why;
  if (presenter->presented_)
    why = "already presenting " + presenter->presented_->className();
  else if (!window)
    why = "not in a window";
  else if (vc->presenting_ || vc->parent_)
    why = "already shown elsewhere";
  if (!why.empty()) {
    LOG_WARN("ui", "present {} on {} refused: {}", vc->className(), presenter->className(), why);
    EventRecorder::record("present.refused", vc->className(), why);
    return;
  }
  // presented_ owns the screen, while the way back is a plain pointer. Both are set before the
  // view is asked for, so a viewDidLoad run from here can already find its presenter.
  presenter->presented_ = vc;
  vc->presenting_ = presenter;
  auto v = vc->viewRef();
  v->setFrame(window->bounds());
  EventRecorder::record("present", vc->className(), transitionName(vc->transition_), animated);
  // The hooks interleave: the presenter will disappear, the new screen will appear, the views are
  // swapped, then the presenter did disappear and the new screen did appear.
  presenter->beginAppearanceTransition(false, animated);
  vc->beginAppearanceTransition(true, animated);
  window->addSubview(v);
  auto presenterView = presenter->view_;
  if (presenterView && presenterView->superview() == window) presenterView->removeFromSuperview();
  presenter->endAppearanceTransition();
  vc->endAppearanceTransition();
  if (completion) completion();
}

void ViewController::dismissViewControllerAnimated(bool animated, std::function<void()> completion) {
  auto self = weak_from_this().lock();
  std::shared_ptr<ViewController> target;
  ViewController* root = rootContainer();
  // With A presenting B, a call on either dismisses B: A finds it in presented_, while B,
  // presenting nothing itself, is found through its own presenting_.
  if (root->presented_) {
    target = root->presented_;
  } else if (root->presenting_) {
    target = root->weak_from_this().lock();
  }
  if (!target) {
    EventRecorder::record("dismiss.ignored", className());
    if (completion) completion();
    return;
  }
  // Whatever the target presents goes first, without animation.
  if (target->presented_) target->dismissViewControllerAnimated(false);
  ViewController* presenter = target->presenting_;
  auto keepPresenter = presenter ? presenter->weak_from_this().lock() : nullptr;
  // Read after the nested dismissal: while the target presented a screen, its own view was out of
  // the window, and that dismissal puts it back.
  Window* window = target->view_ ? target->view_->window() : nullptr;
  EventRecorder::record("dismiss", target->className(), transitionName(target->transition_), animated);
  target->beginAppearanceTransition(false, animated);
  if (presenter) presenter->beginAppearanceTransition(true, animated);
  if (window && presenter && presenter->view_ && !presenter->view_->superview()) {
    // Back under the dismissed screen: the presenter's view returns to its place.
    presenter->view_->setFrame(window->bounds());
    // The root controller's view goes to the bottom. Another presenter's view goes just below the
    // target's, which is why the target's view is removed only afterwards.
    if (presenter == window->rootViewController().get())
      window->insertSubview(presenter->view_, 0);
    else
      window->insertSubviewBelow(presenter->view_, target->view_.get());
  }
  if (target->view_) target->view_->removeFromSuperview();
  // Drops the presenter's hold on the screen; the local target keeps it alive for the calls that
  // follow.
  if (presenter) presenter->presented_.reset();
  target->presenting_ = nullptr;
  target->endAppearanceTransition();
  if (presenter) presenter->endAppearanceTransition();
  if (completion) completion();
}

}  // namespace lumo::platform
