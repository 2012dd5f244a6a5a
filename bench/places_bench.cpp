// Figures for the places and output paths: GPX loading and matching over a long track, and a
// contact sheet built from cached thumbnails.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

#include <turbojpeg.h>

#include "contact_sheet/contact_sheet.h"
#include "gpx_track/gpx_track.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Generates its own input in a temporary folder and times three steps in turn: loading a GPX
// track, looking up positions in it, and building a contact sheet PDF. The lookups use the track
// just loaded, while the contact sheet needs only the thumbnail files written before its clock
// starts.
static double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

int main() {
  auto dir = fs::temp_directory_path() / ("brackenfold-places-bench-" + std::to_string(std::random_device{}()));
  fs::create_directories(dir);

  // A day of one point per second.
  const int points = 86400;
  auto gpx = dir / "day.gpx";
  {
    // The stream closes at the end of this block, so the whole file is written out before it is
    // loaded.
    std::ofstream out(gpx);
    out << "<gpx version=\"1.1\" xmlns=\"http://www.topografix.com/GPX/1/1\"><trk><trkseg>\n";
    char line[200];
    for (int i = 0; i < points; ++i) {
      // Seven decimals keep the steps of 0.000001 degrees apart. Point 3661 is stamped 01:01:01
      // and the last, 86399, 23:59:59.
      std::snprintf(
          line, sizeof line,
          "<trkpt lat=\"%.7f\" lon=\"%.7f\"><ele>100</ele><time>2020-06-01T%02d:%02d:%02d.250+00:00</time></trkpt>\n",
          48 + i * 1e-6, 11 + i * 1e-6, i / 3600, i / 60 % 60, i % 60);
      out << line;
    }
    out << "</trkseg></trk></gpx>\n";
  }
  auto start = Clock::now();
  auto track = load_gpx_track(gpx.string());
  if (!track) {
    std::fprintf(stderr, "%s\n", track.error().c_str());
    return 1;
  }
  std::printf("gpx load: %d points, %.1f MB, %.1f ms\n", points, fs::file_size(gpx) / 1e6, ms_since(start));
  start = Clock::now();
  size_t matched = 0;
  const int64_t base = track->front().time;
  // 7919 shares no factor with 86400, so the lookups jump about the day and reach each offset once
  // before repeating; i = 11 gives 87109 % 86400 = 709. The largest product, 791,892,081, still
  // fits in an int.
  for (int i = 0; i < 100000; ++i) matched += position_at(*track, base + (i * 7919) % points, 60).has_value();
  std::printf("position_at: 100000 lookups, %zu matched, %.1f ms\n", matched, ms_since(start));

  // 1000 cached 480x320 thumbnails on a portrait grid.
  std::vector<unsigned char> rgb(480 * 320 * 3);
  std::mt19937 rng(7);
  // Random noise compresses poorly, which makes the JPEG large for its dimensions.
  for (auto& v : rgb) v = static_cast<unsigned char>(rng() & 0xFF);
  tjhandle tj = tjInitCompress();
  unsigned char* jpeg = nullptr;
  unsigned long jpeg_size = 0;
  // The null buffer lets TurboJPEG allocate the output, which is why tjFree releases it below. The
  // pitch of 0 means rows without padding.
  tjCompress2(tj, rgb.data(), 480, 0, 320, TJPF_RGB, &jpeg, &jpeg_size, TJSAMP_420, 80, 0);
  ContactSheetRequest request;
  request.format = ContactSheetFormat::Classic;
  ThumbnailFiles thumbnails;
  for (int64_t id = 1; id <= 1000; ++id) {
    auto path = dir / (std::to_string(id) + ".jpg");
    // The temporary stream closes at the end of the statement, so each file is complete before the
    // sheet is built.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(jpeg), static_cast<std::streamsize>(jpeg_size));
    thumbnails.emplace(id, path);
    request.photos.push_back({id, {"IMG_" + std::to_string(id) + ".jpg", "2020:06:01 12:00:00"}, {}});
  }
  tjFree(jpeg);
  tjDestroy(tj);
  start = Clock::now();
  auto pdf = build_contact_sheet_pdf(request, thumbnails);
  if (!pdf) {
    std::fprintf(stderr, "%s\n", pdf.error().c_str());
    return 1;
  }
  std::printf("contact sheet: 1000 photos, %lld pages, %.1f MB, %.1f ms\n", static_cast<long long>(pdf->page_count),
              pdf->bytes.size() / 1e6, ms_since(start));
  fs::remove_all(dir);
  return 0;
}
