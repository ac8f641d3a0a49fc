// Texts in the console's encoding: kinds read before any conversion, characters on a terminal as sent.
#include "built_locale.hpp"
#include "e2e_fixture.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace vek_e2e {
namespace {

struct lookalike_case {
    std::string name;
    friend void PrintTo(const lookalike_case& row, std::ostream* os) { *os << row.name; }
    // Which build the row is for: "posix", "windows" or "" for both.
    std::string platform;
    std::string locale;     // LC_ALL for the CLI; "" keeps the sandbox's
    std::string character;  // UTF-8; the status text is it and "COMPLETE@ x"
    std::string shown;      // the status line as the console's encoding has it
};

// A status whose text, converted, reads as a completion marker: the error after
// it must still be shown and decide the exit status.
class marker_lookalikes : public e2e_table_test<lookalike_case> {
protected:
    // The locales are not installed by default (see built_locale.hpp). Wine takes its
    // Windows locale, and with it the code pages, from the Unix one, which must exist for that.
    std::filesystem::path build_locale(const std::string& locale) {
        std::filesystem::path directory = vek_test::built_locale_directory(locale);
        EXPECT_FALSE(directory.empty()) << "localedef could not build " << locale;
        return directory;
    }
};

TEST_P(marker_lookalikes, do_not_end_the_conversation) {
    const auto& row = GetParam();
    if (!row.platform.empty() && row.platform != (windows_target() ? "windows" : "posix")) {
        GTEST_SKIP() << "a case for the other build";
    }
    cli_run_options options;
    options.scenario = "accept\n" + raw_line("@VEK@@STATUS@" + row.character + "COMPLETE@ x@VEK_END@") +
                       raw_line("@VEK@@ERROR@5@ERROR_CODE_END@failed@VEK_END@") + "complete\n";
    if (!row.locale.empty()) {
        options.environment = {{"LC_ALL", row.locale}, {"LOCPATH", build_locale(row.locale).string()}};
    }
    auto result = box.run(box.install(), {}, options);
    EXPECT_TRUE(has_outcome(result, {row.shown + "\n", "failed\n", 5}));
}

const std::string fullwidth_complete_marker =
    "\xEF\xBC\xA0\xEF\xBC\xA3\xEF\xBC\xAF\xEF\xBC\xAD\xEF\xBC\xB0\xEF\xBC\xAC\xEF\xBC\xA5\xEF\xBC\xB4\xEF\xBC\xA5\xEF"
    "\xBC\xA0";

INSTANTIATE_TEST_SUITE_P(code_pages, marker_lookalikes,
                         testing::Values(
                             // U+4E00 is A4 40 in Big5, U+4E02 81 40 in GB18030, U+6A5F 8B 40 in Shift-JIS.
                             lookalike_case{"big5", "posix", "zh_TW.BIG5", "\xE4\xB8\x80",
                                            "\xA4\x40"
                                            "COMPLETE@ x"},
                             lookalike_case{"gb18030", "posix", "zh_CN.GB18030", "\xE4\xB8\x82",
                                            "\x81\x40"
                                            "COMPLETE@ x"},
                             lookalike_case{"code_page_932", "windows", "ja_JP.UTF-8", "\xE6\xA9\x9F",
                                            "\x8B\x40"
                                            "COMPLETE@ x"},
                             // Windows-1252 has look-alikes for fullwidth letters: the text reads
                             // "@COMPLETE@COMPLETE@ x" there, and stays a status.
                             lookalike_case{"fullwidth_in_utf8", "posix", "", fullwidth_complete_marker,
                                            fullwidth_complete_marker + "COMPLETE@ x"},
                             lookalike_case{"fullwidth_in_code_page_1252", "windows", "", fullwidth_complete_marker,
                                            "@COMPLETE@COMPLETE@ x"}),
                         row_name{});

// What a terminal shows, without the escape sequences and carriage returns
// that a console may add around the text.
std::string shown_text(const std::string& terminal_bytes) {
    std::string text;
    for (std::size_t at = 0; at < terminal_bytes.size(); ++at) {
        const char c = terminal_bytes[at];
        if (c == '\r') continue;
        if (c != '\x1b') {
            text += c;
            continue;
        }
        if (at + 1 < terminal_bytes.size() && terminal_bytes[at + 1] == '[') {
            // A control sequence ends with its first byte from '@' to '~'.
            at += 2;
            while (at < terminal_bytes.size() && (terminal_bytes[at] < '@' || terminal_bytes[at] > '~')) ++at;
        } else if (at + 1 < terminal_bytes.size() && terminal_bytes[at + 1] == ']') {
            // An operating system command (a window title) ends with BEL or ESC '\'.
            while (at < terminal_bytes.size() && terminal_bytes[at] != '\a' &&
                   !(terminal_bytes[at] == '\\' && terminal_bytes[at - 1] == '\x1b')) {
                ++at;
            }
        } else {
            ++at;
        }
    }
    return text;
}

// On a terminal (under Wine: a console of its own, with ANSI code page 1252 and
// OEM code page 437) every character arrives as the converter sent it.
TEST_F(e2e_test, terminal_shows_texts_as_sent) {
    const std::string characters = "\xC3\xA9 \xC3\xBC \xE2\x82\xAC \xE6\x97\xA5\xE6\x9C\xAC";  // é ü € 日本
    cli_run_options options;
    options.standard_output = stdout_mode::terminal;
    options.scenario = "accept\n" + raw_line("@VEK@@STATUS@Status " + characters + "@VEK_END@") +
                       raw_line("@VEK@@WARNING@Warning " + characters + "@VEK_END@") +
                       raw_line("@VEK@@ERROR@3@ERROR_CODE_END@Error " + characters + "@VEK_END@") + "complete\n";
    auto result = box.run(box.install(), {}, options);
    ASSERT_TRUE(result.exit_status.has_value()) << summary(result);
    EXPECT_EQ(*result.exit_status, 3);
    const std::string shown = shown_text(result.out.bytes());
    for (const char* kind : {"Status ", "Warning ", "Error "}) {
        EXPECT_NE(shown.find(kind + characters + "\n"), std::string::npos)
            << kind << "line missing from the terminal: " << printable(result.out.bytes());
    }
}

// A locale like Latin-1 whose codeset has a name the system knows no converter for: a copy of the
// C library's Latin-1 character map under another name, built into a directory of the case for
// LOCPATH as `name`. Returns that directory, or an empty path where it cannot be built.
std::filesystem::path build_unconvertible_locale(const sandbox& box, const std::string& name,
                                                 const std::string& codeset) {
    run_request unpacking;
    unpacking.command = {"gzip", "-dc", "/usr/share/i18n/charmaps/ISO-8859-1.gz"};
    unpacking.working_directory = box.directory();
    std::string charmap = run_process(unpacking).out.bytes();
    const std::string field = "<code_set_name> ";
    const auto at = charmap.find(field);
    if (at == std::string::npos) return {};
    charmap.replace(at + field.size(), charmap.find('\n', at) - at - field.size(), codeset);
    box.write_file("charmap", charmap);
    const std::filesystem::path directory = box.directory() / "locales";
    std::filesystem::create_directories(directory);
    run_request building;
    building.command = {"localedef", "-f",    (box.directory() / "charmap").string(),
                        "-i",        "en_US", (directory / name).string()};
    building.working_directory = box.directory();
    run_process(building);
    return std::filesystem::exists(directory / name / "LC_CTYPE") ? directory : std::filesystem::path();
}

// Runs of the CLI in a locale whose codeset the system has no converter for.
class unconvertible_locale : public e2e_test {
protected:
    void SetUp() override {
        if (windows_target()) GTEST_SKIP() << "a Windows program takes its arguments and writes its console in UTF-16";
        const auto locales = build_unconvertible_locale(box, "unconvertible", codeset);
        ASSERT_FALSE(locales.empty()) << "localedef could not build a locale of codeset " << codeset;
        options.environment = {{"LC_ALL", "unconvertible"}, {"LOCPATH", locales.string()}};
    }

    static constexpr const char* codeset = "VEK-NO-CONVERTER";
    cli_run_options options;
};

// Blanked or half-converted arguments would ask the converter for something that the user never
// typed: where the system cannot read them at all, nothing is started.
TEST_F(unconvertible_locale, arguments_stop_the_run) {
    const auto result = box.run(box.install(), {"in.txt", "caf\xE9.txt"}, options);
    const std::string error =
        "Error: argument 1 cannot be converted to UTF-8: the system cannot convert from the locale's encoding (" +
        std::string(codeset) + "); nothing was started or sent\n";
    EXPECT_TRUE(has_outcome(result, {"", error, 1}));
    // Not even a refused attempt to connect comes before it.
    EXPECT_EQ(printable(result.err.bytes()), printable(error));
    EXPECT_FALSE(box.recorded_request()) << "the converter was started and sent a request";
}

// Where the console's codeset cannot be converted to, a text still arrives: its ASCII characters
// (DEL among them) as they are, one '?' for each other character.
TEST_F(unconvertible_locale, texts_arrive_in_ascii) {
    options.scenario = "accept\n" + raw_line("@VEK@@STATUS@caf\xC3\xA9 \xE6\x97\xA5\x7F ok@VEK_END@") + "complete\n";
    const auto result = box.run(box.install(), {}, options);
    EXPECT_TRUE(has_outcome(result, {"caf? ?\x7F ok\n", "", 0})) << summary(result);
}

}  // namespace
}  // namespace vek_e2e
