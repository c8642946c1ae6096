// The DOS text rules of a channel open for reading, over a block of input
// bytes: where the text ends (no byte left, or a 0x1A), how a line ends (CR,
// with one LF after it, unless the CR follows an LF of the line; LFs stay in
// the line, NULs are dropped), and how a number field is taken. The bytes
// come from a Source, so the rules can be fed without a file.
#pragma once

#include "base/fatal.hpp"
#include "base/posix_file.hpp"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace halvorin {

inline constexpr char kEndOfText = 0x1A;
inline constexpr std::size_t kLongestLine = 32766;

// The length of the leading run of bytes that need no attention while a line
// is taken: everything but CR, LF, NUL and 0x1A (SSE2 where the machine has it).
std::size_t ordinaryRun(std::string_view bytes);

class TextReader {
public:
    static constexpr std::size_t kBlockSize = kFileBlockSize;

    // Puts up to `size` bytes of the input into `block` and gives their
    // count, 0 at the end of the input. A failure stops the run itself
    // (fatalError at `where`).
    using Source = std::function<std::size_t(char* block, std::size_t size, const CallSite& where)>;

    // The block, taken once and kept for later inputs; false when there is
    // no memory for it.
    bool allocate(std::size_t blockSize = kBlockSize);
    // Begins a new input at its first byte (after allocate).
    void begin(Source source);

    // Whether the text has ended. Finding the end sets it for good.
    bool atEnd(const CallSite& where) { return peek(where) < 0; }
    // The next line; at the end of the text, "Input past end of file".
    // "Illegal function call" for a line longer than kLongestLine,
    // "Out of string space" when no memory is left for it.
    std::string readLine(const CallSite& where);
    // The next number field, from leading blanks to the byte that ends it (a
    // comma, blanks, a line end or the end of the text) and what follows it
    // up to the next field, converted as fieldToNumber does; at the end of
    // the text, "Input past end of file".
    float readNumber(const CallSite& where);

    // Every line left, handed to `out` in the form a writer of lines gives
    // it: a run of whole lines (ordinary bytes, then CR LF, none longer
    // than kLongestLine) as it stands in the block, with `addLineEnd`
    // false; any other line as readLine gives it, with `addLineEnd` true,
    // its CR LF still to follow. `out` returns false to stop the copy.
    // A line the rules refuse stops the run as readLine does.
    using LineSink = std::function<bool(std::string_view bytes, bool addLineEnd)>;
    void copyLines(const LineSink& out, const CallSite& where);

    // For the block copy: the run of whole lines at the front of the block;
    // empty when the next line is no such line.
    std::string_view wholeLines(const CallSite& where);
    void consume(std::size_t count) { begin_ += count; }
    // The next line into `line` by the general rules (readLine without the
    // end check); the caller checks atEnd first.
    void takeLine(std::string& line, const CallSite& where);

private:
    // The buffered bytes; read from the source when none are left. Empty at
    // the end of the input.
    std::string_view bytes(const CallSite& where) {
        if (begin_ == end_) refill(where);
        return {data_.get() + begin_, end_ - begin_};
    }
    void refill(const CallSite& where);
    int peek(const CallSite& where);
    bool takeWholeLine(std::string& line, const CallSite& where);
    void skipBlanks(const CallSite& where);
    void skipLineEnd(const CallSite& where);
    int takeField(std::string& field, const CallSite& where);
    void finishField(int ender, const CallSite& where);

    std::unique_ptr<char[]> data_;
    std::size_t size_ = 0;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    bool endState_ = false;  // the end of the text was found
    Source source_;
};

}  // namespace halvorin
