#include "platform/ui/ScreenRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "platform/core/Utf8.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Controls.h"
#include "platform/ui/DrawingView.h"
#include "platform/ui/InputPanel.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PickerView.h"
#include "platform/ui/ProgressOverlay.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextView.h"
#include "platform/ui/UiState.h"
#include "platform/ui/Window.h"

namespace lumo::platform {

namespace {

bool shows(const View& v) {
  return ScreenRenderer::isShown(v);
}

std::string name(const View& v) {
  return v.outletName().empty() ? "" : " " + v.outletName();
}

// A picture a person can tap (a guide page, a banner picture) is named so it can be tapped.
bool tappablePicture(const View& v) {
  return v.respondsToTap() && v.isUserInteractionEnabled() && !v.outletName().empty();
}

// A control with a name of its own inside a table's row, header or footer: printed on a line of
// its own under the row's text (renderNamedControls), not within it.
bool namedControl(const View& v) {
  return dynamic_cast<const Control*>(&v) && !v.outletName().empty();
}

// Texts of a subtree in reading order (for cells, headers and custom views). Pictures count by
// their accessibility text, or by name when they can be tapped.
void collectTexts(View& v, std::vector<std::string>& out, bool namedControlsApart = false) {
  if (!shows(v)) return;
  if (namedControlsApart && namedControl(v)) return;
  if (dynamic_cast<ImageView*>(&v)) {
    if (tappablePicture(v))
      out.push_back("[picture " + v.outletName() + "]");
    else if (!v.accessibilityLabel().empty())
      out.push_back(v.accessibilityLabel());
    return;
  }
  std::string t = v.displayText();
  if (!t.empty()) {
    out.push_back(t);
    return;
  }
  for (auto& s : v.subviews()) collectTexts(*s, out, namedControlsApart);
}

std::string joined(View& v, bool namedControlsApart = false) {
  std::vector<std::string> texts;
  collectTexts(v, texts, namedControlsApart);
  std::string s;
  for (auto& t : texts) s += (s.empty() ? "" : " ") + t;
  return s;
}

std::string accessoryMark(const TableViewCell& c) {
  if (c.accessoryView()) {
    std::string t = const_cast<View&>(*c.accessoryView()).displayText();
    if (!t.empty()) return " [" + t + "]";
  }
  switch (c.accessoryType()) {
    case CellAccessoryType::DisclosureIndicator:
      return " >";
    case CellAccessoryType::Checkmark:
      return " ✓";
    case CellAccessoryType::DetailDisclosureButton:
      return " (i)";
    case CellAccessoryType::None:
      return "";
  }
  return "";
}

void renderTree(View& v, std::ostream& out);

// The named controls a table's row, header or footer holds (a field in a form row, a button as a
// section's header), each on a line of its own under the row's text, so that a finger's target
// shows by the name `tap` and `type` take.
void renderNamedControls(View& v, std::ostream& out, const std::string& indent) {
  if (!shows(v)) return;
  if (namedControl(v)) {
    std::ostringstream entry;
    renderTree(v, entry);
    std::istringstream lines(entry.str());
    for (std::string line; std::getline(lines, line);) out << indent << line << "\n";
    return;
  }
  for (auto& s : std::vector<std::shared_ptr<View>>(v.subviews())) renderNamedControls(*s, out, indent);
}

void renderTable(TableView& t, std::ostream& out) {
  out << "  table" << name(t) << (t.isEditing() ? " (editing)" : "") << "\n";
  if (auto& h = t.tableHeaderView(); h && shows(*h)) {
    std::string s = joined(*h, true);
    if (!s.empty()) out << "    " << s << "\n";
    renderNamedControls(*h, out, "    ");
  }
  int shown = 0, total = 0;
  for (int s = 0; s < t.numberOfSections(); ++s) {
    std::string header;
    View* hv = t.headerViewForSection(s);
    if (hv)
      header = joined(*hv, true);
    else if (auto title = t.titleForHeaderInSection(s))
      header = *title;
    out << "    § " << s << (header.empty() ? "" : " " + header) << "\n";
    if (hv) renderNamedControls(*hv, out, "    ");
    for (int r = 0; r < t.numberOfRowsInSection(s); ++r) {
      ++total;
      auto* cell = t.cellForRowAtIndexPath({s, r});
      if (!cell) continue;
      ++shown;
      bool selected = cell->isSelected();
      const std::string texts = joined(cell->contentView(), true);
      out << "      [" << r << "]" << (selected ? "*" : "") << (texts.empty() ? "" : " " + texts)
          << accessoryMark(*cell);
      if (cell->showingDeleteConfirmation()) out << "  <" << TableView::kDefaultDeleteTitle << ">";
      out << "\n";
      renderNamedControls(cell->contentView(), out, "      ");
    }
    std::string footer;
    View* fv = t.footerViewForSection(s);
    if (fv)
      footer = joined(*fv, true);
    else if (auto title = t.titleForFooterInSection(s))
      footer = *title;
    if (!footer.empty()) out << "      " << footer << "\n";
    if (fv) renderNamedControls(*fv, out, "      ");
  }
  if (total == 0) out << "    (empty)\n";
  if (shown < total) out << "    (" << (total - shown) << " more rows: scroll or select by number)\n";
  if (auto& f = t.tableFooterView(); f && shows(*f)) {
    std::string s = joined(*f, true);
    if (!s.empty()) out << "    " << s << "\n";
    renderNamedControls(*f, out, "    ");
  }
  auto index = t.sectionIndexTitles();
  if (!index.empty()) {
    out << "    index:";
    for (auto& i : index) out << " " << i;
    out << "\n";
  }
}

void renderBarItems(const std::vector<BarButtonItemRef>& items, std::ostream& out) {
  for (auto& i : items) {
    if (!i || i->isSpace()) continue;
    std::string t = i->displayTitle();
    if (!t.empty()) out << " [" << t << "]";
  }
}

void renderTree(View& v, std::ostream& out);

// The controls a view that prints as one line holds (a reader button as a field's right view, a
// switch on a button): a finger can reach them, so they are listed under it.
void renderControlsWithin(View& v, std::ostream& out) {
  for (auto& s : std::vector<std::shared_ptr<View>>(v.subviews())) {
    if (!shows(*s)) continue;
    if (dynamic_cast<Control*>(s.get()) || (dynamic_cast<ImageView*>(s.get()) && tappablePicture(*s)))
      renderTree(*s, out);
    else
      renderControlsWithin(*s, out);
  }
}

// One view that prints as one entry (a field, a button, a label, a picker ...) or lists itself (a
// table, a bar, a web page): false for any other, whose subviews are looked at in turn.
bool renderEntry(View& v, std::ostream& out);

bool zooms(ScrollView& s) {
  return s.maximumZoomScale() > s.minimumZoomScale() && s.delegate() &&
         s.delegate()->viewForZoomingInScrollView(s);
}

// What a finger changes on pictures that zoom, which show it nowhere else: the page of a pager
// holding such pictures (the identity photo examples; a banner that turns by itself keeps its own
// page marks and is not told), and the zoom of the picture on the page shown.
void renderScrollPlace(ScrollView& s, std::ostream& out) {
  const double w = s.frame().width();
  if (s.isPagingEnabled() && w > 0 && s.contentSize().width > w) {
    bool zoomingPages = false;
    for (auto& sub : s.subviews())
      if (auto* page = dynamic_cast<ScrollView*>(sub.get()); page && zooms(*page)) zoomingPages = true;
    if (zoomingPages) out << "  pages" << name(s) << ": " << ScreenRenderer::pageText(s) << "\n";
  }
  if (zooms(s)) {
    if (auto* holder = dynamic_cast<ScrollView*>(s.superview())) {
      const Rect seen = holder->visibleRect(), f = s.frame();
      if (f.maxX() <= seen.x() || f.x() >= seen.maxX() || f.maxY() <= seen.y() || f.y() >= seen.maxY())
        return;
    }
    out << "  zoom" << name(s) << ": " << ScreenRenderer::zoomText(s) << "\n";
  }
}

void renderTree(View& v, std::ostream& out) {
  if (!shows(v)) return;
  if (dynamic_cast<ProgressOverlay*>(&v) || dynamic_cast<Toast*>(&v)) return;  // drawn on top
  if (renderEntry(v, out)) return;
  if (auto* s = dynamic_cast<ScrollView*>(&v)) renderScrollPlace(*s, out);
  for (auto& s : std::vector<std::shared_ptr<View>>(v.subviews())) renderTree(*s, out);
}

bool renderEntry(View& v, std::ostream& out) {
  if (auto* t = dynamic_cast<TableView*>(&v)) {
    renderTable(*t, out);
    return true;
  }
  if (auto* bar = dynamic_cast<NavigationBar*>(&v)) {
    if (auto item = bar->topItem()) {
      out << "  bar" << name(v) << ":";
      renderBarItems(item->leftBarButtonItems(), out);
      out << " " << item->displayTitle();
      renderBarItems(item->rightBarButtonItems(), out);
      out << "\n";
    }
    return true;
  }
  if (auto* tb = dynamic_cast<Toolbar*>(&v)) {
    if (!tb->items().empty() && !ScreenRenderer::coveredBySibling(*tb)) {
      out << "  toolbar" << name(v) << ":";
      renderBarItems(tb->items(), out);
      out << "\n";
    }
    return true;
  }
  if (auto* f = dynamic_cast<TextField*>(&v)) {
    out << "  field" << name(v) << ": ";
    if (f->text().empty())
      out << "(" << f->placeholder() << ")";
    else
      out << (f->isSecureTextEntry() ? maskedText(f->text()) : f->text());
    if (f->isEditing()) out << "  ▏editing";
    if (!f->isEnabled()) out << "  (disabled)";
    out << "\n";
    renderControlsWithin(v, out);
    return true;
  }
  if (auto* sb = dynamic_cast<SearchBar*>(&v)) {
    out << "  search" << name(v) << ": " << (sb->text().empty() ? "(" + sb->placeholder() + ")" : sb->text())
        << "\n";
    return true;
  }
  if (auto* tv = dynamic_cast<TextView*>(&v)) {
    out << "  text" << name(v) << ": " << tv->text() << "\n";
    renderControlsWithin(v, out);
    return true;
  }
  if (auto* b = dynamic_cast<Button*>(&v)) {
    // A button without a title of its own that carries labels (a menu row drawn on a
    // background picture) reads as its labels.
    std::string t = b->currentTitle().empty() && !b->currentImage() ? std::string() : b->displayText();
    if (t.empty())
      for (auto& sub : b->subviews())
        if (auto* label = dynamic_cast<Label*>(sub.get()); label && shows(*label) && !label->text().empty())
          t += (t.empty() ? "" : " ") + label->text();
    if (t.empty()) t = b->displayText();
    if (!t.empty() || !b->outletName().empty()) {
      out << "  button" << name(v) << ": [" << t << "]";
      // A picture the button took on beside its title (a photo taken for it) shows too.
      if (auto img = b->currentImage();
          img && !b->currentTitle().empty() && img->name().empty() && img->data())
        out << " (picture " << static_cast<int>(img->size().width) << "x"
            << static_cast<int>(img->size().height) << ")";
      if (b->isSelected()) out << " (selected)";
      if (!b->isEnabled()) out << " (disabled)";
      out << "\n";
    }
    renderControlsWithin(v, out);
    return true;
  }
  if (auto* l = dynamic_cast<Label*>(&v)) {
    if (!l->text().empty()) out << "  label" << name(v) << ": " << l->text() << "\n";
    renderControlsWithin(v, out);
    return true;
  }
  if (dynamic_cast<Switch*>(&v) || dynamic_cast<SegmentedControl*>(&v) || dynamic_cast<Stepper*>(&v) ||
      dynamic_cast<PageControl*>(&v) || dynamic_cast<ProgressView*>(&v) || dynamic_cast<DatePicker*>(&v) ||
      dynamic_cast<ActivityIndicatorView*>(&v)) {
    std::string t = v.displayText();
    if (!t.empty()) out << "  " << v.kind() << name(v) << ": " << t << "\n";
    renderControlsWithin(v, out);
    return true;
  }
  if (auto* pad = dynamic_cast<DrawingView*>(&v)) {
    out << "  pad" << name(v) << ": " << pad->displayText() << "\n";
    renderControlsWithin(v, out);
    return true;
  }
  if (auto* p = dynamic_cast<PickerView*>(&v)) {
    out << "  picker" << name(v) << ":";
    for (int c = 0; c < p->numberOfComponents(); ++c) {
      int r = p->selectedRowInComponent(c);
      out << " {" << c << ": " << (r >= 0 ? p->titleForRow(r, c) : "") << " (" << r << "/"
          << p->numberOfRowsInComponent(c) << ")}";
    }
    out << "\n";
    // Every row of each wheel, the chosen one marked (a long wheel: its first rows).
    constexpr int kShownRows = 40;
    for (int c = 0; c < p->numberOfComponents(); ++c) {
      const int rows = p->numberOfRowsInComponent(c), selected = p->selectedRowInComponent(c);
      if (rows <= 0) continue;
      out << "    wheel " << c << ":";
      for (int r = 0; r < rows && r < kShownRows; ++r)
        out << (r ? " |" : "") << " " << r << (r == selected ? "* " : " ") << p->titleForRow(r, c);
      if (rows > kShownRows) out << " | … " << rows - kShownRows << " more";
      out << "\n";
    }
    renderControlsWithin(v, out);
    return true;
  }
  if (v.kind() == "web") {
    // A web view lists its page's text, links, buttons and fields itself.
    out << v.displayText();
    return true;
  }
  if (dynamic_cast<ImageView*>(&v)) {
    if (tappablePicture(v))
      out << "  picture" << name(v) << (v.accessibilityLabel().empty() ? "" : ": " + v.accessibilityLabel())
          << " (tap)\n";
    else if (!v.accessibilityLabel().empty())
      out << "  picture" << name(v) << ": " << v.accessibilityLabel() << "\n";
    renderControlsWithin(v, out);
    return true;
  }
  return false;
}

}  // namespace

bool ScreenRenderer::isShown(const View& v) {
  if (v.isHidden() || v.alpha() <= 0.01) return false;
  // A field's side views show as the field's mode says (a reader button "always", a clear button
  // "while editing").
  if (auto* field = dynamic_cast<const TextField*>(v.superview())) {
    if (field->leftView().get() == &v) return field->isLeftViewShown();
    if (field->rightView().get() == &v) return field->isRightViewShown();
  }
  return true;
}

bool ScreenRenderer::coveredBySibling(View& v) {
  return coveringSibling(v) != nullptr;
}

std::string ScreenRenderer::pageText(const ScrollView& s) {
  const double w = s.frame().width();
  if (w <= 0) return "1 of 1";
  return std::to_string(std::lround(s.contentOffset().x / w) + 1) + " of " +
         std::to_string(std::max(1L, std::lround(s.contentSize().width / w)));
}

std::string ScreenRenderer::zoomText(const ScrollView& s) {
  auto oneDecimal = [](double z) {
    char text[16];
    std::snprintf(text, sizeof text, "%.1f", z);
    return std::string(text);
  };
  return oneDecimal(s.zoomScale()) + " (" + oneDecimal(s.minimumZoomScale()) + " to " +
         oneDecimal(s.maximumZoomScale()) + ")";
}

View* ScreenRenderer::coveringSibling(View& v) {
  View* parent = v.superview();
  if (!parent) return nullptr;
  const Rect f = v.frame();
  bool after = false;
  for (const auto& s : parent->subviews()) {
    if (s.get() == &v) {
      after = true;
      continue;
    }
    if (!after || !shows(*s) || !s->isUserInteractionEnabled()) continue;
    const Rect c = s->frame();
    if (c.x() <= f.x() && c.y() <= f.y() && c.maxX() >= f.maxX() && c.maxY() >= f.maxY()) return s.get();
  }
  return nullptr;
}

std::string ScreenRenderer::renderView(View& v) {
  std::ostringstream out;
  renderTree(v, out);
  return terminalSafe(out.str());
}

std::string ScreenRenderer::render() {
  std::ostringstream out;
  auto* w = Window::keyWindow();
  ViewController* top = w ? w->topViewController() : nullptr;
  if (!top) {
    out << "(no screen)\n";
  } else {
    auto& item = top->navigationItem();
    std::string title = item.displayTitle();
    if (title.empty()) title = top->title();
    if (title.empty())
      out << "== (" << top->className() << ")\n";  // a screen without a title
    else
      out << "== " << title << " == (" << top->className() << ")\n";
    auto* nav = top->navigationController();
    if (nav && !nav->isNavigationBarHidden()) {
      std::vector<BarButtonItemRef> left = item.leftBarButtonItems();
      if (auto back = nav->backButtonItem()) {
        out << "  bar: [< " << back->displayTitle() << "]";
      } else {
        out << "  bar:";
      }
      renderBarItems(left, out);
      out << " |";
      renderBarItems(item.rightBarButtonItems(), out);
      out << "\n";
    }
    // The top screen's container (its navigation stack, or itself) with what lies over it.
    ViewController* container = top;
    while (container->parentViewController()) container = container->parentViewController();
    if (container->isViewLoaded()) {
      auto& root = container->view();
      if (nav) {
        for (auto& s : std::vector<std::shared_ptr<View>>(root.subviews()))
          if (s.get() != &nav->navigationBar()) renderTree(*s, out);
      } else {
        renderTree(root, out);
      }
    }
    // Views added straight to the window above the screen (a screen laid over the window by
    // hand, such as the signature pad, included; presented screens take the window's place).
    if (w)
      for (auto& s : std::vector<std::shared_ptr<View>>(w->subviews()))
        if (!(container->isViewLoaded() && s.get() == &container->view())) renderTree(*s, out);
  }
  // Where the keyboard would come: the panel of the field being edited (its bar and its picker).
  if (auto* panel = InputPanel::shown()) {
    auto* field = InputPanel::owner();
    out << "-- panel" << (field && !field->outletName().empty() ? " for " + field->outletName() : "")
        << ":\n";
    renderTree(*panel, out);
  }
  for (auto* o : ProgressOverlay::shownOverlays()) out << "-- overlay: " << o->displayText() << "\n";
  for (auto* t : Toast::shownToasts()) out << "-- toast: " << t->text() << "\n";
  std::vector<std::pair<uint64_t, std::string>> modal;
  for (auto& a : UiState::get().alerts) {
    std::string s = "-- alert: " + a->title();
    if (!a->message().empty()) s += " / " + a->message();
    for (int i = 0; i < a->numberOfButtons(); ++i) s += " [" + a->buttonTitleAtIndex(i) + "]";
    modal.push_back({a->order(), s});
  }
  for (auto& sh : UiState::get().sheets) {
    std::string s = "-- sheet: " + sh->title();
    for (int i = 0; i < sh->numberOfButtons(); ++i) s += " [" + sh->buttonTitleAtIndex(i) + "]";
    // What the sheet holds (a picker), under its line.
    for (auto& held : std::vector<std::shared_ptr<View>>(sh->subviews())) {
      std::ostringstream o;
      renderTree(*held, o);
      if (std::string t = o.str(); !t.empty()) s += "\n" + t.substr(0, t.size() - 1);
    }
    modal.push_back({sh->order(), s});
  }
  std::sort(modal.begin(), modal.end());
  for (auto& [o, s] : modal) out << s << "\n";
  // Whatever view holds it, text from outside reaches the terminal through the one escape.
  return terminalSafe(out.str());
}

}  // namespace lumo::platform
