// Fuzzes the PDF text reader (the module the web view loads with the first document it shows) on
// arbitrary documents: it answers a page count or -1, hands out exactly that many page texts, and
// never reads past what it was given.
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using PdfPages = int (*)(const char*, size_t, void (*)(void*, const char*, size_t), void*);

// The module lies in lib/ beside the fuzz/ folder of this program.
PdfPages pdfPages() {
  static PdfPages pages = []() -> PdfPages {
    char self[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return nullptr;
    std::string dir(self, static_cast<size_t>(n));
    dir.resize(dir.rfind('/'));
    void* h = ::dlopen((dir + "/../lib/liblumo_pdf_module.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    return h ? reinterpret_cast<PdfPages>(::dlsym(h, "lumo_pdf_pages")) : nullptr;
  }();
  return pages;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const PdfPages pages = pdfPages();
  if (!pages) std::abort();  // the module must be there: a target that reads nothing finds nothing
  // A copy of exactly `size` bytes, so that any read past the end is caught.
  std::vector<char> bytes(data, data + size);
  std::vector<std::string> texts;
  auto collect = [](void* context, const char* text, size_t n) {
    static_cast<std::vector<std::string>*>(context)->emplace_back(text, n);
  };
  const int count = pages(bytes.data(), bytes.size(), collect, &texts);
  if (count < -1 || (count >= 0 && static_cast<size_t>(count) != texts.size()) ||
      (count == -1 && !texts.empty()))
    __builtin_trap();
  return 0;
}
