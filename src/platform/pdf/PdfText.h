#pragma once
// The text of a PDF document, page by page, read with poppler. Built into a module that the web view
// loads at run time with the first document it shows (`lumo_pdf_pages`), so that poppler and the
// thirty-odd libraries it depends on cost a program nothing at start; nothing links it.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace lumo::platform::pdf {

struct PdfText {
  // Each page's text (UTF-8, lines as the document lays them out); nullopt for bytes that are no
  // readable document (damaged, or locked with a password).
  static std::optional<std::vector<std::string>> pages(const std::string& bytes);
};

}  // namespace lumo::platform::pdf

// The module's entry: calls `page` with each page's text and returns the page count, or -1 for
// bytes that are no readable document.
extern "C" int lumo_pdf_pages(const char* data, size_t size,
                              void (*page)(void* context, const char* text, size_t n), void* context);
