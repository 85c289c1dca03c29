// The large photos table, in one run: 40-megapixel photos of every kind a phone or a print tool
// writes (baseline and progressive JPEG, YCbCr, CMYK and YCCK, 8- and 16-bit PNG, interlaced or
// not), each taken through the picture picker's road (ImagePickerDevice::choose: the file read,
// decoded on a worker at the picker's size, handed to the picker on the main loop) beside the
// library decoding the whole picture alone (libjpeg or libpng at full size, into a buffer), each in
// a process of its own (its peak memory). The ratio is the picker's time to the picture ready over the
// decoder's own. The progressive JPEGs whose coefficients pass kJpegArrayBudget (those past it kept
// in a temporary file) are taken once more with every coefficient in memory, told under the table.
//
//   bench_pictures [--runs N]   (median of N runs a cell; 3 by default)
// jpeglib.h needs FILE and size_t declared first.
// clang-format off
#include <cstddef>
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include <png.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Clock.h"
#include "platform/core/RunLoop.h"
#include "platform/media/ImageCodec.h"
#include "platform/media/ImagePickerDevice.h"

using namespace lumo::platform;
using namespace lumo::platform::media;

extern char** environ;

namespace {

using Bytes = std::vector<uint8_t>;

double seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// A smooth picture with a little grain, as a photo: channel c of pixel (x, y).
uint8_t photo(int x, int y, int c, int w, int h) {
  const uint32_t grain = (static_cast<uint32_t>(x) * 2654435761u ^ static_cast<uint32_t>(y) * 40503u) >> 29;
  return static_cast<uint8_t>((c % 3 == 0   ? x * 255 / w
                               : c % 3 == 1 ? y * 255 / h
                                            : (x + y) * 255 / (w + h)) +
                              grain);
}

// A JPEG as a phone (YCbCr 4:2:0) or a print tool (CMYK or YCCK with Adobe's marker, 4:4:4) writes
// it, at quality 92.
Bytes writeJpeg(int w, int h, bool progressive, J_COLOR_SPACE stored) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  const bool inks = stored != JCS_YCbCr;
  cinfo.image_width = static_cast<JDIMENSION>(w);
  cinfo.image_height = static_cast<JDIMENSION>(h);
  cinfo.input_components = inks ? 4 : 3;
  cinfo.in_color_space = inks ? JCS_CMYK : JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_colorspace(&cinfo, stored);
  if (inks)
    for (int c = 0; c < cinfo.num_components; ++c)
      cinfo.comp_info[c].h_samp_factor = cinfo.comp_info[c].v_samp_factor = 1;
  cinfo.write_Adobe_marker = inks ? TRUE : FALSE;
  jpeg_set_quality(&cinfo, 92, TRUE);
  if (progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<uint8_t> row(static_cast<size_t>(w) * cinfo.input_components);
  while (cinfo.next_scanline < cinfo.image_height) {
    const int y = static_cast<int>(cinfo.next_scanline);
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < cinfo.input_components; ++c)
        row[static_cast<size_t>(x) * cinfo.input_components + c] = photo(x, y, c, w, h);
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&cinfo, &r, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  Bytes out(buffer, buffer + size);
  std::free(buffer);
  return out;
}

Bytes writePng(int w, int h, int depth, int colour, bool interlaced) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, size_t n) {
        auto* o = static_cast<Bytes*>(png_get_io_ptr(p));
        o->insert(o->end(), data, data + n);
      },
      nullptr);
  png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), depth, colour,
               interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  const int channels = colour == PNG_COLOR_TYPE_RGB ? 3 : 4;
  const int bytes = channels * depth / 8;
  std::vector<uint8_t> row(static_cast<size_t>(w) * bytes);
  const int passes = png_set_interlace_handling(png);
  for (int pass = 0; pass < passes; ++pass)
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < bytes; ++c) row[static_cast<size_t>(x) * bytes + c] = photo(x, y, c, w, h);
      png_write_row(png, row.data());
    }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

// ---- in the child: one road, its figures on stdout

struct Figures {
  bool taken = false;
  double prompt = 0, ready = 0, cpu = 0;
  long peakKb = 0;
  int width = 0, height = 0;
};

double processCpu() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

Figures picker(const std::string& file) {
  Figures f;
  bool answered = false;
  const double cpu0 = processCpu();
  ImagePickerDevice::waitForChoice(
      PickerSourceType::PhotoLibrary,
      [&](std::optional<PickedImage> picked) {
        answered = true;
        if (!picked) return;
        f.taken = true;
        f.width = picked->originalImage().width;
        f.height = picked->originalImage().height;
      },
      [&](const std::string&, const std::string&) { answered = true; });
  const auto start = std::chrono::steady_clock::now();
  std::string error;
  if (!ImagePickerDevice::choose(file, &error)) {
    std::fprintf(stderr, "%s: %s\n", file.c_str(), error.c_str());
    return f;
  }
  f.prompt = seconds(start);
  RunLoop::main().runUntil([&] { return answered; }, std::chrono::seconds(120));
  f.ready = seconds(start);
  f.cpu = processCpu() - cpu0;
  return f;
}

// The library alone: the whole picture at full size into one buffer, four bytes a pixel.
Figures alone(const std::string& file) {
  Figures f;
  const auto data = readPictureFile(file);
  if (!data) return f;
  const double cpu0 = processCpu();
  const auto start = std::chrono::steady_clock::now();
  if (sniffFormat(*data) == ImageFormat::Jpeg) {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data->data(), data->size());
    jpeg_read_header(&cinfo, TRUE);
    const bool inks = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    cinfo.out_color_space = inks ? JCS_CMYK : JCS_EXT_RGBA;
    jpeg_start_decompress(&cinfo);
    Bytes pixels(static_cast<size_t>(cinfo.output_width) * cinfo.output_height * 4);
    while (cinfo.output_scanline < cinfo.output_height) {
      JSAMPROW row = pixels.data() + static_cast<size_t>(cinfo.output_scanline) * cinfo.output_width * 4;
      jpeg_read_scanlines(&cinfo, &row, 1);
    }
    f.width = static_cast<int>(cinfo.output_width);
    f.height = static_cast<int>(cinfo.output_height);
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
  } else {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    struct Source {
      const Bytes* d;
      size_t at = 0;
    } source{&*data};
    png_set_read_fn(png, &source, [](png_structp p, png_bytep out, size_t n) {
      auto* s = static_cast<Source*>(png_get_io_ptr(p));
      std::memcpy(out, s->d->data() + s->at, n);
      s->at += n;
    });
    png_read_info(png, info);
    png_set_expand(png);
    png_set_scale_16(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    Bytes pixels(static_cast<size_t>(w) * h * 4);
    std::vector<png_bytep> rows(h);
    for (png_uint_32 y = 0; y < h; ++y) rows[y] = pixels.data() + static_cast<size_t>(y) * w * 4;
    png_read_image(png, rows.data());
    png_destroy_read_struct(&png, &info, nullptr);
    f.width = static_cast<int>(w);
    f.height = static_cast<int>(h);
  }
  f.ready = seconds(start);
  f.cpu = processCpu() - cpu0;
  f.taken = true;
  return f;
}

// The process's own peak resident memory in KB (VmHWM: getrusage's maximum would keep the
// spawning parent's, which the child shares until it runs this program).
long peakKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

int child(const std::string& road, const std::string& file) {
  // "held": the picker's road with every coefficient of a progressive JPEG held in memory (the
  // budget lifted), as before the file road.
  if (road == "held") setJpegArrayBudget(size_t{1} << 40);
  const Figures f = road == "picker" || road == "held" ? picker(file) : alone(file);
  std::printf("%d %.4f %.4f %.4f %ld %d %d\n", f.taken ? 1 : 0, f.prompt, f.ready, f.cpu, peakKb(), f.width,
              f.height);
  return 0;
}

// ---- in the parent

std::optional<Figures> run(const std::string& road, const std::string& file) {
  int out[2];
  if (pipe(out) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::string self = "/proc/self/exe", flag = "--road";
  std::vector<char*> argv{self.data(), flag.data(), const_cast<char*>(road.c_str()),
                          const_cast<char*>(file.c_str()), nullptr};
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (rc != 0) {
    close(out[0]);
    return std::nullopt;
  }
  std::string text;
  char buffer[256];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  Figures f;
  int taken = 0;
  if (std::sscanf(text.c_str(), "%d %lf %lf %lf %ld %d %d", &taken, &f.prompt, &f.ready, &f.cpu, &f.peakKb,
                  &f.width, &f.height) != 7)
    return std::nullopt;
  f.taken = taken != 0;
  return f;
}

// The run of median ready time among n.
Figures median(const std::string& road, const std::string& file, int n) {
  std::vector<Figures> all;
  for (int i = 0; i < n; ++i)
    if (auto f = run(road, file)) all.push_back(*f);
  if (all.empty()) return {};
  std::sort(all.begin(), all.end(), [](const Figures& a, const Figures& b) { return a.ready < b.ready; });
  return all[all.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--road") return child(argv[2], argv[3]);
  int runs = 3;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string(argv[i]) == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
  const std::string folder =
      std::filesystem::temp_directory_path() / ("lumo-pictures-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  struct Case {
    const char* name;
    std::function<Bytes()> make;
    bool legitimate = true;
    bool overBudget = false;  // a progressive JPEG whose coefficients pass kJpegArrayBudget
  };
  const std::vector<Case> cases = {
      {"phone JPEG, baseline, YCbCr 4:2:0, 6324 x 6324",
       [] { return writeJpeg(6324, 6324, false, JCS_YCbCr); }},
      {"phone JPEG, progressive, YCbCr 4:2:0, 6324 x 6324",
       [] { return writeJpeg(6324, 6324, true, JCS_YCbCr); }},
      {"print JPEG, baseline, CMYK 4:4:4, 6324 x 6324",
       [] { return writeJpeg(6324, 6324, false, JCS_CMYK); }},
      {"print JPEG, progressive, CMYK 4:4:4, 6324 x 6324",
       [] { return writeJpeg(6324, 6324, true, JCS_CMYK); }, true, true},
      {"print JPEG, progressive, YCCK 4:4:4, 6324 x 6324",
       [] { return writeJpeg(6324, 6324, true, JCS_YCCK); }, true, true},
      {"PNG, 8-bit RGB, 16384 x 2441", [] { return writePng(16384, 2441, 8, PNG_COLOR_TYPE_RGB, false); }},
      {"PNG, 8-bit RGBA, interlaced, 6324 x 6324",
       [] { return writePng(6324, 6324, 8, PNG_COLOR_TYPE_RGB_ALPHA, true); }},
      {"PNG, 16-bit RGB, 6324 x 6324", [] { return writePng(6324, 6324, 16, PNG_COLOR_TYPE_RGB, false); }},
      {"PNG, 16-bit RGBA, interlaced, 16384 x 2441",
       [] { return writePng(16384, 2441, 16, PNG_COLOR_TYPE_RGB_ALPHA, true); }},
  };
  std::string held;  // the over-budget pictures with every coefficient in memory, told after the table
  std::printf(
      "| photo | file | picker: prompt back | picture ready | CPU | peak memory | taken as | decoder alone: "
      "time | peak memory | ratio |\n");
  std::printf("| --- | --- | --- | --- | --- | --- | --- | --- | --- | --- |\n");
  for (const auto& c : cases) {
    const std::string file = folder + "/picture";
    const Bytes data = c.make();
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    const Figures p = median("picker", file, runs);
    std::printf("| %s | %.2f MB | %.0f ms | %.2f s | %.2f s | %ld MB | %s |", c.name, data.size() / 1e6,
                p.prompt * 1e3, p.ready, p.cpu, p.peakKb / 1024,
                p.taken ? (std::to_string(p.width) + " x " + std::to_string(p.height)).c_str() : "refused");
    if (c.legitimate) {
      const Figures a = median("alone", file, runs);
      std::printf(" %.2f s | %ld MB | %.2f |\n", a.ready, a.peakKb / 1024,
                  a.ready > 0 ? p.ready / a.ready : 0.0);
    } else {
      std::printf(" – | – | – |\n");
    }
    std::fflush(stdout);
    if (c.overBudget) {
      const Figures h = median("held", file, runs);
      char line[256];
      std::snprintf(line, sizeof line,
                    "- %s, every coefficient in memory: picture ready %.2f s, CPU %.2f s, peak %ld MB\n",
                    c.name, h.ready, h.cpu, h.peakKb / 1024);
      held += line;
    }
  }
  if (!held.empty()) std::printf("\n%s", held.c_str());
  std::filesystem::remove_all(folder);
  return 0;
}
