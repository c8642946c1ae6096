// libFuzzer target: the key decoder on arbitrary bytes and pauses. Every event
// (keys and the terminal's answers alike) must be well formed, the deadline must lie ahead once the events are
// drained, and feeding byte by byte must give what feeding a chunk gives.
//
// Input: one byte whose value modulo 3 picks the terminal family, then a
// series of steps. A step's first byte h advances the clock by
// (h >> 4) * 5 ms; its low four bits n are 15 for "a cursor query was sent",
// 14 for "answers are awaited from now on, or no longer" (and control
// strings asked for), otherwise the count of bytes that follow and are fed.
#include "console/key_decoder.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace {

using halvorin::KeyDecoder;
using halvorin::KeyEvent;

bool inRange(int value) { return value >= 0 && value <= KeyDecoder::kMaxParamValue; }

bool wellFormed(const KeyEvent& e) {
    const bool noPosition = e.row == 0 && e.column == 0;
    // Only the answers about pictures carry a report or sixel.
    const bool answer = e.kind == KeyEvent::Kind::DeviceAttributes || e.kind == KeyEvent::Kind::WindowPixels;
    if (!answer && (e.report != 0 || e.sixel)) return false;
    switch (e.kind) {
    case KeyEvent::Kind::Key:
        if (!noPosition) return false;
        if (e.code.size() == 1) return e.code[0] != '\0';
        return halvorin::isExtended(e.code) && halvorin::scanCode(e.code) >= 1 &&
               halvorin::scanCode(e.code) <= KeyDecoder::kHighestScanCode;
    case KeyEvent::Kind::Break:
    case KeyEvent::Kind::Swallowed: return e.code.empty() && noPosition;
    case KeyEvent::Kind::CursorReport:
        return e.code.empty() && inRange(e.row) && inRange(e.column);
    case KeyEvent::Kind::DeviceAttributes: return e.code.empty() && noPosition && inRange(e.report);
    case KeyEvent::Kind::WindowPixels:
        return e.code.empty() && (e.report == 4 || e.report == 6) && !e.sixel && inRange(e.row) && inRange(e.column);
    case KeyEvent::Kind::GraphicsReply: return e.code.empty() && noPosition && e.text.empty();
    case KeyEvent::Kind::ControlString: return e.code.empty() && noPosition && e.text.size() <= 128;
    }
    return false;
}

void drain(KeyDecoder& d, std::int64_t now, std::vector<KeyEvent>& out) {
    while (auto e = d.next(now)) {
        if (!wellFormed(*e)) std::abort();
        out.push_back(*e);
    }
    const auto deadline = d.deadline();
    if (deadline && *deadline <= now) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
    const auto family = static_cast<halvorin::TerminalFamily>(data[0] % 3);
    KeyDecoder chunked(family);
    KeyDecoder bytewise(family);
    std::vector<KeyEvent> fromChunks, fromBytes;
    std::int64_t now = 0;
    std::size_t at = 0;
    bool awaiting = false;
    while (at < input.size()) {
        const auto h = static_cast<std::uint8_t>(input[at++]);
        now += (h >> 4) * 5;
        const std::size_t n = h & 0x0Fu;
        if (n == 0x0F) {
            chunked.expectCursorReport();
            bytewise.expectCursorReport();
        } else if (n == 0x0E) {
            awaiting = !awaiting;
            for (KeyDecoder* d : {&chunked, &bytewise}) {
                d->awaitAnswers(awaiting);
                d->expectControlStrings();
            }
        } else {
            const auto chunk = input.substr(at, n);
            at += chunk.size();
            chunked.feed(chunk, now);
            for (std::size_t i = 0; i < chunk.size(); ++i) bytewise.feed(chunk.substr(i, 1), now);
        }
        drain(chunked, now, fromChunks);
        drain(bytewise, now, fromBytes);
        if (fromChunks != fromBytes) std::abort();
    }
    // The questions' wait ends; what is pending ends by silence.
    chunked.awaitAnswers(false);
    bytewise.awaitAnswers(false);
    now += KeyDecoder::kSilenceMs;
    drain(chunked, now, fromChunks);
    drain(bytewise, now, fromBytes);
    if (fromChunks != fromBytes || chunked.deadline() || bytewise.deadline()) std::abort();
    return 0;
}
