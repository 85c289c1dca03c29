/*
 * Builds a PDF as a list of object bodies first and only then writes them out, because the
 * cross-reference table needs the byte offset of each object. Catalog and page tree take the first
 * two places, and each page adds a page, a content stream and a font.
 */
#pragma once
// Small PDF documents made in a test: each page a few lines of ASCII text in a standard font.
#include <cstdio>
#include <string>
#include <vector>

namespace lumo::testing {

inline std::string miniPdf(const std::vector<std::vector<std::string>>& pages) {
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
  std::string kids;
  for (auto& lines : pages) {
    std::string content = "BT /F1 12 Tf 14 TL 40 800 Td";
    for (auto& line : lines) {
      content += " (";
      for (char c : line) {
        if (c == '(' || c == ')' || c == '\\') content += '\\';
        content += c;
      }
      content += ") Tj T*";
    }
    content += " ET";
    // An object's number is its index plus one. The first page finds two entries, so it is 3, its
    // content 4 and its font 5; the next page starts at 6.
    size_t page = objects.size() + 1;
    kids += std::to_string(page) + " 0 R ";
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 " +
                      std::to_string(page + 2) + " 0 R >> >> /Contents " + std::to_string(page + 1) +
                      " 0 R >>");
    objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
                      "\nendstream");
    objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  }
  // Filled in last, since the kids are known only after the loop.
  objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>";
  std::string out = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  size_t xref = out.size();
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  char entry[32];
  for (size_t o : offsets) {
    // The format requires entries of exactly 20 bytes, so the space before the newline must stay.
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", o);
    out += entry;
  }
  out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return out;
}

}  // namespace lumo::testing
