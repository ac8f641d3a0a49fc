// libFuzzer target: reply handling and the incremental frame search must agree however a stream is split,
// and with cutting, converting and examining each frame step by step.
#include <clocale>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/reply_handling.hpp"
#include "fuzz_input.hpp"
#include "protocol/frame_cutter.hpp"
#include "protocol/text_encoding.hpp"

namespace {

using vek::ConsoleStream;

// One effect of the replies: a console line, or a store to the exit status.
struct Effect {
    std::optional<ConsoleStream> stream;
    std::string text;
    std::int32_t exit_code = 0;
    bool operator==(const Effect& other) const {
        return stream == other.stream && text == other.text && exit_code == other.exit_code;
    }
};

struct Outcome {
    std::vector<Effect> effects;
    bool completed = false;
    bool operator==(const Outcome& other) const { return effects == other.effects && completed == other.completed; }
};

class Recorder final : public vek::ReplySink {
public:
    std::vector<Effect> effects;
    void set_exit_code(std::int32_t exit_code) override { effects.push_back({std::nullopt, {}, exit_code}); }
    void write_line(ConsoleStream stream, std::string_view text) override {
        effects.push_back({stream, std::string(text), 0});
    }
};

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "reply handling fuzzer: %s\n", what);
    std::abort();
}

// Plays the reply reader: each piece is appended as one read brings it; the
// buffer is handled when the search says it holds a whole frame.
Outcome read_in_pieces(std::string_view stream, const std::vector<std::size_t>& piece_sizes) {
    Recorder recorder;
    std::string buffer;
    vek::WholeFrameSearch search;
    std::size_t searched = 0;
    std::size_t from = 0;
    std::size_t next_piece = 0;
    while (from < stream.size()) {
        std::size_t size = stream.size() - from;
        if (!piece_sizes.empty()) size = std::min(size, piece_sizes[next_piece++ % piece_sizes.size()]);
        buffer.append(stream.substr(from, size));
        from += size;
        for (;;) {
            const std::string_view unsearched = std::string_view(buffer).substr(searched);
            const auto step = search.look(unsearched);
            if (step.resume_at > unsearched.size()) fail("the search resumes beyond the received bytes");
            searched += step.resume_at;
            if (!step.found) break;
            const vek::RepliesHandled handled = vek::handle_replies(buffer, recorder);
            if (handled.consumed > buffer.size()) fail("more bytes consumed than received");
            if (handled.completed) return {recorder.effects, true};
            // A whole frame was announced, so handling it must free bytes;
            // otherwise the reader would wait on it for ever.
            if (handled.consumed == 0) fail("a whole frame was found but nothing was consumed");
            buffer.erase(0, handled.consumed);
            search = vek::WholeFrameSearch{};
            searched = 0;
        }
    }
    return {recorder.effects, false};
}

// The plain way, step by step: cut each frame, convert its body, then look for
// its kind. The reply handling learns all of it in one pass and must agree.
Outcome handle_the_plain_way(std::string_view stream) {
    Recorder recorder;
    std::size_t position = 0;
    while (const auto body = vek::extract_message(stream, position)) {
        if (body->empty()) continue;
        if (vek::handle_reply(vek::utf8_to_ansi(*body), recorder)) return {recorder.effects, true};
    }
    return {recorder.effects, false};
}

}  // namespace

// Input layout: see fuzz_input.hpp (read sizes, then a stream that may repeat a piece).
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // utf8_to_ansi follows the locale; the C locale is what CI runs with.
    static const bool locale_set = std::setlocale(LC_ALL, "C") != nullptr;
    (void)locale_set;
    const vek::fuzz::FuzzInput input = vek::fuzz::decode_fuzz_input(data, size);
    const std::vector<std::size_t>& piece_sizes = input.piece_sizes;
    const std::string_view stream = input.stream;

    const Outcome whole = read_in_pieces(stream, {});
    const Outcome split = read_in_pieces(stream, piece_sizes.empty() ? std::vector<std::size_t>{1} : piece_sizes);
    if (!(whole == split)) fail("one read and a split stream give different lines, streams or exit codes");
    if (!(whole == handle_the_plain_way(stream))) fail("the one-pass handling and the plain way disagree");
    return 0;
}
