// The icons: character grids with a palette for the pictures, a few lines of geometry for the
// load meter and the round marks.
#include "resources/icon_resources.h"

#include <cmath>
#include <cstdint>
#include <map>

#include "platform/owl/resources.h"

namespace resources {
namespace {

// Every icon is 16 by 16. A grid needs 16 rows of 16 characters, because FromGrid reads all of
// them without checking lengths.
constexpr int kSize = 16;
using Grid = const char* const[kSize];
using Palette = std::map<char, std::uint32_t>;  // '.' and unknown characters are transparent

// Colours are 0xAARRGGBB; the leading FF makes them opaque, and a pixel of 0 is fully transparent.
constexpr std::uint32_t kNavy = 0xFF1A2A5A;
constexpr std::uint32_t kBlue = 0xFF2F5FB3;
constexpr std::uint32_t kWhite = 0xFFFFFFFF;
constexpr std::uint32_t kYellow = 0xFFF2C200;
constexpr std::uint32_t kDark = 0xFF202020;
constexpr std::uint32_t kGrey = 0xFF707070;
constexpr std::uint32_t kDim = 0xFF4A5A7A;

// The server: a "V" on a rounded square.
Grid kServer = {
    "................", "..############..", ".#bbbbbbbbbbbb#.", ".#bbbbbbbbbbbb#.",
    ".#bwwbbbbbbwwb#.", ".#bwwbbbbbbwwb#.", ".#bbwwbbbbwwbb#.", ".#bbwwbbbbwwbb#.",
    ".#bbbwwbbwwbbb#.", ".#bbbwwbbwwbbb#.", ".#bbbbwwwwbbbb#.", ".#bbbbwwwwbbbb#.",
    ".#bbbbbwwbbbbb#.", ".#bbbbbbbbbbbb#.", "..############..", "................",
};

// The mark has its own letter, k, so one grid serves both states: the palette paints it dark when
// checked and white, like the box, when not.
Grid kCheckBox = {
    "................", ".#############..", ".#wwwwwwwwwww#..", ".#wwwwwwwwwww#..",
    ".#wwwwwwwwwkw#..", ".#wwwwwwwwkkw#..", ".#wkwwwwwkkkw#..", ".#wkkwwwkkkww#..",
    ".#wkkkwkkkwww#..", ".#wwkkkkkwwww#..", ".#wwwkkkwwwww#..", ".#wwwwkwwwwww#..",
    ".#wwwwwwwwwww#..", ".#############..", "................", "................",
};

Grid kStar = {
    "................", ".......#........", "......#s#.......", "......#s#.......",
    ".....#sss#......", "######sss######.", ".#sssssssssss#..", "..#sssssssss#...",
    "...#sssssss#....", "...#sssssss#....", "..#ssss#ssss#...", "..#sss#.#sss#...",
    ".#ss##...##ss#..", ".###.......###..", "................", "................",
};

// Turns each character into a colour through the palette, row by row from the top, so pixel (x, y)
// lands at index y * 16 + x. Meter relies on that order when it paints over the result.
owl::IconResource FromGrid(int id, const Grid& grid, const Palette& palette) {
  owl::IconResource icon{id, kSize, kSize, {}};
  icon.argb.reserve(kSize * kSize);
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      auto it = palette.find(grid[y][x]);
      icon.argb.push_back(it == palette.end() ? 0u : it->second);
    }
  }
  return icon;
}

// A load level: the server's frame holding four bars of growing height, `lit` of them lit.
owl::IconResource Meter(int id, int lit, std::uint32_t color) {
  // All three letters become navy, which hides the V and leaves a plain rounded square as the
  // background.
  owl::IconResource icon = FromGrid(id, kServer, {{'#', kNavy}, {'b', kNavy}, {'w', kNavy}});
  for (int bar = 0; bar < 4; ++bar) {
    // Bars are two pixels wide with a one-pixel gap, and all end on row 12. Bar 0 covers columns 3
    // and 4, rows 10 to 12; bar 3 covers columns 12 and 13, rows 1 to 12.
    const int left = 3 + bar * 3, height = 3 * (bar + 1);
    for (int y = 13 - height; y < 13; ++y) {
      for (int x = left; x < left + 2; ++x) icon.argb[y * kSize + x] = bar < lit ? color : kDim;
    }
  }
  return icon;
}

// A round mark: a ring with a white inside and, when set, a dark dot.
owl::IconResource RoundMark(int id, bool set) {
  owl::IconResource icon{id, kSize, kSize, std::vector<std::uint32_t>(kSize * kSize, 0u)};
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      // The centre is (7, 7), not the middle of the 16-pixel square, so the ring covers pixels 1
      // to 13, the same extent as the check box.
      const double distance = std::hypot(x - 7.0, y - 7.0);
      std::uint32_t pixel = 0;
      // The tests run from the outside in and each overwrites the last, so their order matters. On
      // the middle row, x = 1 is 6 away and stays grey, x = 2 is 5 away and turns white, and x = 4
      // is 3 away and turns dark when set.
      if (distance <= 6.5) pixel = kGrey;
      if (distance <= 5.5) pixel = kWhite;
      if (set && distance <= 3.0) pixel = kDark;
      icon.argb[y * kSize + x] = pixel;
    }
  }
  return icon;
}

}  // namespace

// This list is written by hand and must match the ids registered below; an icon added there needs
// its number here too.
std::vector<int> IconResourceIds() { return {1001, 1010, 1011, 1012, 1013, 1014, 2001, 2002, 2003, 2004, 2005, 2006}; }

void RegisterIconResources() {
  owl::AddIconResource(FromGrid(1001, kServer, {{'#', kNavy}, {'b', kBlue}, {'w', kWhite}}));
  owl::AddIconResource(FromGrid(1010, kServer, {{'#', kNavy}, {'b', kYellow}, {'w', kDark}}));
  // The four meters light one more bar each, and the colour moves from green to red as the level
  // rises.
  owl::AddIconResource(Meter(1011, 1, 0xFF3CC83C));
  owl::AddIconResource(Meter(1012, 2, 0xFFB4D232));
  owl::AddIconResource(Meter(1013, 3, 0xFFF0A028));
  owl::AddIconResource(Meter(1014, 4, 0xFFE63C28));
  owl::AddIconResource(FromGrid(2001, kCheckBox, {{'#', kGrey}, {'w', kWhite}, {'k', kWhite}}));
  owl::AddIconResource(FromGrid(2002, kCheckBox, {{'#', kGrey}, {'w', kWhite}, {'k', kDark}}));
  owl::AddIconResource(RoundMark(2003, false));
  owl::AddIconResource(RoundMark(2004, true));
  owl::AddIconResource(FromGrid(2005, kStar, {{'#', kGrey}, {'s', kWhite}}));
  owl::AddIconResource(FromGrid(2006, kStar, {{'#', 0xFFB06000}, {'s', kYellow}}));
}

}  // namespace resources
