#pragma once
// The CA public key repair of the Ovrin readers: two pages of terminal parameters (09 22) that
// load the card scheme's CA public keys into the reader, page 0 then page 1. The reader answers
// each page; the parser asks for the next one until the reader reports the repair finished.
//
// The two pages are constants: the scheme's published CA public keys of index 03 (page 0, a
// 176-byte modulus, expiry 2024-12-31, 235 bytes) and index 02 (page 1, 144 bytes, 2021-12-31,
// 203 bytes). A page is the byte 0x31 followed by the TLV entries 9F06 (RID), 9F22 (index), DF05
// (expiry, BCD yyyymmdd), DF06 (01), DF07 (01), DF02 (modulus, length as 81 nn), DF04
// (exponent 03) and DF03 (the SHA-1 of RID, index, modulus and exponent). Nothing in the
// application starts a repair.
#include <array>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "readers/ovrin/OvrinLink.h"

namespace lumo::ovrin {

class CaKeyRepair {
 public:
  static constexpr int kPages = 2;
  static constexpr int kPageTimeout = 10;

  // The pages as hexadecimal text, page 0 first.
  static const std::array<std::string_view, kPages> kPageHex;
  // The same pages as bytes.
  static std::vector<Bytes> publishedPages();

  // Tests: other pages (a list of any other count than kPages sends nothing).
  void setPages(std::vector<Bytes> pages) { pages_ = std::move(pages); }
  bool hasPages() const { return pages_.size() == kPages; }

  // One step (`publickeyRepair`): marks the repair running and sends the page with the next
  // number through `send(pageNum, page)`; from page 2 on nothing is sent. Returns what `send`
  // returned, or -1 when nothing was sent.
  int step(bool& running, int& nextPage, const std::function<int(int, const Bytes&)>& send);

 private:
  std::vector<Bytes> pages_ = publishedPages();
};

}  // namespace lumo::ovrin
