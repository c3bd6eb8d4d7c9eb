// The compressor's samples made straight from stored rows (see
// jpegcompressor.h): the library's colour converter is replaced by one that
// looks each pixel's Y, Cb and Cr up in tables of the layout's colours. The
// tables are made by that same converter, from a line of those colours, so
// every sample is the one the library makes of the 24-bit line. Built only
// where libjpeg's internal header is installed, as the strips are.
#include "image/jpegcompressor.h"

#include <jpegint.h>

#include <new>

#include "image/imageerrors.h"

namespace {

// Room past the end of each line of the tables' conversion: the library's
// vector code may read and write whole vectors past its last pixel.
constexpr JDIMENSION kVectorSlack = 64;

}  // namespace

bool TJpegCompressor::TakeSamples(const TRowFormat& format) {
  const TSampleReader reader = SampleReaderOf(format.Samples);
  const std::span<const std::uint32_t> colours = SampleColours(format);
  // Three components of 8-bit samples, Y, Cb and Cr made from blue, green,
  // red; one converter call a line, whose lines are passed on untouched.
  if (!reader || colours.empty() || FInfo.in_color_space != JCS_EXT_BGR || FInfo.input_components != 3 ||
      FInfo.jpeg_color_space != JCS_YCbCr || FInfo.num_components != 3 || FInfo.data_precision != 8 ||
      !FInfo.cconvert || !FInfo.cconvert->color_convert)
    return false;
  const auto count = static_cast<JDIMENSION>(colours.size());
  // The colours as a line of the library's input, in its own memory (freed
  // with the picture's, and its failure is the library's error).
  JSAMPARRAY line =
      (*FInfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&FInfo), JPOOL_IMAGE, count * 3 + kVectorSlack, 1);
  JSAMPARRAY planes[3];
  for (JSAMPARRAY& plane : planes)
    plane = (*FInfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&FInfo), JPOOL_IMAGE, count + kVectorSlack, 1);
  for (JDIMENSION i = 0; i < count; ++i) {
    const std::uint32_t colour = colours[i];
    line[0][3 * i] = static_cast<JSAMPLE>(colour);
    line[0][3 * i + 1] = static_cast<JSAMPLE>(colour >> 8);
    line[0][3 * i + 2] = static_cast<JSAMPLE>(colour >> 16);
  }
  // The converter takes the line's length from the picture's width.
  const JDIMENSION width = FInfo.image_width;
  FInfo.image_width = count;
  (*FInfo.cconvert->color_convert)(&FInfo, line, planes, 0, 1);
  FInfo.image_width = width;
  const std::uint8_t* const samples[3] = {planes[0][0], planes[1][0], planes[2][0]};
  try {
    MakeSampleTables(format, samples, FSampleTables);
  } catch (const std::bad_alloc&) {
    // As the library's own memory running out.
    throw EOutOfMemory(Messages::SOutOfMemory);
  }
  FSampleReader = reader;
  FInfo.cconvert->color_convert = ConvertSamples;
  return true;
}

// The library hands on the lines given to jpeg_write_scanlines as they are:
// here they are the stored rows.
void TJpegCompressor::ConvertSamples(j_compress_ptr cinfo, JSAMPARRAY input, JSAMPIMAGE output, JDIMENSION outputRow,
                                     int rows) {
  const TJpegCompressor* self = Self(cinfo);
  for (int i = 0; i < rows; ++i) {
    std::uint8_t* const planes[3] = {output[0][outputRow + JDIMENSION(i)], output[1][outputRow + JDIMENSION(i)],
                                     output[2][outputRow + JDIMENSION(i)]};
    self->FSampleReader(input[i], planes, cinfo->image_width, self->FSampleTables);
  }
}
