// Writes bitmap files of any layout for the tests (see bmpwriter.h).
#include "tests/support/bmpwriter.h"

#include <algorithm>
#include <bit>
#include <map>
#include <stdexcept>

#include "tests/support/testenv.h"

namespace testenv {

namespace {

// Builds small test pictures and turns them into complete bitmap files in memory, with numbers
// stored low byte first. MakeBmp is the centre: it settles the colour table, codes the pixels
// plainly or through EncodeRle8 or EncodeRle4, then puts the headers in front. The layout's
// override fields go into the file as given, even when they contradict the data, so a test can get
// a file that is wrong in one chosen place. WriteBmp puts the result on disk, and PutLE16 and
// PutLE32 patch finished bytes.
void Put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(std::uint8_t(v));
  out.push_back(std::uint8_t(v >> 8));
}

void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(v >> (8 * i)));
}

// Scales an 8-bit channel into the bits a mask selects.
std::uint32_t PackChannel(std::uint8_t c, std::uint32_t mask) {
  // countr_zero of 0 is 32, and shifting a 32-bit value by that is undefined, so an empty mask
  // leaves early.
  if (mask == 0) return 0;
  int shift = std::countr_zero(mask);
  std::uint32_t max = mask >> shift;
  // Adding 127 rounds to the nearest step. With mask 0x7C00, max is 31, so c = 128 gives (3968 +
  // 127) / 255 = 16, stored as 0x4000. The product fits in 32 bits for masks up to 24 bits wide.
  std::uint32_t v = (std::uint32_t(c) * max + 127) / 255;
  return (v << shift) & mask;
}

struct Masks {
  std::uint32_t r, g, b, a;
};

// One non-zero colour mask is enough to take all three from the layout; those left at zero then
// drop their channel. The alpha mask passes through in every case.
Masks EffectiveMasks(const BmpLayout& l) {
  if (l.RedMask || l.GreenMask || l.BlueMask) return {l.RedMask, l.GreenMask, l.BlueMask, l.AlphaMask};
  if (l.BitCount == 16) return {0x7C00, 0x03E0, 0x001F, l.AlphaMask};
  return {0x00FF0000, 0x0000FF00, 0x000000FF, l.AlphaMask};
}

bool Indexed(std::uint16_t bitCount) { return bitCount <= 8; }

}  // namespace

RgbPicture GradientPicture(int width, int height) {
  RgbPicture p(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      std::uint8_t* px = p.At(x, y);
      // The last column reaches exactly 255: at width 24, x = 23 gives 255 and x = 12 gives 133.
      // The max keeps a picture one pixel wide from dividing by zero.
      px[0] = std::uint8_t((x * 255) / std::max(1, width - 1));
      px[1] = std::uint8_t((y * 255) / std::max(1, height - 1));
      px[2] = std::uint8_t(((x ^ y) * 7 + (x * y) / 3) & 0xFF);
    }
  return p;
}

RgbPicture PalettePicture(int width, int height, int colours) {
  static const std::uint32_t base[16] = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF,
                                         0x00FFFF, 0xFFFFFF, 0x804020, 0x208040, 0x402080, 0x808080,
                                         0xC0C0C0, 0x123456, 0xFEDCBA, 0x7F7F00};
  // At least 1 keeps the modulo below valid, and at most 256 lets each colour have an 8-bit index.
  colours = std::clamp(colours, 1, 256);
  RgbPicture p(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // Blocks of 8 x 4 with a diagonal stripe: long runs and short ones.
      int i = ((x / 8) + (y / 4) * 3 + ((x + y) % 11 == 0 ? 5 : 0)) % colours;
      // The first 16 colours come from the table, later ones are computed: i = 16 gives 0x54A6F0.
      // The pixel at x = 9, y = 4 has i = 1 + 3 + 0 = 4, which is 0xFFFF00.
      std::uint32_t c = i < 16 ? base[i] : (std::uint32_t(i) * 0x010203u * 37u) & 0xFFFFFFu;
      p.Set(x, y, c);
    }
  return p;
}

namespace {

// Codes every row with codeRow(row, out), each followed by the end of the
// line, or after the last by the end of the bitmap (which stands alone when
// there are no rows).
template <class CodeRow>
std::vector<std::uint8_t> EncodeRleRows(const std::vector<std::vector<std::uint8_t>>& rows, CodeRow codeRow) {
  std::vector<std::uint8_t> out;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    codeRow(rows[r], out);
    out.push_back(0);
    out.push_back(r + 1 < rows.size() ? 0 : 1);
  }
  if (rows.empty()) {
    out.push_back(0);
    out.push_back(1);
  }
  return out;
}

}  // namespace

// Greedy coder: two or more equal indexes become a count and a value, anything else a literal
// stretch that stops where the next pair starts. The row 1 2 3 4 4 becomes 00 03 01 02 03 00, then
// 02 04. An empty row yields no codes, just its end marker.
std::vector<std::uint8_t> EncodeRle8(const std::vector<std::vector<std::uint8_t>>& rows) {
  return EncodeRleRows(rows, [](const std::vector<std::uint8_t>& row, std::vector<std::uint8_t>& out) {
    std::size_t i = 0;
    while (i < row.size()) {
      std::size_t run = 1;
      while (i + run < row.size() && run < 255 && row[i + run] == row[i]) ++run;
      if (run >= 2) {
        out.push_back(std::uint8_t(run));
        out.push_back(row[i]);
        i += run;
        continue;
      }
      // Absolute mode: a stretch without pairs, at least 3 long.
      std::size_t n = 1;
      while (i + n < row.size() && n < 255 && !(i + n + 1 < row.size() && row[i + n] == row[i + n + 1])) ++n;
      // After a zero byte, the values 0, 1 and 2 mean end of line, end of bitmap and a position
      // jump, so one or two literals must be written as runs of length 1.
      if (n < 3) {
        for (std::size_t k = 0; k < n; ++k) {
          out.push_back(1);
          out.push_back(row[i + k]);
        }
      } else {
        out.push_back(0);
        out.push_back(std::uint8_t(n));
        out.insert(out.end(), row.begin() + std::ptrdiff_t(i), row.begin() + std::ptrdiff_t(i + n));
        // Absolute data must end on a 16-bit boundary; the filler byte is not included in n.
        if (n & 1) out.push_back(0);
      }
      i += n;
    }
  });
}

// Packs two indexes per byte, the left one in the high half, so indexes must be below 16. The row
// 1 2 1 2 1 becomes 05 12, while 1 2 3 4 5 becomes 00 05 12 34 50 00.
std::vector<std::uint8_t> EncodeRle4(const std::vector<std::vector<std::uint8_t>>& rows) {
  return EncodeRleRows(rows, [](const std::vector<std::uint8_t>& row, std::vector<std::uint8_t>& out) {
    std::size_t i = 0;
    while (i < row.size()) {
      // A run of alternating pair a, b, a, b ... (a == b for plain runs).
      std::size_t run = 1;
      while (i + run < row.size() && run < 255 && row[i + run] == row[i + (run & 1)]) ++run;
      // Two neighbouring pixels always match the alternating pattern, so a run proves something
      // only from 3 on. At the end of the row a shorter one is taken too, as too few pixels remain
      // for absolute mode.
      if (run >= 3 || i + run == row.size()) {
        std::uint8_t b = run > 1 ? row[i + 1] : 0;
        out.push_back(std::uint8_t(run));
        out.push_back(std::uint8_t((row[i] << 4) | (b & 0x0F)));
        i += run;
        continue;
      }
      // Takes up to 8 pixels without looking for runs inside them; the search for runs resumes
      // after the stretch.
      std::size_t n = std::min<std::size_t>(row.size() - i, 8);
      if (n < 3) {
        out.push_back(std::uint8_t(n));
        out.push_back(std::uint8_t((row[i] << 4) | (n > 1 ? row[i + 1] & 0x0F : 0)));
      } else {
        out.push_back(0);
        out.push_back(std::uint8_t(n));
        std::size_t bytes = (n + 1) / 2;
        for (std::size_t k = 0; k < bytes; ++k) {
          std::uint8_t hi = row[i + 2 * k];
          std::uint8_t lo = 2 * k + 1 < n ? row[i + 2 * k + 1] : 0;
          out.push_back(std::uint8_t((hi << 4) | (lo & 0x0F)));
        }
        // The 16-bit boundary counts packed bytes, not pixels: 5 pixels take 3 bytes and need a
        // filler, 8 take 4 and need none.
        if (bytes & 1) out.push_back(0);
      }
      i += n;
    }
  });
}

// The order of the steps matters: the pixels need the indexes of the colour table, and the header
// needs the final table and the pixel byte count. Throws std::runtime_error when a colour has no
// index or a pixel has an unsupported bit count.
std::vector<std::uint8_t> MakeBmp(const RgbPicture& picture, const BmpLayout& l) {
  const bool os2 = l.HeaderSize == 12;
  const int w = picture.Width, h = picture.Height;
  const bool indexed = Indexed(l.BitCount);

  // Colour table.
  std::vector<std::uint32_t> palette = l.Palette;
  std::map<std::uint32_t, std::uint8_t> indexOf;
  if (indexed) {
    std::size_t max = std::size_t(1) << l.BitCount;
    if (palette.empty()) {
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          std::uint32_t c = picture.Get(x, y);
          if (indexOf.count(c)) continue;
          if (palette.size() == max) throw std::runtime_error("MakeBmp: too many colours for the bit count");
          indexOf[c] = std::uint8_t(palette.size());
          palette.push_back(c);
        }
      // A picture without pixels still gets one entry, black.
      if (palette.empty()) palette.push_back(0);
    } else {
      // Going backwards lets the lowest index win when a colour is listed twice: red at 0 and 2
      // ends up as 0. The top byte is masked off because Get never returns one.
      for (std::size_t i = palette.size(); i-- > 0;) indexOf[palette[i] & 0xFFFFFF] = std::uint8_t(i);
    }
    // The 12-byte header has no colours-used field: its table is always full size.
    if ((l.FullPalette || os2) && palette.size() < max) palette.resize(max, 0);
  }

  // Pixel indexes / stored rows.
  auto storedRow = [&](int r) { return os2 || !l.TopDown ? h - 1 - r : r; };
  std::vector<std::vector<std::uint8_t>> indexRows;
  // Skipped for raw pixels, so their palette need not hold the picture's colours;
  // LargeRunLengthBitmap relies on this.
  if (indexed && l.RawPixels.empty()) {
    for (int r = 0; r < h; ++r) {
      int y = storedRow(r);
      std::vector<std::uint8_t> row(static_cast<std::size_t>(w));
      for (int x = 0; x < w; ++x) {
        auto it = indexOf.find(picture.Get(x, y));
        if (it == indexOf.end()) throw std::runtime_error("MakeBmp: colour not in the palette");
        row[std::size_t(x)] = it->second;
      }
      indexRows.push_back(std::move(row));
    }
  }

  std::vector<std::uint8_t> pixels;
  // Raw pixels win over the compression, which is still written to the header as given.
  if (!l.RawPixels.empty()) {
    pixels = l.RawPixels;
  } else if (l.Compression == 1) {
    pixels = EncodeRle8(indexRows);
  } else if (l.Compression == 2) {
    pixels = EncodeRle4(indexRows);
  } else {
    // Rows are padded to a multiple of 4 bytes: 5 pixels of 24 bits are 120 bits, rounded up to
    // 128, or 16 bytes.
    std::size_t stride = ((std::size_t(w) * l.BitCount + 31) & ~std::size_t(31)) / 8;
    Masks m = EffectiveMasks(l);
    for (int r = 0; r < h; ++r) {
      std::vector<std::uint8_t> row(stride, 0);
      int y = storedRow(r);
      for (int x = 0; x < w; ++x) {
        const std::uint8_t* px = picture.At(x, y);
        switch (l.BitCount) {
          case 1:
          case 2:
          case 4:
          case 8: {
            std::size_t bit = std::size_t(x) * l.BitCount;
            // The leftmost pixel takes the highest bits. With 4 bits, x = 2 starts at bit 8 and is
            // shifted by 4 into byte 1, and x = 3 fills the low half.
            int shift = 8 - l.BitCount - int(bit % 8);
            row[bit / 8] |= std::uint8_t(indexRows[std::size_t(r)][std::size_t(x)] << shift);
            break;
          }
          case 16: {
            // The alpha mask is ORed in whole, which makes each pixel fully opaque when there is
            // one.
            std::uint32_t v = PackChannel(px[0], m.r) | PackChannel(px[1], m.g) | PackChannel(px[2], m.b) | m.a;
            row[std::size_t(x) * 2] = std::uint8_t(v);
            row[std::size_t(x) * 2 + 1] = std::uint8_t(v >> 8);
            break;
          }
          case 24:
            // Stored as blue, green, red; the masks have no effect at 24 bits.
            row[std::size_t(x) * 3] = px[2];
            row[std::size_t(x) * 3 + 1] = px[1];
            row[std::size_t(x) * 3 + 2] = px[0];
            break;
          case 32: {
            std::uint32_t v = PackChannel(px[0], m.r) | PackChannel(px[1], m.g) | PackChannel(px[2], m.b) | m.a;
            for (int k = 0; k < 4; ++k) row[std::size_t(x) * 4 + std::size_t(k)] = std::uint8_t(v >> (8 * k));
            break;
          }
          default:
            throw std::runtime_error("MakeBmp: unsupported bit count");
        }
      }
      pixels.insert(pixels.end(), row.begin(), row.end());
    }
  }

  // Information header.
  std::vector<std::uint8_t> info;
  // Taken from the same function as the pixel packing, so the masks in the header match the stored
  // pixels.
  Masks m = EffectiveMasks(l);
  if (os2) {
    Put32(info, 12);
    Put16(info, std::uint16_t(w));
    Put16(info, std::uint16_t(h));
    Put16(info, l.Planes);
    Put16(info, l.BitCount);
  } else {
    Put32(info, l.HeaderSize);
    Put32(info, std::uint32_t(w));
    // A negative height marks top-down order and must agree with storedRow, which tests the same
    // flag.
    Put32(info, std::uint32_t(l.TopDown ? -h : h));
    Put16(info, l.Planes);
    Put16(info, l.BitCount);
    Put32(info, l.Compression);
    Put32(info, l.SizeImage >= 0 ? std::uint32_t(l.SizeImage) : std::uint32_t(pixels.size()));
    Put32(info, std::uint32_t(l.XPelsPerMeter));
    Put32(info, std::uint32_t(l.YPelsPerMeter));
    // Zero stands for a full table of 2^BitCount entries. A ColorsUsed override changes this field
    // alone, not the table written below.
    std::uint32_t used = std::uint32_t(palette.size());
    if (l.ColorsUsed >= 0) used = std::uint32_t(l.ColorsUsed);
    else if (indexed && l.FullPalette && palette.size() == (std::size_t(1) << l.BitCount)) used = 0;
    Put32(info, used);
    Put32(info, 0);  // colours important
    // The 64-byte header has other fields after its first 40 bytes, so they are left zero instead
    // of receiving masks.
    if (l.HeaderSize != 64) {
      // 52 bytes and more: the masks follow inside the header.
      if (l.HeaderSize >= 52) {
        Put32(info, m.r);
        Put32(info, m.g);
        Put32(info, m.b);
      }
      if (l.HeaderSize >= 56) Put32(info, m.a);
      if (l.HeaderSize >= 108) Put32(info, 0x73524742);  // 'sRGB'
    }
    // Makes the header exactly as long as it declares: 124 is filled up with zeros, while 20 cuts
    // off the fields after the first 20 bytes.
    info.resize(std::max<std::size_t>(info.size(), l.HeaderSize), 0);
    info.resize(l.HeaderSize);
  }
  if (!os2 && l.HeaderSize >= 40 && l.HeaderSize < 52 && l.Compression == 3) {
    Put32(info, m.r);
    Put32(info, m.g);
    Put32(info, m.b);
  }
  // Entries are blue, green, red and a zero byte; the 12-byte header's table has no fourth byte,
  // so 256 colours take 768 bytes instead of 1024.
  for (std::uint32_t c : palette) {
    info.push_back(std::uint8_t(c));
    info.push_back(std::uint8_t(c >> 8));
    info.push_back(std::uint8_t(c >> 16));
    if (!os2) info.push_back(0);
  }

  std::vector<std::uint8_t> out;
  // 14 is the size of the file header. A 40-byte header with two palette entries and no gap gives
  // 14 + 40 + 8 = 62.
  std::uint32_t offBits = std::uint32_t(14 + info.size() + l.Gap);
  out.push_back('B');
  out.push_back('M');
  // The file size uses the real offset, not the OffBits override.
  Put32(out, std::uint32_t(offBits + pixels.size()));
  Put32(out, 0);
  Put32(out, l.OffBits >= 0 ? std::uint32_t(l.OffBits) : offBits);
  out.insert(out.end(), info.begin(), info.end());
  out.insert(out.end(), l.Gap, l.GapFill);
  out.insert(out.end(), pixels.begin(), pixels.end());
  // Cutting comes last, so the size fields still describe the whole file. A limit beyond the end
  // changes nothing.
  if (l.TruncateTo >= 0 && std::size_t(l.TruncateTo) < out.size()) out.resize(std::size_t(l.TruncateTo));
  return out;
}

void WriteBmp(const std::filesystem::path& path, const RgbPicture& picture, const BmpLayout& layout) {
  WriteBytes(path, MakeBmp(picture, layout));
}

std::string WriteGradientBmp(const std::filesystem::path& path, int width, int height) {
  WriteBmp(path, GradientPicture(width, height));
  return path.string();
}

// Overwrites in place and never grows the vector; at() throws std::out_of_range past the end,
// possibly after the first byte has been changed.
void PutLE16(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint16_t value) {
  bytes.at(offset) = std::uint8_t(value);
  bytes.at(offset + 1) = std::uint8_t(value >> 8);
}

void PutLE32(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes.at(offset + std::size_t(i)) = std::uint8_t(value >> (8 * i));
}

// Codes the lines by hand, so no picture of the full size is ever held. Width 600 becomes runs of
// 255, 255 and 90 plus an end of line, 8 bytes in all, so 1000 lines need 8002 bytes with the
// final marker.
std::vector<std::uint8_t> LargeRunLengthBitmap(int width, int height, std::uint32_t colour) {
  std::vector<std::uint8_t> rows;
  for (int y = 0; y < height; ++y) {
    for (int left = width; left > 0; left -= 255) rows.insert(rows.end(), {std::uint8_t(std::min(left, 255)), 0});
    rows.insert(rows.end(), {0, 0});
  }
  rows.insert(rows.end(), {0, 1});
  // The 1 x 1 picture only satisfies MakeBmp; index 0 in the runs selects the single palette
  // entry. The real size is patched in afterwards, at offsets that hold for the default 40-byte
  // header.
  auto bytes = MakeBmp(RgbPicture(1, 1), {.BitCount = 8, .Compression = 1, .Palette = {colour}, .RawPixels = rows});
  PutLE32(bytes, kBiWidth, std::uint32_t(width));
  PutLE32(bytes, kBiHeight, std::uint32_t(height));
  return bytes;
}

}  // namespace testenv
