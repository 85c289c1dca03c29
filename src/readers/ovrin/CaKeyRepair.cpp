#include "readers/ovrin/CaKeyRepair.h"

#include <fstream>

#include "platform/core/Bundle.h"
#include "platform/core/Log.h"

namespace lumo::ovrin {

namespace {

std::string trimmed(const std::string& s) {
  const auto from = s.find_first_not_of(" \t\r");
  if (from == std::string::npos) return {};
  return s.substr(from, s.find_last_not_of(" \t\r") - from + 1);
}

bool fail(std::string* error, std::string why) {
  if (error) *error = std::move(why);
  return false;
}

}  // namespace

std::optional<std::vector<Bytes>> CaKeyRepair::loadPages(const std::string& path, std::string* error) {
  std::ifstream in(path);
  if (!in) {
    fail(error, "cannot read " + path);
    return std::nullopt;
  }
  std::vector<Bytes> pages;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    const std::string text = trimmed(line);
    if (text.empty() || text[0] == '#') continue;
    const std::string where = "line " + std::to_string(number) + ": ";
    auto page = text.size() % 2 == 0 ? HexToBin(text) : std::nullopt;
    if (!page) {
      fail(error, where + "not hexadecimal byte pairs");
      return std::nullopt;
    }
    if (page->empty() || page->size() > kMaxPage || (*page)[0] != 0x31) {
      fail(error, where + "not a CA key page");
      return std::nullopt;
    }
    pages.push_back(std::move(*page));
  }
  if (pages.size() != kPages) {
    fail(error, "expected " + std::to_string(kPages) + " pages, found " + std::to_string(pages.size()));
    return std::nullopt;
  }
  return pages;
}

std::optional<std::vector<Bytes>> CaKeyRepair::bundledPages(std::string* error) {
  const std::string path = platform::Bundle::pathForResource("OvrinCaKeyPages", "txt");
  if (path.empty()) {
    fail(error, "no OvrinCaKeyPages.txt resource");
    return std::nullopt;
  }
  return loadPages(path, error);
}

int CaKeyRepair::step(bool& running, int& nextPage, const std::function<int(int, const Bytes&)>& send) {
  // The controllers hold the two pages from their start: the deployment's file, unless given.
  if (!hasPages()) {
    std::string why;
    if (auto pages = bundledPages(&why))
      pages_ = std::move(*pages);
    else
      LUMO_LOG(platform::LogLevel::Warn, "ovrin.cakeys", "no CA key pages: {}", why);
  }
  if (!hasPages()) return -1;  // no pages: a running flag would swallow ordinary 09 22 replies
  running = true;
  if (nextPage > kPages - 1 || nextPage < 0) return -1;  // below 0: overread mended (no page before 0)
  const int page = nextPage++;
  return send(page, pages_[static_cast<size_t>(page)]);
}

}  // namespace lumo::ovrin
