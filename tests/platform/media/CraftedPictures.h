#pragma once
// Small pictures that ask a decoder for far more work than their size suggests, written byte by
// byte: what a hostile server or a crafted photo file can hand over.
#include <gif_lib.h>

#include <cstdint>
#include <vector>

namespace lumo::testing::crafted {

using Bytes = std::vector<uint8_t>;

namespace detail {

inline void be16(Bytes& out, int v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

// Entropy-coded bits, most significant first, a 0xFF byte followed by a stuffed zero, the last
// byte padded with ones.
struct BitWriter {
  Bytes* out;
  int acc = 0, count = 0;
  void put(uint32_t bits, int n) {
    for (int i = n - 1; i >= 0; --i) {
      acc = (acc << 1) | static_cast<int>((bits >> i) & 1u);
      if (++count == 8) flush();
    }
  }
  void flush() {
    out->push_back(static_cast<uint8_t>(acc));
    if (acc == 0xFF) out->push_back(0);
    acc = 0;
    count = 0;
  }
  void finish() {
    if (count > 0) put((1u << (8 - count)) - 1, 8 - count);
  }
};

// A Huffman table of one symbol, coded as the single bit 0.
inline void oneSymbolTable(Bytes& out, int tableClass, uint8_t symbol) {
  out.insert(out.end(), {0xFF, 0xC4});
  be16(out, 2 + 1 + 16 + 1);
  out.push_back(static_cast<uint8_t>(tableClass << 4));
  out.push_back(1);
  out.insert(out.end(), 15, 0);
  out.push_back(symbol);
}

inline void scanHeader(Bytes& out, int ss, int se) {
  out.insert(out.end(), {0xFF, 0xDA});
  be16(out, 8);
  out.insert(out.end(), {1, 1, 0x00, static_cast<uint8_t>(ss), static_cast<uint8_t>(se), 0x00});
}

}  // namespace detail

// A GIF written with giflib into memory: open() gives the file to write, bytes what was written.
struct GifWriter {
  Bytes out;
  GifFileType* open() {
    int err = 0;
    return EGifOpen(this, [](GifFileType* gif, const GifByteType* buf, int len) -> int {
      auto* self = static_cast<GifWriter*>(gif->UserData);
      self->out.insert(self->out.end(), buf, buf + len);
      return len;
    }, &err);
  }
};

// A grey progressive JPEG of width x height (both multiples of 8): one DC scan in which every
// block is zero, then `acScans` AC scans made of nothing but end-of-band runs of 32767 blocks.
// Each scan is a few dozen bytes and still visits every block of the picture.
inline Bytes progressiveJpeg(int width, int height, int acScans) {
  using namespace detail;
  Bytes out{0xFF, 0xD8};
  out.insert(out.end(), {0xFF, 0xDB});
  be16(out, 67);
  out.push_back(0);
  out.insert(out.end(), 64, 1);
  out.insert(out.end(), {0xFF, 0xC2});
  be16(out, 11);
  out.push_back(8);
  be16(out, height);
  be16(out, width);
  out.insert(out.end(), {1, 1, 0x11, 0});
  oneSymbolTable(out, 0, 0x00);  // DC: difference category 0
  oneSymbolTable(out, 1, 0xE0);  // AC: an end-of-band run with 14 more bits
  const int64_t blocks = static_cast<int64_t>(width / 8) * (height / 8);
  scanHeader(out, 0, 0);
  {
    BitWriter bits{&out};
    for (int64_t b = 0; b < blocks; ++b) bits.put(0, 1);
    bits.finish();
  }
  for (int s = 0; s < acScans; ++s) {
    scanHeader(out, 1, 63);
    BitWriter bits{&out};
    for (int64_t left = blocks; left > 0; left -= 32767) bits.put((0u << 14) | 0x3FFF, 15);
    bits.finish();
  }
  out.insert(out.end(), {0xFF, 0xD9});
  return out;
}

// A GIF whose logical screen is 1 x 1 and which holds `frames` frames of width x height, one
// colour each: the frame is encoded once and its record repeated.
inline Bytes manyLargeFramesGif(int width, int height, int frames) {
  GifWriter sink;
  GifFileType* gif = sink.open();
  int err = 0;
  GifColorType colours[2] = {{0, 0, 0}, {255, 255, 255}};
  ColorMapObject* map = GifMakeMapObject(2, colours);
  EGifPutScreenDesc(gif, 1, 1, 1, 0, map);
  const size_t header = sink.out.size();
  EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr);
  std::vector<GifPixelType> line(static_cast<size_t>(width), 1);
  for (int y = 0; y < height; ++y) EGifPutLine(gif, line.data(), width);
  // giflib writes the frame's last bytes when the file closes: the trailer (';') is the last byte.
  EGifCloseFile(gif, &err);
  GifFreeMapObject(map);
  const Bytes frame(sink.out.begin() + static_cast<std::ptrdiff_t>(header), sink.out.end() - 1);
  Bytes out(sink.out.begin(), sink.out.begin() + static_cast<std::ptrdiff_t>(header));
  for (int f = 0; f < frames; ++f) out.insert(out.end(), frame.begin(), frame.end());
  out.push_back(';');
  return out;
}

}  // namespace lumo::testing::crafted
