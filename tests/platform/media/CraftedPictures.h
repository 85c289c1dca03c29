#pragma once
// Small pictures that ask a decoder for far more work than their size suggests, written byte by
// byte: what a hostile server or a crafted photo file can hand over.
#include <gif_lib.h>

// jpeglib.h needs FILE and size_t declared first.
// clang-format off
#include <cstddef>
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include <algorithm>
#include <cstdint>
#include <cstdlib>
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

// Start of image, one quantisation table of ones and the frame header (SOF marker `sof`) of a
// one-component grey picture of width x height.
inline Bytes greyJpegHead(uint8_t sof, int width, int height) {
  Bytes out{0xFF, 0xD8};
  out.insert(out.end(), {0xFF, 0xDB});
  be16(out, 67);
  out.push_back(0);
  out.insert(out.end(), 64, 1);
  out.insert(out.end(), {0xFF, sof});
  be16(out, 11);
  out.push_back(8);
  be16(out, height);
  be16(out, width);
  out.insert(out.end(), {1, 1, 0x11, 0});
  return out;
}

// Deflate's bits: least significant first; a Huffman code's bits most significant first.
struct DeflateBits {
  Bytes* out;
  uint32_t acc = 0;
  int count = 0;
  void bits(uint32_t v, int n) {
    for (int i = 0; i < n; ++i) {
      acc |= ((v >> i) & 1u) << count;
      if (++count == 8) {
        out->push_back(static_cast<uint8_t>(acc));
        acc = 0;
        count = 0;
      }
    }
  }
  void code(uint32_t c, int n) {
    for (int i = n - 1; i >= 0; --i) bits((c >> i) & 1u, 1);
  }
  void finish() {
    if (count > 0) bits(0, 8 - count);
  }
};

// A zlib stream of `literals` + 258 * `matches` zero bytes in one block of the fixed Huffman code:
// each match (length 258, distance 1) is 13 bits, so a gigabyte of zeros is 6 MB.
inline Bytes zlibZeros(int literals, int64_t matches) {
  Bytes out{0x78, 0x01};
  DeflateBits d{&out};
  d.bits(1, 1);                                        // the last block
  d.bits(1, 2);                                        // fixed Huffman code
  for (int i = 0; i < literals; ++i) d.code(0x30, 8);  // literal 0
  for (int64_t i = 0; i < matches; ++i) {
    d.code(0xC5, 8);  // length 258
    d.code(0, 5);     // distance 1
  }
  d.code(0, 7);  // end of block
  d.finish();
  // Adler-32 of zeros: 1, and the count modulo 65521.
  const uint32_t b = static_cast<uint32_t>((literals + 258 * matches) % 65521);
  const uint32_t adler = (b << 16) | 1u;
  for (int i = 3; i >= 0; --i) out.push_back(static_cast<uint8_t>(adler >> (8 * i)));
  return out;
}

// `unit` put `count` times at the end of `out`, by doubling (tens of megabytes at once).
inline void repeat(Bytes& out, const Bytes& unit, int64_t count) {
  if (count <= 0 || unit.empty()) return;
  const size_t start = out.size();
  const size_t total = unit.size() * static_cast<size_t>(count);
  out.resize(start + total);
  std::copy(unit.begin(), unit.end(), out.begin() + static_cast<std::ptrdiff_t>(start));
  for (size_t done = unit.size(); done < total;) {
    const size_t n = std::min(done, total - done);
    std::copy_n(out.begin() + static_cast<std::ptrdiff_t>(start), n,
                out.begin() + static_cast<std::ptrdiff_t>(start + done));
    done += n;
  }
}

inline void be32(Bytes& out, uint32_t v) {
  for (int i = 3; i >= 0; --i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace detail

// The check value of a PNG chunk over its type and data.
inline uint32_t pngCrc(const uint8_t* p, size_t n) {
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    c ^= p[i];
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return c ^ 0xFFFFFFFFu;
}

namespace detail {

inline void pngChunk(Bytes& out, const char* type, const Bytes& data) {
  be32(out, static_cast<uint32_t>(data.size()));
  const size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  be32(out, pngCrc(out.data() + start, out.size() - start));
}

// A grey 8-bit PNG's signature and header chunk.
inline Bytes pngHead(uint32_t width, uint32_t height, int interlace = 0) {
  Bytes out{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  Bytes header;
  be32(header, width);
  be32(header, height);
  header.insert(header.end(), {8, 0, 0, 0, static_cast<uint8_t>(interlace)});
  pngChunk(out, "IHDR", header);
  return out;
}

}  // namespace detail

// A GIF written with giflib into memory: open() gives the file to write, bytes what was written.
struct GifWriter {
  Bytes out;
  GifFileType* open() {
    int err = 0;
    return EGifOpen(
        this,
        [](GifFileType* gif, const GifByteType* buf, int len) -> int {
          auto* self = static_cast<GifWriter*>(gif->UserData);
          self->out.insert(self->out.end(), buf, buf + len);
          return len;
        },
        &err);
  }
};

// A grey progressive JPEG of width x height (both multiples of 8): one DC scan in which every
// block is zero, then `acScans` AC scans made of nothing but end-of-band runs of 32767 blocks.
// Each scan is a few dozen bytes and still visits every block of the picture.
inline Bytes progressiveJpeg(int width, int height, int acScans) {
  using namespace detail;
  Bytes out = greyJpegHead(0xC2, width, height);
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

// A black 64 x 64 grey PNG carrying `chunks` compressed text chunks, each of which inflates to
// about `inflated` bytes: a few kilobytes each that a reader of texts would inflate to megabytes.
inline Bytes pngWithTexts(int chunks, int64_t inflated) {
  using namespace detail;
  Bytes out = pngHead(64, 64);
  Bytes text{'k', 0, 0};  // keyword, its end, compression method 0
  const Bytes zeros = zlibZeros(1, inflated / 258);
  text.insert(text.end(), zeros.begin(), zeros.end());
  for (int i = 0; i < chunks; ++i) pngChunk(out, "zTXt", text);
  pngChunk(out, "IDAT", zlibZeros(65 * 64, 0));  // 64 rows: a filter byte and 64 samples each
  pngChunk(out, "IEND", {});
  return out;
}

// A 1 x 1 grey PNG whose image data stream, valid to its check value, goes on for 258 * `matches`
// zero bytes past the picture's one row.
inline Bytes pngWithLongImageData(int64_t matches) {
  using namespace detail;
  Bytes out = pngHead(1, 1);
  const Bytes stream = zlibZeros(2, matches);
  for (size_t at = 0; at < stream.size(); at += 1u << 16)
    pngChunk(out, "IDAT",
             Bytes(stream.begin() + static_cast<std::ptrdiff_t>(at),
                   stream.begin() + static_cast<std::ptrdiff_t>(std::min(stream.size(), at + (1u << 16)))));
  pngChunk(out, "IEND", {});
  return out;
}

// A grey progressive JPEG of width x height whose `scans` scans (one DC, then AC ones) hold no
// coded data at all: each scan header is followed at once by the next marker. Arithmetic or
// Huffman coded; a couple of hundred bytes.
inline Bytes emptyScansJpeg(int width, int height, int scans, bool arithmetic) {
  using namespace detail;
  Bytes out = greyJpegHead(static_cast<uint8_t>(arithmetic ? 0xCA : 0xC2), width, height);
  if (!arithmetic) {
    oneSymbolTable(out, 0, 0x00);
    oneSymbolTable(out, 1, 0x00);
  }
  scanHeader(out, 0, 0);
  for (int s = 1; s < scans; ++s) scanHeader(out, 1, 63);
  out.insert(out.end(), {0xFF, 0xD9});
  return out;
}

// A grey baseline JPEG of width x height (multiples of 8) whose blocks are all zero: two bits a
// block, so 40 megapixels are 156 KB.
inline Bytes flatJpeg(int width, int height) {
  using namespace detail;
  Bytes out = greyJpegHead(0xC0, width, height);
  oneSymbolTable(out, 0, 0x00);  // DC: difference category 0
  oneSymbolTable(out, 1, 0x00);  // AC: end of block
  out.insert(out.end(), {0xFF, 0xDA});
  be16(out, 8);
  out.insert(out.end(), {1, 1, 0x00, 0, 63, 0x00});
  const int64_t blocks = static_cast<int64_t>(width / 8) * (height / 8);
  out.insert(out.end(), static_cast<size_t>((blocks + 3) / 4), 0x00);
  out.insert(out.end(), {0xFF, 0xD9});
  return out;
}

// A GIF whose one width x height frame (two colours, 2-bit LZW codes, so 3-bit codes) holds
// `clears` clear codes (rounded up to a multiple of 8) before its pixels, each pixel then coded
// after a clear code of its own: what a picture of a few pixels and megabytes of data looks like.
// Pixel (x, y) is colour 1 where x + y is odd.
inline Bytes clearCodesGif(int width, int height, int64_t clears) {
  using namespace detail;
  Bytes out{'G', 'I', 'F', '8', '9', 'a'};
  auto le16 = [&out](int v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
  };
  le16(width);
  le16(height);
  out.insert(out.end(), {0x80, 0, 0});              // a global table of two colours
  out.insert(out.end(), {0, 0, 0, 255, 255, 255});  // black, white
  out.push_back(',');
  le16(0);
  le16(0);
  le16(width);
  le16(height);
  out.push_back(0);
  out.push_back(2);  // LZW code size: clear code 4, end code 5, codes of 3 bits
  // The codes, least significant bit first: eight clear codes are 3 bytes.
  Bytes codes;
  uint32_t acc = 0;
  int count = 0;
  auto put = [&](uint32_t code) {
    acc |= code << count;
    count += 3;
    while (count >= 8) {
      codes.push_back(static_cast<uint8_t>(acc));
      acc >>= 8;
      count -= 8;
    }
  };
  for (int k = 0; k < 8; ++k) put(4);
  const Bytes eight = codes;
  codes.clear();
  codes.reserve(static_cast<size_t>((clears + 7) / 8 * 3) + static_cast<size_t>(width) * height + 16);
  repeat(codes, eight, (clears + 7) / 8);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      put(4);
      put(static_cast<uint32_t>((x + y) & 1));
    }
  put(5);
  if (count > 0) codes.push_back(static_cast<uint8_t>(acc));
  out.reserve(out.size() + codes.size() + codes.size() / 255 + 8);
  for (size_t at = 0; at < codes.size(); at += 255) {
    const size_t n = std::min<size_t>(255, codes.size() - at);
    out.push_back(static_cast<uint8_t>(n));
    out.insert(out.end(), codes.begin() + static_cast<std::ptrdiff_t>(at),
               codes.begin() + static_cast<std::ptrdiff_t>(at + n));
  }
  out.push_back(0);
  out.push_back(';');
  return out;
}

// A black width x height grey PNG whose image data yields nothing for a long while before its
// rows: `emptyBlocks` empty stored deflate blocks (5 bytes each) at the start of the stream, and
// `emptyChunks` image data chunks of no length (12 bytes each) before the one that holds it.
inline Bytes pngWithEmptyData(uint32_t width, uint32_t height, int64_t emptyBlocks, int64_t emptyChunks) {
  using namespace detail;
  Bytes out = pngHead(width, height);
  const int64_t raw = static_cast<int64_t>(height) * (width + 1);
  const Bytes zeros = zlibZeros(static_cast<int>(raw % 258 == 0 ? 258 : raw % 258),
                                (raw - (raw % 258 == 0 ? 258 : raw % 258)) / 258);
  Bytes stream(zeros.begin(), zeros.begin() + 2);  // the zlib header
  stream.reserve(static_cast<size_t>(emptyBlocks) * 5 + zeros.size());
  repeat(stream, {0x00, 0x00, 0x00, 0xFF, 0xFF}, emptyBlocks);
  stream.insert(stream.end(), zeros.begin() + 2, zeros.end());
  Bytes empty;
  pngChunk(empty, "IDAT", {});
  out.reserve(out.size() + static_cast<size_t>(emptyChunks) * empty.size() + stream.size() +
              stream.size() / 8 + 64);
  repeat(out, empty, emptyChunks);
  for (size_t at = 0; at < stream.size(); at += 1u << 16)
    pngChunk(out, "IDAT",
             Bytes(stream.begin() + static_cast<std::ptrdiff_t>(at),
                   stream.begin() + static_cast<std::ptrdiff_t>(std::min(stream.size(), at + (1u << 16)))));
  pngChunk(out, "IEND", {});
  return out;
}

// A flat JPEG of width x height (multiples of 8) in four inks, marked as Adobe's tools mark them
// (transform 0: CMYK, 2: YCCK): every block zero, so every sample is 128. One byte an MCU, so
// 12 megapixels are 190 KB.
inline Bytes flatInkJpeg(int width, int height, int transform) {
  using namespace detail;
  Bytes out{0xFF, 0xD8};
  out.insert(out.end(), {0xFF, 0xEE});  // Adobe's marker
  be16(out, 14);
  out.insert(out.end(), {'A', 'd', 'o', 'b', 'e', 0, 100, 0, 0, 0, 0, static_cast<uint8_t>(transform)});
  out.insert(out.end(), {0xFF, 0xDB});
  be16(out, 67);
  out.push_back(0);
  out.insert(out.end(), 64, 1);
  out.insert(out.end(), {0xFF, 0xC0});
  be16(out, 8 + 3 * 4);
  out.push_back(8);
  be16(out, height);
  be16(out, width);
  out.push_back(4);
  for (uint8_t c = 1; c <= 4; ++c) out.insert(out.end(), {c, 0x11, 0});
  oneSymbolTable(out, 0, 0x00);  // DC: difference category 0
  oneSymbolTable(out, 1, 0x00);  // AC: end of block
  out.insert(out.end(), {0xFF, 0xDA});
  be16(out, 6 + 2 * 4);
  out.push_back(4);
  for (uint8_t c = 1; c <= 4; ++c) out.insert(out.end(), {c, 0x00});
  out.insert(out.end(), {0, 63, 0});
  const int64_t mcus = static_cast<int64_t>(width / 8) * (height / 8);
  out.insert(out.end(), static_cast<size_t>(mcus), 0x00);  // two bits a block, four blocks an MCU
  out.insert(out.end(), {0xFF, 0xD9});
  return out;
}

// A flat 64 x 64 grey baseline JPEG with `count` copies of `filler` put in at `where`: in its
// scan after the coded data (restart markers there), or between its header and its scan (fill
// bytes, stray bytes or lone markers there).
enum class JpegFillPlace { InScan, BeforeScan };
inline Bytes jpegWithFiller(const Bytes& filler, int64_t count, JpegFillPlace where) {
  Bytes flat = flatJpeg(64, 64);
  Bytes out;
  size_t at = flat.size() - 2;  // before the end marker
  if (where == JpegFillPlace::BeforeScan)
    for (size_t i = 2; i + 1 < flat.size(); ++i)
      if (flat[i] == 0xFF && flat[i + 1] == 0xDA) {
        at = i;
        break;
      }
  out.reserve(flat.size() + filler.size() * static_cast<size_t>(count));
  out.insert(out.end(), flat.begin(), flat.begin() + static_cast<std::ptrdiff_t>(at));
  detail::repeat(out, filler, count);
  out.insert(out.end(), flat.begin() + static_cast<std::ptrdiff_t>(at), flat.end());
  return out;
}

// An arithmetic-coded baseline JPEG of width x height whose every block is dense: every AC
// coefficient set, to +-`magnitude` (the same in every block; at 1023 a block takes over a thousand
// binary decisions and about 40 bytes, at 1 about 250 decisions and a few bytes). `components`:
// 1 (grey), 3 (YCbCr) or 4 (CMYK), each at full resolution. One row of blocks is written by the
// library from its coefficients, with a restart after every row (a restart sets the coder's
// statistics and the DC predictions back to their start), and its coded data repeated for every
// row: made in milliseconds.
inline Bytes denseArithmeticJpeg(int width, int height, int components, int magnitude = 1023) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = 8;
  cinfo.input_components = components;
  cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 100, TRUE);
  cinfo.arith_code = TRUE;
  cinfo.restart_in_rows = 1;
  jvirt_barray_ptr coefficients[4] = {};
  const JDIMENSION blocks = static_cast<JDIMENSION>((width + 7) / 8);
  for (int c = 0; c < cinfo.num_components; ++c) {
    cinfo.comp_info[c].h_samp_factor = cinfo.comp_info[c].v_samp_factor = 1;
    coefficients[c] = cinfo.mem->request_virt_barray(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                                     TRUE, blocks, 1, 1);
  }
  jpeg_write_coefficients(&cinfo, coefficients);
  for (int c = 0; c < cinfo.num_components; ++c) {
    JBLOCKARRAY row =
        cinfo.mem->access_virt_barray(reinterpret_cast<j_common_ptr>(&cinfo), coefficients[c], 0, 1, TRUE);
    for (JDIMENSION b = 0; b < blocks; ++b)
      for (int k = 1; k < DCTSIZE2; ++k) row[0][b][k] = static_cast<JCOEF>(k % 2 ? magnitude : -magnitude);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  const Bytes strip(buffer, buffer + size);
  std::free(buffer);
  // The header up to the scan's coded data, the frame's height made the picture's.
  size_t i = 2, data = 0;
  Bytes out;
  while (i + 4 <= strip.size()) {
    const uint8_t marker = strip[i + 1];
    const size_t length = (static_cast<size_t>(strip[i + 2]) << 8) | strip[i + 3];
    out.insert(out.end(), strip.begin() + static_cast<std::ptrdiff_t>(i),
               strip.begin() + static_cast<std::ptrdiff_t>(i + 2 + length));
    if (marker == 0xC9) {  // the frame: length, precision, then the height
      const size_t at = out.size() - length + 3;
      out[at] = static_cast<uint8_t>(height >> 8);
      out[at + 1] = static_cast<uint8_t>(height);
    }
    i += 2 + length;
    if (marker == 0xDA) {
      data = i;
      break;
    }
  }
  out.insert(out.begin(), {0xFF, 0xD8});
  const Bytes row0(strip.begin() + static_cast<std::ptrdiff_t>(data), strip.end() - 2);  // to the end marker
  const int rows = (height + 7) / 8;
  out.reserve(out.size() + (row0.size() + 2) * static_cast<size_t>(rows));
  for (int r = 0; r < rows; ++r) {
    out.insert(out.end(), row0.begin(), row0.end());
    if (r + 1 < rows) out.insert(out.end(), {0xFF, static_cast<uint8_t>(0xD0 + r % 8)});
  }
  out.insert(out.end(), {0xFF, 0xD9});
  return out;
}

}  // namespace lumo::testing::crafted
