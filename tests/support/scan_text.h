// tests/support/scan_text.h: random text made of the pieces numbers are
// written with (and a few that break them), for tests that hold a reader's
// hand-written scanning against the C library's sscanf.
#pragma once

#include <random>
#include <string>

// A string of up to `pieces` pieces: digits, signs, points, exponent and
// hexadecimal letters, "nan", "inf", "infinity" and their broken spellings,
// blanks of every kind and the separators of our formats.
inline std::string randomScanText(std::mt19937 &rng, int pieces) {
    static const char *const kPieces[] = {
        "0",          "1",   "7",     "9",     "12",       "08",
        "0x",         "0X",  "1f",    "a",     "e",        "E",
        "p",          "P",   "+",     "-",     ".",        "..",
        "e+",         "e-",  "p-",    "x",     "nan",      "NaN",
        "na",         "inf", "INF",   "in",    "infinity", "infin",
        "i",          "n",   "(",     ")",     " ",        "  ",
        "\t",         "\n",  "\r",    "\v",    "\f",       ",",
        ";",          "v",   "vn",    "vt",    "00",       "0x1p",
        "1e5",        "3.5", "-2.25", "1e400", "1e-400",   "99999999999999999999",
        "4294967296", "\x80"};
    std::uniform_int_distribution<int> pick(0,
                                            static_cast<int>(sizeof kPieces / sizeof *kPieces) - 1);
    std::uniform_int_distribution<int> count(0, pieces);
    std::string s;
    for (int n = count(rng); n > 0; --n)
        s += kPieces[pick(rng)];
    return s;
}
