// Text encoding on POSIX: the locale's codeset (from setlocale) stands for the
// ANSI code page, and iconv converts.
#include <iconv.h>
#include <langinfo.h>
#include <strings.h>

#include <cerrno>
#include <optional>
#include <string>
#include <utility>

#include "protocol/text_encoding.hpp"
#include "protocol/utf8_repair.hpp"

namespace vek {
namespace {

constexpr std::string_view replacement_character = "\xEF\xBF\xBD";
// What a character without a counterpart becomes in the narrow encoding.
constexpr std::string_view default_character = "?";

bool is_utf8(const char* codeset) { return strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "UTF8") == 0; }
bool is_utf8(const std::string& codeset) { return is_utf8(codeset.c_str()); }

bool is_plain_ascii(const char* codeset) {
    return codeset == nullptr || *codeset == '\0' || strcasecmp(codeset, "ANSI_X3.4-1968") == 0 ||
           strcasecmp(codeset, "ASCII") == 0 || strcasecmp(codeset, "US-ASCII") == 0;
}

// The codeset of the current C locale. Plain ASCII (the C and POSIX locales of
// cron jobs and CI) would turn every non-ASCII file name into replacements, so
// UTF-8 stands in for it and such names pass unchanged.
std::string narrow_codeset() {
    const char* codeset = nl_langinfo(CODESET);
    if (is_plain_ascii(codeset)) return "UTF-8";
    return codeset;
}

}  // namespace

// narrow_codeset() is UTF-8, without building the codeset's name. Asked for
// every line shown, so the answer is kept for as long as the locale's codeset
// is the same string: the C library keeps a loaded locale's data in place.
bool narrow_encoding_is_utf8() {
    thread_local const char* asked_for = nullptr;
    thread_local bool answer = false;
    const char* codeset = nl_langinfo(CODESET);
    if (codeset != asked_for || codeset == nullptr) {
        answer = is_plain_ascii(codeset) || is_utf8(codeset);
        asked_for = codeset;
    }
    return answer;
}

namespace {

// One iconv descriptor per direction and thread, opened again only when the
// locale's codeset changes, since opening one costs far more than a message.
class Converter {
public:
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    Converter() = default;
    ~Converter() { close(); }

    // The descriptor for `from` to `to`, reset to its initial state, or
    // nullptr when iconv knows no such conversion.
    iconv_t get(const std::string& from, const std::string& to) {
        if (descriptor_ == invalid() || from != from_ || to != to_) {
            close();
            descriptor_ = iconv_open(to.c_str(), from.c_str());
            from_ = from;
            to_ = to;
        }
        if (descriptor_ == invalid()) return nullptr;
        iconv(descriptor_, nullptr, nullptr, nullptr, nullptr);
        return descriptor_;
    }

private:
    // iconv_open reports failure as (iconv_t)-1.
    static iconv_t invalid() { return reinterpret_cast<iconv_t>(-1); }  // NOLINT(performance-no-int-to-ptr)
    void close() {
        if (descriptor_ != invalid()) iconv_close(descriptor_);
        descriptor_ = invalid();
    }

    iconv_t descriptor_ = invalid();
    std::string from_;
    std::string to_;
};

// What became of a conversion.
enum class Outcome { converted, not_text, failed };

// Converts all of `input` into `output`. Each part that cannot be converted
// becomes `replacement` where one is given (`input_is_utf8` says that the
// input is well-formed UTF-8, so that an unconvertible character is skipped
// whole; otherwise a byte that the source does not define is skipped on its
// own); where none is given, such a part makes the input not text.
Outcome convert(iconv_t descriptor, std::string_view input, bool input_is_utf8,
                std::optional<std::string_view> replacement, std::string& output) {
    output.assign(input.size() + input.size() / 2 + 16, '\0');
    std::size_t used = 0;
    char* in = const_cast<char*>(input.data());
    std::size_t in_left = input.size();
    bool flushing = false;
    for (;;) {
        char* out = output.data() + used;
        std::size_t out_left = output.size() - used;
        const std::size_t result = flushing ? iconv(descriptor, nullptr, nullptr, &out, &out_left)
                                            : iconv(descriptor, &in, &in_left, &out, &out_left);
        // Kept before anything can allocate: a successful call may still change errno.
        const int failure = errno;
        used = output.size() - out_left;
        if (result != static_cast<std::size_t>(-1)) {
            if (flushing) break;
            flushing = true;  // a stateful encoding may still owe its shift back
            continue;
        }
        if (failure == E2BIG) {
            output.resize(output.size() * 2);
            continue;
        }
        if (failure != EILSEQ && failure != EINVAL) return Outcome::failed;
        if (!replacement) return Outcome::not_text;
        // Grows the output where the replacement does not fit in what is left.
        output.replace(used, replacement->size(), *replacement);
        used += replacement->size();
        std::size_t skip = 1;
        if (failure == EINVAL) {
            skip = in_left;  // a sequence cut off by the end of the text
        } else if (input_is_utf8) {
            std::size_t unused = 0;
            skip = utf8_sequence_length(std::string_view(in, in_left), unused);
            if (skip == 0) skip = 1;
        }
        in += skip;
        in_left -= skip;
    }
    output.resize(used);
    return Outcome::converted;
}

std::string_view up_to_nul(std::string_view text) { return text.substr(0, text.find('\0')); }

// One descriptor for arguments and messages alike: both convert from the same codeset.
iconv_t converter_to_utf8(const std::string& codeset) {
    thread_local Converter converter;
    return converter.get(codeset, "UTF-8");
}

}  // namespace

ExactUtf8 narrow_to_utf8_exactly(std::string_view text) {
    const std::string_view input = up_to_nul(text);
    const std::string codeset = narrow_codeset();
    if (is_utf8(codeset)) {
        if (well_formed_utf8_length(input) != input.size()) return {{}, ExactUtf8::Failure::not_text};
        return {std::string(input)};
    }
    const iconv_t descriptor = converter_to_utf8(codeset);
    if (descriptor == nullptr) return {{}, ExactUtf8::Failure::no_conversion};
    ExactUtf8 converted;
    switch (convert(descriptor, input, false, std::nullopt, converted.utf8)) {
        case Outcome::converted:
            return converted;
        case Outcome::not_text:
            return {{}, ExactUtf8::Failure::not_text};
        case Outcome::failed:
            break;
    }
    return {{}, ExactUtf8::Failure::no_conversion};
}

std::string ansi_to_utf8(std::string_view text) {
    const std::string_view input = up_to_nul(text);
    const std::string codeset = narrow_codeset();
    if (is_utf8(codeset)) return repair_utf8(input);
    const iconv_t descriptor = converter_to_utf8(codeset);
    std::string converted;
    if (descriptor == nullptr ||
        convert(descriptor, input, false, replacement_character, converted) != Outcome::converted) {
        return {};
    }
    return converted;
}

std::string narrow_encoding_name() { return narrow_codeset(); }

std::string utf8_to_ansi(std::string_view text) {
    std::string_view input = up_to_nul(text);
    const std::string codeset = narrow_codeset();
    // Well-formed text, the usual case, is converted without a repaired copy.
    std::string repaired;
    if (well_formed_utf8_length(input) != input.size()) {
        repaired = repair_utf8(input);
        input = repaired;
    }
    if (is_utf8(codeset)) return repaired.empty() ? std::string(input) : std::move(repaired);
    thread_local Converter converter;
    const iconv_t descriptor = converter.get("UTF-8", codeset);
    std::string converted;
    if (descriptor == nullptr || convert(descriptor, input, true, default_character, converted) != Outcome::converted) {
        return {};
    }
    return converted;
}

}  // namespace vek
