// Decimal and radix numbers of readNumber fields, rounded to single precision.
#include "sysio/number_field.hpp"

#include <charconv>
#include <cstdint>
#include <string>
#include <system_error>

namespace halvorin {

namespace {

// Exponent digits past this bound cannot change whether 255 digits over- or
// underflow, so accumulation stops there and cannot wrap.
constexpr long kExponentBound = 1'000'000;
// Whole values are tracked up to this bound: enough to tell 32 bits apart.
constexpr std::int64_t kWholeBound = std::int64_t{1} << 40;

bool isIgnored(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isDigit(int c) { return c >= '0' && c <= '9'; }

int digitValue(char c, int base) {
    int value = 99;
    if (c >= '0' && c <= '9') value = c - '0';
    if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
    if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
    return value < base ? value : -1;
}

// Steps through the characters of a number, skipping the ignored ones.
class Scanner {
public:
    explicit Scanner(std::string_view text) : text_(text) {}
    int peek() {
        while (pos_ < text_.size() && isIgnored(text_[pos_])) ++pos_;
        return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_]) : -1;
    }
    int peekRaw() const { return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_]) : -1; }
    void take() { ++pos_; }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

// The number as read, before its type mark is judged.
struct ReadNumber {
    float value = 0.0f;
    bool overflow = false;
    bool digitsOnly = true;       // no decimal point, no exponent
    std::int64_t whole = 0;       // the value when digitsOnly, capped in magnitude
};

void checkTypeMark(Scanner& scan, const ReadNumber& number, const CallSite& where) {
    const int mark = scan.peek();
    if (mark != '%' && mark != '&') return;
    const std::int64_t low = mark == '%' ? -32768 : -2147483648LL;
    const std::int64_t high = mark == '%' ? 32767 : 2147483647LL;
    if (!number.digitsOnly || number.whole < low || number.whole > high) fatalError(TypeMismatch, where);
}

ReadNumber readRadix(Scanner& scan) {
    scan.take();  // the ampersand
    int base = 8;
    const int letter = scan.peekRaw();
    if (letter == 'H' || letter == 'h') base = 16;
    if (letter == 'H' || letter == 'h' || letter == 'O' || letter == 'o') scan.take();
    std::int64_t value = 0;
    for (int c = scan.peekRaw(); c >= 0 && digitValue(static_cast<char>(c), base) >= 0; c = scan.peekRaw()) {
        value = value * base + digitValue(static_cast<char>(c), base);
        if (value > kWholeBound) value = kWholeBound;
        scan.take();
    }
    ReadNumber number;
    if (value > 0xFFFFFFFFLL) {
        number.overflow = true;
        number.whole = value;
        return number;
    }
    if (value <= 0xFFFF) {
        number.whole = value >= 0x8000 ? value - 0x10000 : value;
    } else {
        number.whole = value >= 0x80000000LL ? value - 0x100000000LL : value;
    }
    number.value = static_cast<float>(number.whole);
    return number;
}

// Decimal digits as written, kept apart so they can be rounded exactly once.
struct DecimalParts {
    bool negative = false;
    std::string integer;   // digits before the point, leading zeros dropped
    std::string fraction;  // digits after the point
    long exponent = 0;
    bool pointOrExponent = false;
};

DecimalParts scanDecimal(Scanner& scan) {
    DecimalParts parts;
    if (scan.peek() == '+' || scan.peek() == '-') {
        parts.negative = scan.peek() == '-';
        scan.take();
    }
    for (int c = scan.peek(); isDigit(c); c = scan.peek()) {
        if (!(parts.integer.empty() && c == '0')) parts.integer += static_cast<char>(c);
        scan.take();
    }
    if (scan.peek() == '.') {
        parts.pointOrExponent = true;
        scan.take();
        for (int c = scan.peek(); isDigit(c); c = scan.peek()) {
            parts.fraction += static_cast<char>(c);
            scan.take();
        }
    }
    const int letter = scan.peek();
    if (letter != 'E' && letter != 'e' && letter != 'D' && letter != 'd') return parts;
    parts.pointOrExponent = true;
    scan.take();
    bool negativeExponent = false;
    if (scan.peek() == '+' || scan.peek() == '-') {
        negativeExponent = scan.peek() == '-';
        scan.take();
    }
    for (int c = scan.peek(); isDigit(c); c = scan.peek()) {
        if (parts.exponent < kExponentBound) parts.exponent = parts.exponent * 10 + (c - '0');
        scan.take();
    }
    if (negativeExponent) parts.exponent = -parts.exponent;
    return parts;
}

std::int64_t wholeOf(const DecimalParts& parts) {
    std::int64_t value = 0;
    for (const char c : parts.integer) {
        value = value * 10 + (c - '0');
        if (value > kWholeBound) value = kWholeBound;
    }
    return parts.negative ? -value : value;
}

// The power of ten of the leading digit, for telling overflow from underflow.
long decimalMagnitude(const DecimalParts& parts) {
    if (!parts.integer.empty()) return static_cast<long>(parts.integer.size()) + parts.exponent;
    const auto firstNonZero = parts.fraction.find_first_not_of('0');
    return parts.exponent - static_cast<long>(firstNonZero);
}

ReadNumber roundDecimal(const DecimalParts& parts) {
    ReadNumber number;
    number.digitsOnly = !parts.pointOrExponent;
    number.whole = wholeOf(parts);
    if (parts.integer.empty() && parts.fraction.find_first_not_of('0') == std::string::npos) return number;
    std::string clean = parts.integer.empty() ? "0" : parts.integer;
    clean += '.';
    clean += parts.fraction;
    clean += 'e';
    clean += std::to_string(parts.exponent);
    float value = 0.0f;
    const auto result = std::from_chars(clean.data(), clean.data() + clean.size(), value);
    if (result.ec == std::errc::result_out_of_range) {
        number.overflow = decimalMagnitude(parts) > 0;
        return number;  // an underflow rounds to 0
    }
    number.value = parts.negative ? -value : value;
    return number;
}

}  // namespace

float fieldToNumber(std::string_view field, const CallSite& where) {
    std::size_t start = 0;
    while (start < field.size() && isIgnored(field[start])) ++start;
    Scanner scan(field.substr(start, kLongestNumber));
    const ReadNumber number = scan.peek() == '&' ? readRadix(scan) : roundDecimal(scanDecimal(scan));
    checkTypeMark(scan, number, where);
    if (number.overflow) fatalError(Overflow, where);
    return number.value == 0.0f ? 0.0f : number.value;
}

}  // namespace halvorin
