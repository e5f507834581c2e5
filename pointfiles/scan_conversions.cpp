#include "pointfiles/scan_conversions.h"

#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

namespace pointfiles {

namespace {

// The character classes of the C locale, spelled out (no locale is
// consulted) and looked up in tables: a reader asks them of every character
// of a file, and a load costs less than a chain of comparisons.
struct CharClasses {
    bool blank[256] = {};
    bool digit[256] = {};
    bool hexDigit[256] = {};
    char lower[256] = {};
};

constexpr CharClasses makeCharClasses() {
    CharClasses t;
    for (int c = 0; c < 256; ++c) {
        t.blank[c] = c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
        t.digit[c] = c >= '0' && c <= '9';
        t.lower[c] = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        t.hexDigit[c] = t.digit[c] || (t.lower[c] >= 'a' && t.lower[c] <= 'f');
    }
    return t;
}

constexpr CharClasses kClasses = makeCharClasses();

unsigned char at(char c) { return static_cast<unsigned char>(c); }
bool isBlank(char c) { return kClasses.blank[at(c)]; }
bool isDigit(char c) { return kClasses.digit[at(c)]; }
bool isHexDigit(char c) { return kClasses.hexDigit[at(c)]; }
char lower(char c) { return kClasses.lower[at(c)]; }

// True when the characters at `p` are `word` (lower case), in any case.
bool matchesWord(const char *p, const char *word) {
    for (; *word; ++p, ++word)
        if (lower(*p) != *word)
            return false; // the string's end never matches a letter
    return true;
}

// The end of the characters "%lf" takes from `s` (blanks already skipped),
// or null when it stops on a matching failure before strtod sees them.
const char *realTokenEnd(const char *s) {
    const char *q = s;
    const bool sign = *q == '-' || *q == '+';
    if (sign && *++q == '\0')
        return nullptr;
    if (lower(*q) == 'n')
        return matchesWord(q, "nan") ? q + 3 : nullptr;
    if (lower(*q) == 'i') {
        if (!matchesWord(q, "inf"))
            return nullptr;
        q += 3;
        if (lower(*q) != 'i')
            return q;
        return matchesWord(q, "inity") ? q + 5
                                       : nullptr; // an "i" after "inf" commits to "infinity"
    }
    bool hex = false, digit = false, exponent = false, dot = false;
    char exponentChar = 'e';
    if (*q == '0') {
        ++q;
        if (lower(*q) == 'x') {
            hex = true;
            exponentChar = 'p';
            ++q;
        } else {
            digit = true;
        }
    }
    for (;; ++q) { // the string's end falls in no class and ends the number
        const char c = *q;
        if (isDigit(c) || (hex && !exponent && isHexDigit(c)))
            digit = true;
        else if (exponent && lower(q[-1]) == exponentChar && (c == '-' || c == '+'))
            continue;
        else if (digit && !exponent && lower(c) == exponentChar)
            exponent = dot = true;
        else if (!dot && c == '.')
            dot = true;
        else
            break;
    }
    const ptrdiff_t taken = q - s;
    if (taken == sign || (hex && taken == 2 + sign))
        return nullptr; // a lone sign, or "0x" with nothing after it
    return q;
}

// strtod on [begin, end) alone; false when it takes none of it.
bool convertReal(const char *begin, const char *end, double &v) {
    const size_t n = static_cast<size_t>(end - begin);
    char small[128];
    std::string large;
    char *text = small;
    if (n >= sizeof small) {
        large.assign(begin, n);
        text = &large[0];
    } else {
        memcpy(small, begin, n);
        small[n] = '\0';
    }
    char *stop = nullptr;
    const double d = strtod(text, &stop);
    if (stop == text)
        return false;
    v = d;
    return true;
}

int digitValue(char c) { return isDigit(c) ? c - '0' : lower(c) - 'a' + 10; }

} // namespace

void skipScanBlanks(const char *&p) {
    while (isBlank(*p))
        ++p;
}

ScanResult scanReal(const char *&p, double &v) {
    skipScanBlanks(p);
    if (*p == '\0')
        return ScanResult::EndOfInput;
    const char *end = realTokenEnd(p);
    if (!end || !convertReal(p, end, v))
        return ScanResult::NoMatch;
    p = end;
    return ScanResult::Converted;
}

ScanResult scanInteger(const char *&p, int &v) {
    skipScanBlanks(p);
    if (*p == '\0')
        return ScanResult::EndOfInput;
    const char *q = p;
    const bool negative = *q == '-';
    if (*q == '-' || *q == '+')
        ++q;
    int base = 10;
    bool digits = false;
    if (*q == '0') {
        digits = true;
        ++q;
        base = 8;
        if (lower(*q) == 'x') { // the "x" is taken even when no digit follows
            base = 16;
            ++q;
        }
    }
    unsigned long long magnitude = 0;
    bool overflow = false;
    for (;; ++q) { // the string's end is no digit
        if (base == 16 ? !isHexDigit(*q) : (!isDigit(*q) || *q - '0' >= base))
            break;
        digits = true;
        const unsigned d = static_cast<unsigned>(digitValue(*q));
        if (magnitude > (ULLONG_MAX - d) / static_cast<unsigned>(base))
            overflow = true;
        else
            magnitude = magnitude * static_cast<unsigned>(base) + d;
    }
    if (!digits)
        return ScanResult::NoMatch;
    // strtol clamps to the range of long; sscanf then stores the long in an int.
    const unsigned long long limit =
        negative ? static_cast<unsigned long long>(LONG_MAX) + 1 : LONG_MAX;
    long value;
    if (overflow || magnitude > limit)
        value = negative ? LONG_MIN : LONG_MAX;
    else
        value = negative ? static_cast<long>(0 - magnitude) : static_cast<long>(magnitude);
    v = static_cast<int>(value);
    p = q;
    return ScanResult::Converted;
}

ScanResult scanChar(const char *&p, char &c) {
    if (*p == '\0')
        return ScanResult::EndOfInput;
    c = *p++;
    return ScanResult::Converted;
}

} // namespace pointfiles
