#include "platform/pdf/PdfText.h"

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>

#include <climits>
#include <memory>

namespace lumo::platform::pdf {

std::optional<std::vector<std::string>> PdfText::pages(const std::string& bytes) {
  if (bytes.size() > static_cast<size_t>(INT_MAX)) return std::nullopt;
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
