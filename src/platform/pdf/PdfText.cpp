#include "platform/pdf/PdfText.h"

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>

namespace lumo::platform::pdf {

namespace {

constexpr int64_t kMostObjectsOfASmallDocument = 65536;

bool isSpace(char c) {
  return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}
bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// The number whose last digit is at `end - 1` (digits only, capped far above any bound), or -1.
int64_t numberEndingAt(const std::string& b, size_t end) {
  size_t start = end;
  while (start > 0 && isDigit(b[start - 1])) --start;
  if (start == end) return -1;
  int64_t n = 0;
  for (size_t i = start; i < end; ++i) n = std::min<int64_t>(n * 10 + (b[i] - '0'), int64_t{1} << 40);
  return n;
}

// The highest object number the document names: in "N G obj" headers and in "/Size N". poppler
// makes a table entry for every number up to it when it rebuilds a damaged cross-reference table,
// so a few hundred bytes naming object 13333333 cost it 600 MB and seconds.
int64_t highestObjectNumber(const std::string& b) {
  int64_t highest = 0;
  for (size_t at = b.find("obj"); at != std::string::npos; at = b.find("obj", at + 3)) {
    size_t i = at;
    if (i == 0 || !isSpace(b[i - 1])) continue;
    while (i > 0 && isSpace(b[i - 1])) --i;
    const int64_t generation = numberEndingAt(b, i);
    if (generation < 0) continue;
    while (i > 0 && isDigit(b[i - 1])) --i;
    if (i == 0 || !isSpace(b[i - 1])) continue;
    while (i > 0 && isSpace(b[i - 1])) --i;
    highest = std::max(highest, numberEndingAt(b, i));
  }
  for (size_t at = b.find("/Size"); at != std::string::npos; at = b.find("/Size", at + 5)) {
    size_t i = at + 5;
    while (i < b.size() && isSpace(b[i])) ++i;
    size_t end = i;
    while (end < b.size() && isDigit(b[end])) ++end;
    highest = std::max(highest, numberEndingAt(b, end));
  }
  return highest;
}

}  // namespace

std::optional<std::vector<std::string>> PdfText::pages(const std::string& bytes) {
  if (bytes.size() > static_cast<size_t>(INT_MAX)) return std::nullopt;
  // No document has more objects than bytes: one that names more is damaged or hostile, and is
  // refused before poppler sizes its tables by it.
  if (highestObjectNumber(bytes) >
      std::max<int64_t>(kMostObjectsOfASmallDocument, static_cast<int64_t>(bytes.size())))
    return std::nullopt;
  // poppler reports damage on stderr by default; the document's fate is our answer instead.
  poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr);
  std::unique_ptr<poppler::document> doc(
      poppler::document::load_from_raw_data(bytes.data(), static_cast<int>(bytes.size())));
  if (!doc || doc->is_locked()) return std::nullopt;
  std::vector<std::string> out;
  for (int i = 0; i < doc->pages(); ++i) {
    std::unique_ptr<poppler::page> page(doc->create_page(i));
    if (!page) {
      out.emplace_back();
      continue;
    }
    auto utf8 = page->text(poppler::rectf(), poppler::page::physical_layout).to_utf8();
    out.emplace_back(utf8.begin(), utf8.end());
  }
  return out;
}

}  // namespace lumo::platform::pdf

extern "C" int lumo_pdf_pages(const char* data, size_t size,
                              void (*page)(void* context, const char* text, size_t n), void* context) {
  auto pages = lumo::platform::pdf::PdfText::pages(std::string(data, size));
  if (!pages) return -1;
  for (auto& p : *pages) page(context, p.data(), p.size());
  return static_cast<int>(pages->size());
}
