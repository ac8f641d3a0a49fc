// libFuzzer target: reply handling and the incremental frame search must agree however a stream is split,
// and with cutting, examining and converting each frame step by step.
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
#include "exchange/reply_intake.hpp"
#include "fuzz_input.hpp"
#include "protocol/frame_cutter.hpp"
#include "protocol/text_encoding.hpp"
#include "protocol/utf8_repair.hpp"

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

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "reply handling fuzzer: %s\n", what);
    std::abort();
}

class Recorder final : public vek::ReplySink {
public:
    std::vector<Effect> effects;
    void set_exit_code(std::int32_t exit_code) override { effects.push_back({std::nullopt, {}, exit_code}); }
    // Records the line as the console shows it, in the locale's codeset.
    void write_line(ConsoleStream stream, std::string_view text) override {
        if (vek::well_formed_utf8_length(text) != text.size()) fail("a text reaches the console malformed");
        std::string converted;
        effects.push_back({stream, std::string(vek::utf8_to_narrow(text, converted)), 0});
    }
};

// Plays the reply reader: each piece is read as it arrives, into a buffer
// whose reads are at most `read_size` bytes; the intake hands the held bytes to
// the reply handling once they hold a whole frame.
Outcome read_in_pieces(std::string_view stream, const std::vector<std::size_t>& piece_sizes, std::size_t read_size) {
    Recorder recorder;
    vek::ReplyIntake intake{vek::ReceiveBuffer(read_size), {}};
    std::size_t from = 0;
    std::size_t next_piece = 0;
    while (from < stream.size()) {
        std::size_t size = stream.size() - from;
        if (!piece_sizes.empty()) size = std::min(size, piece_sizes[next_piece++ % piece_sizes.size()]);
        const vek::ReceiveBuffer::Room room = intake.buffer.prepare_room();
        size = std::min(size, room.size);
        stream.copy(room.data, size, from);
        from += size;
        if (vek::take_in(intake, size, recorder)) return {recorder.effects, true};
        // Between frames only the beginning of a start marker may be held.
        const std::string_view held = intake.buffer.held();
        if (intake.search.frame_open ? held.substr(0, 5) != "@VEK@" : held.size() >= 5) {
            fail("bytes that belong to no frame are held");
        }
    }
    return {recorder.effects, false};
}

// The plain way, step by step: cut each frame, look for its kind in the body
// as sent, then convert the texts (the recorder does, as the console would).
// The reply handling learns all of it in one pass and must agree.
Outcome handle_the_plain_way(std::string_view stream) {
    Recorder recorder;
    std::size_t position = 0;
    while (const auto body = vek::extract_message(stream, position)) {
        if (body->empty()) continue;
        if (vek::handle_reply(*body, recorder)) return {recorder.effects, true};
    }
    return {recorder.effects, false};
}

}  // namespace

// The console's codeset comes from VEK_FUZZ_LOCALE (the C locale, what CI
// runs with, when unset), so that a double-byte locale such as zh_TW.BIG5
// (built with localedef, found through LOCPATH) can be tried.
extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    const char* wanted = std::getenv("VEK_FUZZ_LOCALE");
    const char* locale = wanted != nullptr && *wanted != '\0' ? wanted : "C";
    if (std::setlocale(LC_ALL, locale) == nullptr) {
        std::fprintf(stderr, "reply handling fuzzer: no locale %s\n", locale);
        std::exit(1);
    }
    return 0;
}

// Input layout: see fuzz_input.hpp (read sizes, then a stream that may repeat a piece).
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const vek::fuzz::FuzzInput input = vek::fuzz::decode_fuzz_input(data, size);
    const std::vector<std::size_t>& piece_sizes = input.piece_sizes;
    const std::string_view stream = input.stream;

    // Small reads make the buffer move and grow its held bytes often.
    const Outcome whole = read_in_pieces(stream, {}, stream.size() + 1);
    const Outcome split = read_in_pieces(stream, piece_sizes.empty() ? std::vector<std::size_t>{1} : piece_sizes, 64);
    if (!(whole == split)) fail("one read and a split stream give different lines, streams or exit codes");
    if (!(whole == handle_the_plain_way(stream))) fail("the one-pass handling and the plain way disagree");
    return 0;
}
