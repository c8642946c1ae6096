// The text rules of a reading channel over its input block.
#include "sysio/text_reader.hpp"

#include "sysio/number_field.hpp"

#include <algorithm>
#include <bit>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace halvorin {

namespace {

bool isLineByte(char c) { return c == '\r' || c == '\n' || c == '\0' || c == kEndOfText; }

void addToLine(std::string& line, std::string_view bytes, const CallSite& where) {
    if (line.size() + bytes.size() > kLongestLine) fatalError(IllegalFunctionCall, where);
    line.append(bytes);
}

}  // namespace

// Sixteen bytes to a step: a step without a byte below 0x1B holds none of the
// line bytes, and in a step with one (a TAB, say) the bytes before the first
// are ordinary.
#if defined(__SSE2__)
std::size_t ordinaryRun(std::string_view bytes) {
    const __m128i limit = _mm_set1_epi8(kEndOfText);
    std::size_t i = 0;
    for (; i + 16 <= bytes.size(); i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + i));
        // Bytes at most 0x1A: the unsigned minimum with 0x1A equals them.
        auto low = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(v, limit), v)));
        while (low != 0) {
            const std::size_t k = i + static_cast<std::size_t>(std::countr_zero(low));
            if (isLineByte(bytes[k])) return k;
            low &= low - 1;
        }
    }
    for (; i < bytes.size(); ++i) {
        if (isLineByte(bytes[i])) return i;
    }
    return bytes.size();
}
#else
std::size_t ordinaryRun(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (isLineByte(bytes[i])) return i;
    }
    return bytes.size();
}
#endif

bool TextReader::allocate(std::size_t blockSize) {
    if (!data_) {
        data_.reset(new (std::nothrow) char[blockSize]);
        size_ = data_ ? blockSize : 0;
    }
    begin_ = end_ = 0;
    return data_ != nullptr;
}

void TextReader::begin(Source source) {
    source_ = std::move(source);
    begin_ = end_ = 0;
    endState_ = false;
}

void TextReader::refill(const CallSite& where) {
    begin_ = end_ = 0;
    end_ = source_(data_.get(), size_, where);
}

// The next byte of the text, not consumed; -1 at the end of the text.
int TextReader::peek(const CallSite& where) {
    if (endState_) return -1;
    const std::string_view rest = bytes(where);
    if (rest.empty() || rest.front() == kEndOfText) {
        endState_ = true;
        return -1;
    }
    return static_cast<unsigned char>(rest.front());
}

// The common line, ordinary bytes and a CR LF all in the block, taken into
// line in one step as takeLine would take it. False, with nothing taken, for
// any other line.
bool TextReader::takeWholeLine(std::string& line, const CallSite& where) {
    if (endState_) return false;
    const std::string_view rest = bytes(where);
    const std::size_t run = ordinaryRun(rest);
    if (run + 1 >= rest.size() || rest[run] != '\r' || rest[run + 1] != '\n') return false;
    if (run > kLongestLine) fatalError(IllegalFunctionCall, where);
    line.clear();
    line.append(rest.data(), run);
    consume(run + 2);
    return true;
}

void TextReader::takeLine(std::string& line, const CallSite& where) {
    line.clear();
    if (takeWholeLine(line, where)) return;
    bool afterLineFeed = false;
    while (!endState_) {
        const std::string_view rest = bytes(where);
        if (rest.empty()) {
            endState_ = true;
            break;
        }
        const std::size_t run = ordinaryRun(rest);
        if (run > 0) {
            addToLine(line, rest.substr(0, run), where);
            consume(run);
            afterLineFeed = false;
            continue;
        }
        const char c = rest.front();
        if (c == kEndOfText) {
            endState_ = true;
            break;
        }
        if (c == '\0') {
            // A run of NULs at once: a file of them costs one pass.
            consume(std::min(rest.size(), rest.find_first_not_of('\0')));
            continue;
        }
        consume(1);
        if (c == '\n' || afterLineFeed) {
            addToLine(line, std::string_view(&c, 1), where);
            afterLineFeed = c == '\n';
            continue;
        }
        if (peek(where) == '\n') consume(1);
        return;
    }
}

std::string TextReader::readLine(const CallSite& where) {
    std::string line;
    // Most lines end with CR LF inside the block: taken before anything else.
    if (takeWholeLine(line, where)) return line;
    if (peek(where) < 0) fatalError(InputPastEndOfFile, where);
    try {
        takeLine(line, where);
    } catch (const std::bad_alloc&) {
        fatalError(OutOfStringSpace, where);
    }
    return line;
}

std::string_view TextReader::wholeLines(const CallSite& where) {
    if (endState_) return {};
    const std::string_view all = bytes(where);
    std::size_t end = 0;
    for (;;) {
        const std::string_view rest = all.substr(end);
        const std::size_t run = ordinaryRun(rest);
        if (run + 1 >= rest.size() || rest[run] != '\r' || rest[run + 1] != '\n') break;
        if (run > kLongestLine) break;  // refused by takeLine, after the lines before it
        end += run + 2;
    }
    return all.substr(0, end);
}

void TextReader::copyLines(const LineSink& out, const CallSite& where) {
    std::string line;
    while (!atEnd(where)) {
        const std::string_view lines = wholeLines(where);
        if (!lines.empty()) {
            consume(lines.size());
            if (!out(lines, false)) return;
            continue;
        }
        try {
            takeLine(line, where);
        } catch (const std::bad_alloc&) {
            fatalError(OutOfStringSpace, where);
        }
        if (!out(line, true)) return;
    }
}

void TextReader::skipBlanks(const CallSite& where) {
    while (peek(where) == ' ') consume(1);
}

void TextReader::skipLineEnd(const CallSite& where) {
    consume(1);  // the CR
    if (peek(where) == '\n') consume(1);
}

// Takes a number field into `field` and returns the byte that ended it (a
// comma, a blank or a CR, not consumed) or -1 for the end of the text. Only
// what the conversion looks at is kept: leading TABs and LFs are dropped and
// the field is cut after the longest number.
int TextReader::takeField(std::string& field, const CallSite& where) {
    bool afterLineFeed = false;
    for (;;) {
        const int c = peek(where);
        if (c < 0 || c == ',' || c == ' ') return c;
        if (c == '\r' && !afterLineFeed) return c;
        consume(1);
        if (c == '\0') continue;
        afterLineFeed = c == '\n';
        if (c == '\r') continue;
        if (field.empty() && (c == '\n' || c == '\t')) continue;
        if (field.size() < kLongestNumber) field += static_cast<char>(c);
    }
}

void TextReader::finishField(int ender, const CallSite& where) {
    if (ender == ',') consume(1);
    if (ender == '\r') skipLineEnd(where);
    if (ender != ' ') return;
    skipBlanks(where);
    const int next = peek(where);
    if (next == ',') consume(1);
    if (next == '\r') skipLineEnd(where);
}

float TextReader::readNumber(const CallSite& where) {
    skipBlanks(where);
    if (peek(where) < 0) fatalError(InputPastEndOfFile, where);
    std::string field;
    const int ender = takeField(field, where);
    finishField(ender, where);
    return fieldToNumber(field, where);
}

}  // namespace halvorin
