#pragma once
// The CA public key repair of the Ovrin readers: two pages of terminal parameters (09 22) that
// load the card scheme's CA public keys into the reader, page 0 then page 1. The reader answers
// each page; the parser asks for the next one until the reader reports the repair finished.
//
// The pages come from a data file (resource "OvrinCaKeyPages.txt"): one page per line as
// hexadecimal text, '#' starts a comment line. A page is the byte 0x31 followed by its TLV
// entries (9F06, 9F22, DF05, DF06, DF07, DF02, DF04, DF03). Nothing in the application starts a
// repair; the deployment provides the file with the scheme's published keys.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "readers/ovrin/OvrinLink.h"

namespace lumo::ovrin {

class CaKeyRepair {
 public:
  static constexpr int kPages = 2;
  static constexpr int kPageTimeout = 10;
  // A page longer than this does not fit a terminal parameter packet.
  static constexpr size_t kMaxPage = 240;

  // The pages of a data file; nullopt (with the reason) when the file cannot be read or a page
  // is malformed (not hexadecimal, odd digits, empty, over kMaxPage, not starting with 0x31), or
  // the file does not hold exactly kPages pages.
  static std::optional<std::vector<Bytes>> loadPages(const std::string& path, std::string* error = nullptr);
  // The pages of the resource file; nullopt when absent or malformed.
  static std::optional<std::vector<Bytes>> bundledPages(std::string* error = nullptr);

  void setPages(std::vector<Bytes> pages) { pages_ = std::move(pages); }
  bool hasPages() const { return pages_.size() == kPages; }

  // One step (`publickeyRepair`): marks the repair running and sends the page with the next
  // number through `send(pageNum, page)`; from page 2 on nothing is sent. Without pages given, the
  // resource file's are read first; without pages still, nothing changes. Returns what `send`
  // returned, or -1 when nothing was sent.
  int step(bool& running, int& nextPage, const std::function<int(int, const Bytes&)>& send);

 private:
  std::vector<Bytes> pages_;
};

}  // namespace lumo::ovrin
