// The stand-in's own conversion as the user sees its files: names spelled in the locale's encoding,
// output written whole or not at all.
#include "built_locale.hpp"
#include "e2e_fixture.hpp"

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vek_e2e {
namespace {

namespace fs = std::filesystem;

const std::string latin_1 = "fr_FR.ISO-8859-1";

// A file's content as a failure message shows it: a long one by its size and a digest.
std::string shown_content(const std::string& content) {
    if (content.size() <= 64) return printable(content);
    return std::to_string(content.size()) + " bytes, digest " + std::to_string(std::hash<std::string>{}(content));
}

// Every file in the case directory with its content, but for the programs and the stand-in's
// records: what a run must leave as it was where it converts nothing.
std::map<std::string, std::string> files_in(const sandbox& box) {
    static const std::set<std::string> not_the_users = {"VEK-Converter-CLI", "VEK-Converter", "standin", "request.bin",
                                                        "ending.txt"};
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(box.directory())) {
        const fs::path file = entry.path().filename();
        const std::string name = file.string();
        // Windows programs are named with ".exe"; their runs' start records (VEK_STANDIN_START_RECORD) by the run.
        const bool of_the_run = not_the_users.count(file.extension() == ".exe" ? file.stem().string() : name) != 0;
        if (!of_the_run && name.rfind("started-", 0) != 0)
            files[printable(name)] = shown_content(box.read_file(name).value_or("(unreadable)"));
    }
    return files;
}

// Names in a locale whose encoding is not UTF-8, built where the system lacks it.
class latin_1_names : public e2e_test {
protected:
    void SetUp() override {
        if (windows_target()) GTEST_SKIP() << "a Windows program names its files in UTF-16, which spells every name";
        locales_ = vek_test::built_locale_directory(latin_1);
        ASSERT_FALSE(locales_.empty()) << "localedef could not build " << latin_1;
    }

    cli_run_options in_latin_1() const {
        cli_run_options options;
        options.environment = {{"LC_ALL", latin_1}, {"LOCPATH", locales_.string()}};
        return options;
    }

    // The CLI, with a converter that runs the stand-in in Latin-1 whatever the CLI's own locale:
    // the converter is a program of its own, which may have been started in another locale.
    fs::path install_with_converter_in_latin_1() {
        const fs::path cli = box.install({}, /*with_converter=*/false);
        const fs::path standin = box.directory() / "standin";
        fs::copy_file(converter_program(), standin);
        box.write_file("VEK-Converter", "#!/bin/sh\nLC_ALL='" + latin_1 + "' LOCPATH='" + locales_.string() +
                                            "' exec '" + standin.string() + "' \"$@\"\n");
        fs::permissions(box.directory() / "VEK-Converter", fs::perms::owner_all, fs::perm_options::add);
        return cli;
    }

    fs::path locales_;
};

// Typed in Latin-1, a name reaches the stand-in as UTF-8 and names the very file typed again; a
// file whose name holds the UTF-8 bytes of the same characters is another file, left alone.
TEST_F(latin_1_names, convert_the_files_they_spell) {
    const std::string cafe = "caf\xE9.txt";
    const std::string resume = "r\xE9sum\xE9.txt";
    box.write_file(cafe, "latin 1\r\n");
    box.write_file("caf\xC3\xA9.txt", "utf-8\r\n");
    box.write_file("r\xC3\xA9sum\xC3\xA9.txt", "utf-8 output\n");
    const auto result = box.run(box.install(), {cafe, resume}, in_latin_1());
    EXPECT_TRUE(has_outcome(
        result, {"Converting " + cafe + " to " + resume + " (LF)\nWrote 1 lines to " + resume + "\n", "", 0}));
    EXPECT_EQ(printable(box.read_file(resume).value_or("(missing)")), printable("latin 1\n"));
    EXPECT_EQ(printable(box.read_file("caf\xC3\xA9.txt").value_or("(missing)")), printable("utf-8\r\n"));
    EXPECT_EQ(printable(box.read_file("r\xC3\xA9sum\xC3\xA9.txt").value_or("(missing)")), printable("utf-8 output\n"));
}

struct unspellable_case {
    std::string name;
    friend void PrintTo(const unspellable_case& row, std::ostream* os) { *os << row.name; }
    std::vector<std::string> arguments;  // UTF-8, as the CLI in its own locale sends them
    expected_outcome expected;
};

class unspellable_names : public latin_1_names, public testing::WithParamInterface<unspellable_case> {};

// A name that Latin-1 cannot spell is refused by name, and nothing is read, written or made: not
// even the file whose name holds the name's UTF-8 bytes, which the stand-in once took for it.
TEST_P(unspellable_names, are_refused_and_touch_nothing) {
    const auto& row = GetParam();
    box.write_file("in.txt", "a\r\n");
    box.write_file("\xE2\x82\xAC.txt", "b\r\n");
    const auto before = files_in(box);
    const auto result = box.run(install_with_converter_in_latin_1(), row.arguments);
    EXPECT_TRUE(has_outcome(result, row.expected));
    EXPECT_EQ(files_in(box), before);
}

INSTANTIATE_TEST_SUITE_P(
    rows, unspellable_names,
    testing::Values(
        unspellable_case{"euro_sign_in_input",
                         {"\xE2\x82\xAC.txt", "out.txt"},
                         {"Converting \xE2\x82\xAC.txt to out.txt (LF)\n",
                          "Cannot name input file in the locale's encoding (ISO-8859-1): \xE2\x82\xAC.txt\n", 3}},
        unspellable_case{"a_macron_in_output",
                         {"in.txt", "\xC4\x81.txt"},
                         {"Converting in.txt to \xC4\x81.txt (LF)\n",
                          "Cannot name output file in the locale's encoding (ISO-8859-1): \xC4\x81.txt\n", 4}}),
    row_name{});

struct full_disk_case {
    std::string name;
    friend void PrintTo(const full_disk_case& row, std::ostream* os) { *os << row.name; }
    std::optional<std::string> existing_output;  // out.txt before the run, if any
};

class full_disk : public e2e_table_test<full_disk_case> {};

// A disk that fills up midway through the output, as a file size limit makes it: the stand-in
// reports the output as not written, and neither a cut-off output, which a build would take for
// an up-to-date one, nor the file it was being written into is left. SIGXFSZ is ignored, as a
// full disk sends none, so that the write fails instead of killing the stand-in.
TEST_P(full_disk, leaves_the_output_as_it_was) {
    const auto& row = GetParam();
    std::string input;
    for (int line = 0; input.size() < 300 * 1024; ++line) input += "line " + std::to_string(line) + " of the input\r\n";
    box.write_file("in.txt", input);
    if (row.existing_output) box.write_file("out.txt", *row.existing_output);
    const auto before = files_in(box);
    cli_run_options options;
    // 128 blocks: 64 KiB (of 512 bytes, as a POSIX shell counts them), far less than the output.
    options.wrapper = {"/bin/sh", "-c", "trap '' XFSZ && ulimit -f 128 && exec \"$0\" \"$@\""};
    const auto result = box.run(box.install(), {"in.txt", "out.txt"}, options);
    EXPECT_TRUE(has_outcome(result, {"Converting in.txt to out.txt (LF)\n", "Cannot write output file: out.txt\n", 4}));
    EXPECT_EQ(files_in(box), before);
}

INSTANTIATE_TEST_SUITE_P(outputs, full_disk,
                         testing::Values(full_disk_case{"existing_output_keeps_its_content", "old output\n"},
                                         full_disk_case{"missing_output_stays_missing", std::nullopt}),
                         row_name{});

}  // namespace
}  // namespace vek_e2e
