/*
 * Holds the key pages as hexadecimal text, turns them into bytes and hands them to a sender, at
 * most one per step call. The caller owns the running flag and the page counter, so a repair's
 * progress lives outside this class.
 */
#include "readers/ovrin/CaKeyRepair.h"

namespace lumo::ovrin {

const std::array<std::string_view, CaKeyRepair::kPages> CaKeyRepair::kPageHex = {
    // Index 03, expiry 2024-12-31.
    "319f0605a0000003339f220103df050420241231df060101df070101df0281b0dabbd3c19ad65b8f4e5822c3e481923b"
    "055e8700b9f5cab70b2a8b89d5380f0de1305bb81b0ab1b0797a80d9b5aedc10f761445f6a4c576b1f71292a96b4f178"
    "fba3689232973c3074770979fdaa5dc12017f1347aaab9a04a2429e8ee6066e142715c21e915da68bdc07c431d9abb27"
    "18d127d1434daa1eab7a04d49731d8d27edee8088c1e62c9caac2e0d40906cb20b165d15adbce4fb721bd98436f65f9f"
    "f3acdc0dbec058dcfb35794d832599d7df040103df03143939266d1fe80b9fce4aa99fdcd8c55a0cf0a8d3",
    // Index 02, expiry 2021-12-31.
    "319f0605a0000003339f220102df050420211231df060101df070101df028190e56523d23315bf4e321c8822b7cb41dd"
    "606bf685b17d708f6433c8cbf4688992f334761740bf4271d58a21ed31371460184cba08a5910b4684da05af069b514e"
    "ca937c0652cfbc8c34936cbc058df36f1eb7320e08fbc92f5535fdf8d80c43179a7e9c5537253e3d30a31ee825692a10"
    "32bf9749dd97ca428ad583034306d27d0b919afc3468893a11c21433c39a4e4bdf040103df03142241916c1623d90184"
    "81316cbf3d6926c3ce2df9",
};

std::vector<Bytes> CaKeyRepair::publishedPages() {
  std::vector<Bytes> pages;
  // Text that does not decode becomes an empty page, so the count and the page numbers still
  // match.
  for (const auto hex : kPageHex) pages.push_back(HexToBin(hex).value_or(Bytes{}));
  return pages;
}

int CaKeyRepair::step(bool& running, int& nextPage, const std::function<int(int, const Bytes&)>& send) {
  if (!hasPages()) return -1;  // no pages: a running flag would swallow ordinary 09 22 replies
  // Set before the range check: a call with nextPage 2 sends nothing and returns -1, yet leaves
  // running true.
  running = true;
  if (nextPage > kPages - 1 || nextPage < 0) return -1;  // below 0: overread mended (no page before 0)
  // The counter moves on before send runs and stays there whatever send returns.
  const int page = nextPage++;
  return send(page, pages_[static_cast<size_t>(page)]);
}

}  // namespace lumo::ovrin
