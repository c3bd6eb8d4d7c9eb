// "Our own JPEG file of this bitmap at quality q": the bytes the program
// writes for a bitmap file, made through the same public image objects the
// batch uses (load, assign, quality, save), for tests that compare what a run
// wrote with what it should have written.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace testenv {

// Loads `bmp`, encodes it at `quality` and gives the JPEG file's bytes. The
// file is written in a scratch folder of its own, so the folder a test
// watches gets no extra entry. Load and write errors are thrown as the
// program's own exceptions.
std::vector<std::uint8_t> OurJpeg(const std::filesystem::path& bmp, int quality);
// The same for a bitmap file's bytes.
std::vector<std::uint8_t> OurJpeg(const std::vector<std::uint8_t>& bmp, int quality);

}  // namespace testenv
