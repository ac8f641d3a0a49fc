// libFuzzer target: the CLI's reply intake must show the same whether a stream comes in one read, split, or byte
// by byte, and the same as the plain model of the replies; every text must reach the console well-formed.
#include <clocale>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_input.hpp"
#include "plain_replies.hpp"
#include "protocol/text_encoding.hpp"
#include "protocol/utf8_repair.hpp"
#include "replay.hpp"

namespace {

using vek::replay::Outcome;

// The one build of this file fuzzes short streams, the other long ones.
#ifdef VEK_FUZZ_SHORT_STREAMS
constexpr std::size_t stream_limit = vek::fuzz::short_stream_limit;
#else
constexpr std::size_t stream_limit = vek::fuzz::long_stream_limit;
#endif

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "reply handling fuzzer: %s\n", what);
    std::abort();
}

// Where reads of the given sizes, taken in turn, end.
std::vector<std::size_t> cut_points(std::size_t stream_size, const std::vector<std::size_t>& piece_sizes) {
    std::vector<std::size_t> cuts;
    for (std::size_t cut = 0, next = 0; !piece_sizes.empty();) {
        cut += piece_sizes[next++ % piece_sizes.size()];
        if (cut >= stream_size) break;
        cuts.push_back(cut);
    }
    return cuts;
}

// Shows each line as the console would, in the locale's codeset.
void show_in_console(const Outcome& outcome) {
    for (const auto& effect : outcome.effects) {
        if (!effect.stream) continue;
        if (vek::well_formed_utf8_length(effect.text) != effect.text.size())
            fail("a text reaches the console malformed");
        std::string converted;
        static_cast<void>(vek::utf8_to_narrow(effect.text, converted));
    }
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
    const vek::fuzz::FuzzInput input = vek::fuzz::decode_fuzz_input(data, size, stream_limit);
    const std::string_view stream = input.stream;
    const std::vector<std::size_t> piece_sizes =
        input.piece_sizes.empty() ? std::vector<std::size_t>{1} : input.piece_sizes;

    // Small reads make the buffer move and grow its held bytes often.
    const Outcome whole = vek::replay::read_in_pieces(stream, {}, stream.size() + 1);
    const Outcome split = vek::replay::read_in_pieces(stream, cut_points(stream.size(), piece_sizes), 64);
    if (!whole.held_only_what_frames_need || !split.held_only_what_frames_need) {
        fail("bytes that belong to no frame are held");
    }
    if (!(whole == split)) fail("one read and a split stream give different lines, streams or exit codes");
    if (!(whole == vek::plain::replies(stream))) fail("the reader and reply handling disagree with the plain model");
    show_in_console(whole);
    return 0;
}
