// Parses a scenario file (the scripted behaviour of the stand-in) into steps.
#include "scenario.hpp"

#include "escapes.hpp"

#include <charconv>
#include <optional>

namespace vek_standin {
namespace {

// Turns scenario text into a list of steps, one for each line that is neither blank nor a comment.
// parse_scenario cuts the lines and counts them, and a line_parser made for each line splits off
// the first word, picks the action and checks the arguments. A repeat prefix makes the parser call
// itself on the rest of the line and multiply the count. Every problem leaves through fail() as a
// scenario_error with the line number, so the first bad line ends the parse and no partial list is
// returned.
constexpr std::uint64_t max_milliseconds = 2147483647;
constexpr std::uint64_t max_repeat_count = 1000000000;
constexpr std::uint64_t max_exit_status = 255;
// Ten gigabytes of one text, or ten billion frames: beyond anything a test waits for.
constexpr std::uint64_t max_bulk_count = 10000000000;

struct split_directive {
    std::string_view word;
    std::optional<std::string_view> argument;  // absent when no space followed the word
};

// Splits at the first space only and keeps everything after it, further spaces included: "status
// hi" gives the word "status" and the argument " hi". A tab does not separate, so "pause<tab>5" is
// one unknown word.
split_directive split_word(std::string_view line) {
    const auto space = line.find(' ');
    if (space == std::string_view::npos) {
        return {line, std::nullopt};
    }
    return {line.substr(0, space), line.substr(space + 1)};
}

// Picks the article for error messages by the first letter: "an exit status", but "a repeat
// count".
std::string article(const char* noun) { return std::string_view(noun).find_first_of("aeiou") == 0 ? "an " : "a "; }

// Parses the directive of one line; it holds just the line number, which goes into the step and
// into each error, also for directives nested in a repeat.
class line_parser {
public:
    explicit line_parser(int line_number) : line_number_(line_number) {}

    scenario_step parse(std::string_view directive_text) const {
        const auto [word, argument] = split_word(directive_text);
        scenario_step step;
        step.line_number = line_number_;

        if (word == "pause") {
            step.action = scenario_action::pause;
            step.number = number(word, argument, "number of milliseconds", max_milliseconds);
        } else if (word == "accept-timeout") {
            step.action = scenario_action::set_accept_timeout;
            step.number = number(word, argument, "number of milliseconds", max_milliseconds);
        } else if (word == "exit-status") {
            step.action = scenario_action::set_exit_status;
            step.number = number(word, argument, "exit status", max_exit_status);
        } else if (word == "exit") {
            step.action = scenario_action::exit_now;
            step.number = number(word, argument, "exit status", max_exit_status);
        } else if (word == "fill-status" || word == "count-status") {
            parse_bulk_arguments(word, argument, step);
        } else if (word == "listen" || word == "keep-listening" || word == "accept" || word == "complete" ||
                   word == "close" || word == "reset" || word == "crash") {
            // An argument that is present but empty is refused as well, so "accept" followed by a
            // trailing space is an error.
            if (argument) {
                fail("'" + std::string(word) + "' takes no argument");
            }
            step.action = word == "listen"           ? scenario_action::listen
                          : word == "keep-listening" ? scenario_action::keep_listening
                          : word == "accept"         ? scenario_action::accept
                          : word == "complete"       ? scenario_action::send_complete
                          : word == "close"          ? scenario_action::close
                          : word == "reset"          ? scenario_action::reset
                                                     : scenario_action::crash;
        } else if (word == "status" || word == "warning" || word == "raw" || word == "say") {
            step.action = word == "status"    ? scenario_action::send_status
                          : word == "warning" ? scenario_action::send_warning
                          : word == "raw"     ? scenario_action::send_raw
                                              : scenario_action::say;
            // A missing argument means empty text: "status" alone is valid and sends a status with
            // no text.
            step.text = decoded(argument.value_or(std::string_view{}));
        } else if (word == "error") {
            step.action = scenario_action::send_error;
            parse_error_arguments(argument, step);
        } else if (word == "repeat") {
            // The nested parse builds its own step with the same line number, so the one started
            // above is dropped.
            return parse_repeat(argument);
        } else if (word.empty()) {
            // parse_scenario strips indentation, so this is reached through a repeat with two
            // spaces after its count, as in "repeat 2  accept".
            fail("directive expected, found a space");
        } else {
            fail("unknown directive '" + std::string(word) + "'");
        }
        return step;
    }

private:
    // Being noreturn lets callers use a value right after their check, and lets decoded() end
    // without a return in its catch branch.
    [[noreturn]] void fail(const std::string& message) const { throw scenario_error(line_number_, message); }

    std::uint64_t number(std::string_view word, std::optional<std::string_view> argument, const char* what,
                         std::uint64_t maximum) const {
        if (!argument) {
            fail("'" + std::string(word) + "' needs " + article(what) + what);
        }
        return parse_number(*argument, what, maximum);
    }

    std::uint64_t parse_number(std::string_view text, const char* what, std::uint64_t maximum) const {
        std::uint64_t value = 0;
        const auto* first = text.data();
        const auto* last = text.data() + text.size();
        const auto [end, error] = std::from_chars(first, last, value);
        // The whole text must be digits: "12x" stops before the end, and a sign or a leading space
        // fails at once. A number too big for 64 bits also ends here, as not valid, while one that
        // fits but exceeds the maximum gets the message below.
        if (text.empty() || error != std::errc{} || end != last) {
            fail("'" + std::string(text) + "' is not a valid " + what);
        }
        if (value > maximum) {
            fail(std::string(text) + " is too large for " + article(what) + what + " (at most " +
                 std::to_string(maximum) + ")");
        }
        return value;
    }

    // Rethrows a bad escape as a scenario_error, because escape_error does not know the line.
    std::string decoded(std::string_view text) const {
        try {
            return decode_escapes(text);
        } catch (const escape_error& error) {
            fail(error.what());
        }
    }

    void parse_error_arguments(std::optional<std::string_view> argument, scenario_step& step) const {
        // A second space after the word would make the code empty by accident; an empty code has
        // to be written as a dash.
        if (!argument || argument->empty() || argument->front() == ' ') {
            fail("'error' needs a code (use - for an empty one)");
        }
        const auto [code, text] = split_word(*argument);
        // "error - disk full" gives an empty code and the text "disk full"; "error 5" gives code 5
        // and empty text.
        step.error_code = code == "-" ? std::string{} : std::string(code);
        step.text = decoded(text.value_or(std::string_view{}));
    }

    // "fill-status N CHAR" (CHAR one byte once decoded) and "count-status N PREFIX".
    void parse_bulk_arguments(std::string_view word, std::optional<std::string_view> argument,
                              scenario_step& step) const {
        const bool fill = word == "fill-status";
        step.action = fill ? scenario_action::send_fill_status : scenario_action::send_count_status;
        if (!argument) {
            fail("'" + std::string(word) + "' needs a count and " + (fill ? "a fill character" : "a prefix"));
        }
        const auto [count_text, rest] = split_word(*argument);
        step.number = parse_number(count_text, "count", max_bulk_count);
        step.text = decoded(rest.value_or(std::string_view{}));
        // The size is checked after decoding, so \s or \x41 counts as one byte, while a character
        // of several UTF-8 bytes is refused. The runner takes text.front() and relies on this. A
        // count-status prefix may be empty.
        if (fill && step.text.size() != 1) {
            fail("'fill-status' needs exactly one fill character after the count");
        }
    }

    // For "repeat 3 repeat 4 status x" the inner call returns a step with count 4 and this one
    // makes it 12. The inner directive is checked even when the count is 0.
    scenario_step parse_repeat(std::optional<std::string_view> argument) const {
        if (!argument) {
            fail("'repeat' needs a count and a directive");
        }
        const auto [count_text, repeated] = split_word(*argument);
        const auto count = parse_number(count_text, "repeat count", max_repeat_count);
        if (!repeated || repeated->empty()) {
            fail("'repeat' needs a directive after the count");
        }
        scenario_step step = parse(*repeated);
        // Dividing keeps the test free of overflow, and the zero check keeps it free of division
        // by zero. With an inner count of 100000 the outer one may be at most 10000, so the
        // product stays within max_repeat_count.
        if (step.repeat_count != 0 && count > max_repeat_count / step.repeat_count) {
            fail("nested repeat count is too large");
        }
        step.repeat_count *= count;
        return step;
    }

    int line_number_;
};

// The npos test must come first, as it guards the index. A false result also promises a character
// other than space or tab, which parse_scenario needs when it strips the indentation.
bool is_blank_or_comment(std::string_view line) {
    const auto first = line.find_first_not_of(" \t");
    return first == std::string_view::npos || line[first] == '#';
}

}  // namespace

bool needs_connection(scenario_action action) {
    switch (action) {
        case scenario_action::accept:
        case scenario_action::send_status:
        case scenario_action::send_warning:
        case scenario_action::send_error:
        case scenario_action::send_complete:
        case scenario_action::send_raw:
        case scenario_action::send_fill_status:
        case scenario_action::send_count_status:
        case scenario_action::close:
        case scenario_action::reset:
            return true;
        // A new action lands here unless it is listed above, and would then run without waiting
        // for a client.
        default:
            return false;
    }
}

std::vector<scenario_step> parse_scenario(std::string_view scenario_text) {
    std::vector<scenario_step> steps;
    int line_number = 0;
    while (!scenario_text.empty()) {
        // Blank and comment lines are counted too, so that reported numbers match the file.
        ++line_number;
        const auto newline = scenario_text.find('\n');
        std::string_view line = scenario_text.substr(0, newline);
        // The last line may lack a newline; npos + 1 would wrap to 0, remove nothing and loop
        // forever.
        scenario_text.remove_prefix(newline == std::string_view::npos ? scenario_text.size() : newline + 1);
        // Drops the CR of a CRLF file, which would otherwise become part of the last word or text.
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (is_blank_or_comment(line)) {
            continue;
        }
        // Indentation is allowed so scripts can be laid out for reading.
        line.remove_prefix(line.find_first_not_of(" \t"));
        steps.push_back(line_parser(line_number).parse(line));
    }
    return steps;
}

}  // namespace vek_standin
