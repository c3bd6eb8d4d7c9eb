// JPEG decoding and structure reading for the tests (see jpegdecode.h).
#include "tests/support/jpegdecode.h"

#include <jpeglib.h>

#include <csetjmp>
#include <cstdio>
#include <stdexcept>

namespace testenv {

namespace {

// Decodes JPEG bytes to RGB through libjpeg, and apart from that walks the file's segments by hand
// to find markers and quantisation tables. In DecodeJpeg a fatal libjpeg error jumps back through
// ErrorJump and becomes a C++ exception. JpegQuantTable relies on the offsets and lengths that
// JpegMarkers collects from the same bytes.
struct ErrorJump {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

// The cast holds because mgr is the first member of ErrorJump. libjpeg requires that error_exit
// does not return.
void JumpOut(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<ErrorJump*>(cinfo->err)->jump, 1); }

}  // namespace

RgbPicture DecodeJpeg(const std::vector<std::uint8_t>& jpeg) {
  jpeg_decompress_struct cinfo{};
  ErrorJump err{};
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = JumpOut;
  // Kept on the heap because longjmp runs no destructors; the pointer is set before setjmp and not
  // changed after it, so the error branch can delete it.
  RgbPicture* result = new RgbPicture();
  // Must precede the first libjpeg call that can fail. The zeroed cinfo lets the destroy call work
  // even if creation failed.
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    delete result;
    throw std::runtime_error("not a decodable JPEG file");
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&cinfo, TRUE);
  // Set between the header, which fills in the defaults, and the start of decompression; greyscale
  // files come out as RGB too.
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  *result = RgbPicture(static_cast<int>(cinfo.output_width), static_cast<int>(cinfo.output_height));
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = result->At(0, static_cast<int>(cinfo.output_scanline));
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  RgbPicture picture = std::move(*result);
  delete result;
  return picture;
}

std::vector<JpegMarker> JpegMarkers(const std::vector<std::uint8_t>& jpeg) {
  std::vector<JpegMarker> markers;
  std::size_t pos = 0;
  while (pos + 1 < jpeg.size()) {
    if (jpeg[pos] != 0xFF) throw std::runtime_error("JPEG: marker expected");
    JpegMarker m;
    m.Code = jpeg[pos + 1];
    m.Offset = pos;
    if (m.Code == 0xD8 || m.Code == 0xD9) {
      markers.push_back(m);
      pos += 2;
      continue;
    }
    if (pos + 3 >= jpeg.size()) throw std::runtime_error("JPEG: cut segment");
    // Big-endian, and it counts its own two bytes: 00 43 is 67, so the next marker lies 69 bytes
    // after this one's 0xFF.
    m.Length = (std::size_t(jpeg[pos + 2]) << 8) | jpeg[pos + 3];
    markers.push_back(m);
    // Compressed data follows SOS and has no length to step over.
    if (m.Code == 0xDA) break;
    pos += 2 + m.Length;
  }
  if (jpeg.size() >= 2 && jpeg[jpeg.size() - 2] == 0xFF && jpeg.back() == 0xD9)
    markers.push_back({0xD9, 0, jpeg.size() - 2});
  return markers;
}

std::array<int, 64> JpegQuantTable(const std::vector<std::uint8_t>& jpeg, int table) {
  for (const JpegMarker& m : JpegMarkers(jpeg)) {
    if (m.Code != 0xDB) continue;
    // Skips marker and length, two bytes each. One segment may hold several tables: a length of
    // 132 is 2 + 2 * 65.
    std::size_t pos = m.Offset + 4, end = m.Offset + 2 + m.Length;
    while (pos < end) {
      // High half is the precision, low half the table number: 0x01 is 8-bit table 1.
      int pq = jpeg[pos] >> 4, tq = jpeg[pos] & 0x0F;
      ++pos;
      if (pq != 0) throw std::runtime_error("JPEG: 16-bit table");
      if (tq == table) {
        std::array<int, 64> q{};
        for (int i = 0; i < 64; ++i) q[std::size_t(i)] = jpeg[pos + std::size_t(i)];
        return q;
      }
      pos += 64;
    }
  }
  throw std::runtime_error("JPEG: no such quantisation table");
}

}  // namespace testenv
