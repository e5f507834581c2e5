// pointfiles/scan_conversions.h: the C scan conversions "%lf", "%i" and "%c"
// as the C library's sscanf performs them on a string (C locale), one at a
// time and without sscanf: the readers of every text format call these on
// each line, and a format string parsed per call costs more than the numbers.
#pragma once

namespace pointfiles {

// What one conversion did, as sscanf tells it: a value stored, the string's
// end reached before any character of the value (an input failure: sscanf
// returns EOF when nothing converted before it), or characters that are no
// value (a matching failure).
enum class ScanResult { Converted, EndOfInput, NoMatch };

// Skips the blanks (isspace in the C locale) at `p`, as a blank in a scan
// format does.
void skipScanBlanks(const char *&p);

// "%lf": skips blanks, takes the longest run of characters that may begin a
// number (sign, digits, one decimal point, an exponent, "0x" hexadecimal,
// "nan", "inf" or "infinity" in any case) and converts it with strtod; the
// conversion fails when strtod takes none of it, and a number strtod takes
// only the start of (such as "1e+") still converts. On Converted, `v` holds
// the value and `p` points past the characters taken; otherwise neither is
// meaningful for the caller (`v` is untouched).
ScanResult scanReal(const char *&p, double &v);

// "%i": skips blanks, an optional sign, then "0x" and hexadecimal digits, "0"
// and octal digits, or decimal digits; converted as strtol does (a value past
// the range of long is clamped to it) and cut to int as sscanf stores it.
// On Converted, `p` points past the characters taken.
ScanResult scanInteger(const char *&p, int &v);

// "%c": the next character whatever it is (blanks included), or EndOfInput
// at the string's end.
ScanResult scanChar(const char *&p, char &c);

} // namespace pointfiles
