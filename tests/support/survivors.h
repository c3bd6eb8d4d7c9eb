// The promise every race test ends with: no picture is lost. Each bitmap a
// test started with (or wrote meanwhile) must still be in the folder, either
// as that bitmap byte for byte or as a JPEG file that is exactly what the
// program makes of it: whole, and never a mix of two versions.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace testenv {

// A bitmap file of `width` x `height` for these tests: a gradient for odd
// seeds, a picture of 200 colours at 24 bits for even ones, so that two
// seeds give two pictures whose JPEG files differ.
std::vector<std::uint8_t> SurvivorPicture(int width, int height, int seed);

// The bitmaps (by their bytes; `names` say which is which in the messages)
// of which neither the bitmap nor its JPEG file at `quality` is anywhere in
// `folder`. Empty when every picture survived.
std::vector<std::string> LostPictures(const std::filesystem::path& folder,
                                      const std::vector<std::vector<std::uint8_t>>& bitmaps,
                                      const std::vector<std::string>& names, int quality);

// The files of `folder` that are JPEG files (by their first bytes) but not
// exactly the program's JPEG of one of `bitmaps`: a part of a file, or a mix.
std::vector<std::string> StrayJpegs(const std::filesystem::path& folder,
                                    const std::vector<std::vector<std::uint8_t>>& bitmaps, int quality);

}  // namespace testenv
