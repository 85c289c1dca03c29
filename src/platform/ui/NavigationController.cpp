/*
 * Keeps an ordered stack of screens and shows the last one beneath a navigation bar and a toolbar.
 * Push, the pops and setViewControllers share one path: edit the stack, record an event, then call
 * transition, which compares the old top with the new one, swaps their views and sends the
 * appearance and delegate calls. While the controller isn't visible only the stack changes, and
 * the top view goes in when prepareAppearance runs installTopView.
 */
#include "platform/ui/NavigationController.h"

#include <algorithm>

#include "platform/core/Log.h"
#include "platform/ui/EventRecorder.h"
#include "platform/ui/Window.h"

namespace lumo::platform {

NavigationController::NavigationController(std::shared_ptr<ViewController> root)
    : bar_(std::make_shared<NavigationBar>()), toolbar_(std::make_shared<Toolbar>()) {
  // Matches toolbarHidden_, which starts as true; the flag drives the layout and the view's own
  // state drives the display, so the two must agree.
  toolbar_->setHidden(true);
  if (root) {
    root->parent_ = this;
    stack_.push_back(std::move(root));
  }
}

NavigationController::~NavigationController() {
  // Screens can outlive this controller through other shared pointers, so their raw parent pointer
  // is cleared, but only where it still points here.
  for (auto& vc : stack_)
    if (vc->parent_ == this) vc->parent_ = nullptr;
}

void NavigationController::loadView() {
  auto v = std::make_shared<View>(Screen::bounds());
  v->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
  // Starts at 20 and is 44 high, so it ends at 64, the offset installTopView uses for the screen's
  // view.
  bar_->setFrame(Rect(0, 20, v->frame().width(), 44));
  bar_->setAutoresizingMask(FlexibleWidth);
  bar_->setHidden(barHidden_);
  toolbar_->setFrame(Rect(0, v->frame().height() - 44, v->frame().width(), 44));
  v->addSubview(bar_);
  v->addSubview(toolbar_);
  setView(v);
}

std::vector<ViewController*> NavigationController::appearanceChildren() const {
  if (stack_.empty()) return {};
  return {stack_.back().get()};
}

ViewController* NavigationController::visibleViewController() const {
  if (presentedViewController()) return presentedViewController();
  return topViewController();
}

void NavigationController::installTopView() {
  if (!isViewLoaded()) return;
  auto& container = view();
  // Only the top screen's view is in the container, under the bars.
  for (auto& vc : stack_) {
    if (vc.get() == topViewController()) continue;
    if (vc->isViewLoaded() && vc->view().superview() == &container) vc->view().removeFromSuperview();
  }
  if (auto* top = topViewController()) {
    auto v = top->viewRef();
    // In a container 480 high with the bar shown and the toolbar hidden, the view gets y 64 and
    // height 416.
    double y = barHidden_ ? 0 : 64;
    double bottom = toolbarHidden_ ? 0 : 44;
    v->setFrame(Rect(0, y, container.frame().width(), container.frame().height() - y - bottom));
    // The toolbar was added after the bar, so going below the bar puts the view under both.
    if (v->superview() != &container) container.insertSubviewBelow(v, bar_.get());
  }
}

// Expects the stack to be edited already, with `from` being the top before that edit.
void NavigationController::transition(ViewController* from, bool animated) {
  ViewController* to = topViewController();
  bool shown = isVisible();
  // With an unchanged top the view is only laid out again, and no appearance or delegate calls are
  // sent.
  if (!shown || from == to) {
    if (shown) installTopView();
    return;
  }
  // Keeps the outgoing screen alive to the end, since the callbacks below may drop its last other
  // owner.
  auto keepFrom = from ? from->weak_from_this().lock() : nullptr;
  if (to) to->viewRef();
  if (auto* d = delegate_.get(); d && to)
    d->navigationController_willShowViewController_animated(*this, *to, animated);
  if (from) from->beginAppearanceTransition(false, animated);
  if (to) to->beginAppearanceTransition(true, animated);
  installTopView();
  // installTopView removes only views of screens still on the stack; a popped screen has left it,
  // so its view is taken out here.
  if (from && from->isViewLoaded() && from->view().superview() == &view()) from->view().removeFromSuperview();
  if (from) from->endAppearanceTransition();
  if (to) to->endAppearanceTransition();
  // Read again rather than reused, because the delegate may have gone or been replaced during the
  // calls above.
  if (auto* d = delegate_.get(); d && to)
    d->navigationController_didShowViewController_animated(*this, *to, animated);
}

void NavigationController::pushViewController(std::shared_ptr<ViewController> vc, bool animated) {
  if (!vc) return;
  // A screen has a single parent_ and one place in a stack, so repeats and screens held by another
  // stack are refused. Popping clears parent_, which lets the same screen be pushed again.
  if (std::any_of(stack_.begin(), stack_.end(), [&](auto& p) { return p == vc; }) || vc->parent_) {
    LOG_WARN("ui", "push of {} refused: already on a stack", vc->className());
    EventRecorder::record("push.refused", vc->className(), "already on a stack");
    return;
  }
  // Where a shared pointer owns this controller, this keeps it alive through callbacks that might
  // release it.
  auto self = weak_from_this().lock();
  ViewController* from = topViewController();
  vc->parent_ = this;
  stack_.push_back(vc);
  EventRecorder::record("push", vc->className(), {}, animated);
  transition(from, animated);
}

std::shared_ptr<ViewController> NavigationController::popViewControllerAnimated(bool animated) {
  // The root can't be popped: null comes back, and goBack turns that into false.
  if (stack_.size() <= 1) return nullptr;
  auto self = weak_from_this().lock();
  auto top = stack_.back();
  stack_.pop_back();
  EventRecorder::record("pop", top->className(), {}, animated);
  transition(top.get(), animated);
  // Cleared only after the transition, so the screen can still reach its stack during its
  // disappearance calls.
  top->parent_ = nullptr;
  return top;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToViewController(ViewController* vc,
                                                                                       bool animated) {
  auto it = std::find_if(stack_.begin(), stack_.end(), [&](auto& p) { return p.get() == vc; });
  if (it == stack_.end()) {
    EventRecorder::record("pop.refused", vc ? vc->className() : "", "not on the stack");
    return {};
  }
  auto self = weak_from_this().lock();
  // Popping A, B, C, D to B returns C, D in stack order, though the events are recorded D first.
  // Popping to the present top returns an empty list and records nothing.
  std::vector<std::shared_ptr<ViewController>> popped(it + 1, stack_.end());
  if (popped.empty()) return {};
  auto from = stack_.back();
  stack_.erase(it + 1, stack_.end());
  for (auto p = popped.rbegin(); p != popped.rend(); ++p)
    EventRecorder::record("pop", (*p)->className(), "to " + vc->className(), animated);
  transition(from.get(), animated);
  for (auto& p : popped) p->parent_ = nullptr;
  return popped;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToRootViewControllerAnimated(
    bool animated) {
  if (stack_.empty()) return {};
  return popToViewController(stack_.front().get(), animated);
}

void NavigationController::setViewControllers(std::vector<std::shared_ptr<ViewController>> vcs,
                                              bool animated) {
  auto self = weak_from_this().lock();
  auto old = stack_;
  ViewController* from = topViewController();
  auto keepFrom = from ? from->weak_from_this().lock() : nullptr;
  // All old screens are detached first and the kept ones attached again below, so only the dropped
  // ones end without a parent.
  for (auto& p : old) p->parent_ = nullptr;
  stack_.clear();
  for (auto& vc : vcs) {
    // Nulls and repeats are skipped, so the stack can end up shorter than the list passed in.
    if (!vc || std::find(stack_.begin(), stack_.end(), vc) != stack_.end()) continue;
    vc->parent_ = this;
    stack_.push_back(vc);
  }
  EventRecorder::record("stack", topViewController() ? topViewController()->className() : "",
                        std::to_string(stack_.size()), animated);
  transition(from, animated);
}

void NavigationController::setNavigationBarHidden(bool hidden, bool animated) {
  barHidden_ = hidden;
  bar_->setHidden(hidden);
  EventRecorder::record("navbar", className(), hidden ? "hidden" : "shown", animated);
  if (isVisible()) installTopView();
}

void NavigationController::setToolbarHidden(bool hidden, bool animated) {
  toolbarHidden_ = hidden;
  toolbar_->setHidden(hidden);
  if (isVisible()) installTopView();
}

BarButtonItemRef NavigationController::backButtonItem() {
  if (stack_.size() < 2) return nullptr;
  auto& item = stack_.back()->navigationItem();
  if (item.hidesBackButton() || item.leftBarButtonItem()) return nullptr;
  auto& prev = *stack_[stack_.size() - 2];
  // The previous screen's back item title wins, then its own title if it has at most 6 characters,
  // counted as characters and not bytes; a title of 7 falls back to the default.
  std::string title = kDefaultBackTitle;
  if (auto b = prev.navigationItem().backBarButtonItem(); b && !b->title().empty())
    title = b->title();
  else if (!prev.navigationItem().title().empty() &&
           utf::characters(prev.navigationItem().title()).size() <= 6)
    title = prev.navigationItem().title();
  // One item is reused, so a later call retitles the object that earlier callers already hold.
  if (!back_) back_ = std::make_shared<BarButtonItem>(title, BarButtonItemStyle::Plain);
  back_->setTitle(title);
  back_->setAction([this](BarButtonItem&) { goBack(); });
  return back_;
}

bool NavigationController::goBack() {
  return popViewControllerAnimated(true) != nullptr;
}

}  // namespace lumo::platform
