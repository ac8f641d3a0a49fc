// Tests the default conversion job end to end on real files: replies, output bytes and error codes.
#include "conversion_job.hpp"

#include "file_names.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using vek_standin::run_conversion_job;
using replies = std::vector<std::string>;

// Runs run_conversion_job on real files and compares the list of frames it returns, then the bytes
// it wrote. A run that gets past its arguments first reports what it converts, then gives either
// an error or its warnings and a line count. The complete frame comes last, after errors too. File
// names are relative, which works because the fixture moves the whole process into a scratch
// directory, so these tests cannot run side by side in one process.
const std::string complete = "@VEK@@COMPLETE@@VEK_END@";
// Bad arguments give code 2 with no "Converting" status before it; an unreadable input gives 3 and
// an unwritable output 4.
const std::string usage_error = "@VEK@@ERROR@2@ERROR_CODE_END@Usage: VEK-Converter-CLI INPUT OUTPUT [lf|crlf]@VEK_END@";

std::string status(const std::string& text) { return "@VEK@@STATUS@" + text + "@VEK_END@"; }
std::string warning(const std::string& text) { return "@VEK@@WARNING@" + text + "@VEK_END@"; }

// Runs each test in a fresh directory, because the job resolves paths against the current one.
class StandinConversionJob : public testing::Test {
protected:
    void SetUp() override {
        // Has to be read before the move below, or TearDown could not go back.
        previous_directory_ = fs::current_path();
        const auto unique = std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
        directory_ = fs::temp_directory_path() / ("vek_standin_job_" + unique);
        fs::create_directories(directory_);
        fs::current_path(directory_);
    }

    void TearDown() override {
        // Leave the directory before deleting it, as some systems refuse to remove the current
        // one.
        fs::current_path(previous_directory_);
        std::error_code ignored;
        // The overload with an error code does not throw on a failed delete, so leftover files
        // cannot fail a test.
        fs::remove_all(directory_, ignored);
    }

    static void write_file(const std::string& name, const std::string& content) {
        // Binary mode keeps CR and LF as given on systems that translate line ends. The temporary
        // stream closes at the end of the statement, so the bytes are in the file before the job
        // opens it.
        std::ofstream(name, std::ios::binary) << content;
    }

    static std::string read_file(const std::string& name) {
        std::ifstream in(name, std::ios::binary);
        // A file that cannot be opened also reads as "", so an empty result does not prove that
        // the file exists.
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

private:
    fs::path previous_directory_;
    fs::path directory_;
};

TEST_F(StandinConversionJob, ConvertsCleanInputWithoutWarnings) {
    write_file("in.txt", "one\r\ntwo\r\n");
    // Without a third argument the target is LF. Input that is CRLF throughout is converted
    // without a warning, since only a mixture counts as mixed.
    EXPECT_EQ(run_conversion_job({"in.txt", "out.txt"}),
              (replies{status("Converting in.txt to out.txt (LF)"), status("Wrote 2 lines to out.txt"), complete}));
    EXPECT_EQ(read_file("out.txt"), "one\ntwo\n");
}

TEST_F(StandinConversionJob, WarnsAboutMixedEndingsThenMissingFinalEnd) {
    write_file("in.txt", "a\nb\r\nc");
    EXPECT_EQ(run_conversion_job({"in.txt", "out.txt", "crlf"}),
              (replies{status("Converting in.txt to out.txt (CRLF)"),
                       warning("in.txt had mixed line endings; all are now CRLF"),
                       warning("in.txt did not end with a line end; one was added"), status("Wrote 3 lines to out.txt"),
                       complete}));
    EXPECT_EQ(read_file("out.txt"), "a\r\nb\r\nc\r\n");
}

TEST_F(StandinConversionJob, ConvertsInPlaceAndEmptyFiles) {
    write_file("same.txt", "x\ry\r");
    // Three replies mean no warnings. Input and output are the same file here, so the job must
    // have read all of it before the output is truncated.
    EXPECT_EQ(run_conversion_job({"same.txt", "same.txt", "lf"}).size(), 3u);
    EXPECT_EQ(read_file("same.txt"), "x\ny\n");

    write_file("empty.txt", "");
    EXPECT_EQ(
        run_conversion_job({"empty.txt", "empty.out"}),
        (replies{status("Converting empty.txt to empty.out (LF)"), status("Wrote 0 lines to empty.out"), complete}));
    // Zero lines must still produce an output file.
    EXPECT_TRUE(fs::exists("empty.out"));
}

TEST_F(StandinConversionJob, RejectsBadArgumentsWithUsage) {
    write_file("in.txt", "a\n");
    // The ending's name is case-sensitive, so "LF" is refused. in.txt exists, which leaves the
    // arguments as the only cause of the error.
    const std::vector<std::string> bad_argument_lists[] = {
        {}, {"in.txt"}, {"in.txt", "out.txt", "LF"}, {"in.txt", "out.txt", "cr"}, {"in.txt", "out.txt", "lf", "extra"},
    };
    for (const auto& arguments : bad_argument_lists) {
        EXPECT_EQ(run_conversion_job(arguments), (replies{usage_error, complete})) << arguments.size() << " arguments";
    }
    EXPECT_FALSE(fs::exists("out.txt"));
}

TEST_F(StandinConversionJob, ReportsUnreadableInputAndUnwritableOutput) {
    // A directory can be neither read nor written as a file, whatever rights the user running the
    // test has.
    fs::create_directory("folder");
    const std::string cannot_read_missing = "@VEK@@ERROR@3@ERROR_CODE_END@Cannot read input file: missing.txt@VEK_END@";
    EXPECT_EQ(run_conversion_job({"missing.txt", "out.txt"}),
              (replies{status("Converting missing.txt to out.txt (LF)"), cannot_read_missing, complete}));
    // Reply 0 is the "Converting" status, so the error is at index 1.
    EXPECT_EQ(run_conversion_job({"folder", "out.txt"})[1],
              "@VEK@@ERROR@3@ERROR_CODE_END@Cannot read input file: folder@VEK_END@");
    // A failed read must not leave an output file behind, so the input has to be read before the
    // output is opened.
    EXPECT_FALSE(fs::exists("out.txt"));

    write_file("in.txt", "a\n");
    const auto into_folder = run_conversion_job({"in.txt", "folder"});
    ASSERT_EQ(into_folder.size(), 3u);
    EXPECT_EQ(into_folder[1], "@VEK@@ERROR@4@ERROR_CODE_END@Cannot write output file: folder@VEK_END@");
    EXPECT_EQ(into_folder[2], complete);
    EXPECT_EQ(run_conversion_job({"in.txt", "no/such/dir/out.txt"})[1],
              "@VEK@@ERROR@4@ERROR_CODE_END@Cannot write output file: no/such/dir/out.txt@VEK_END@");
}

TEST_F(StandinConversionJob, TakesArgumentsAsUtf8Paths) {
    const std::string name = "caf\xC3\xA9.txt";
    write_file("plain.txt", "x");
    // Made by copying, so that the name passes through u8path and is taken as UTF-8 even where
    // narrow file names use another encoding.
    fs::copy_file("plain.txt", fs::u8path(name));
    const auto result = run_conversion_job({name, "out.txt"});
    // Start, the warning about the missing final line end, the line count, complete; the count is
    // therefore at index 2.
    ASSERT_EQ(result.size(), 4u);
    EXPECT_EQ(result[2], status("Wrote 1 lines to out.txt"));
    EXPECT_EQ(read_file("out.txt"), "x\n");
}

// A name that the file system cannot be given as it stands is refused by name, and before anything
// is opened: a missing input is not even looked for where the output cannot be named.
TEST_F(StandinConversionJob, RefusesNamesWithoutASpellingBeforeOpeningAnything) {
    write_file("in.txt", "a\n");
    const auto cannot_name = [](const std::string& code, const std::string& role, const std::string& name) {
        return "@VEK@@ERROR@" + code + "@ERROR_CODE_END@Cannot name " + role + " file in the locale's encoding (" +
               vek_standin::file_name_encoding() + "): " + name + "@VEK_END@";
    };
    const std::string with_nul("out\0.txt", 8);
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"in\xFF.txt", "out.txt"}, cannot_name("3", "input", "in\xFF.txt")},
        {{"missing.txt", "out\xFF.txt"}, cannot_name("4", "output", "out\xFF.txt")},
        {{"in.txt", with_nul}, cannot_name("4", "output", with_nul)},
    };
    for (const auto& [arguments, error] : cases) {
        const std::string converting = "Converting " + arguments[0] + " to " + arguments[1] + " (LF)";
        EXPECT_EQ(run_conversion_job(arguments), (replies{status(converting), error, complete}));
    }
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(".")) files.push_back(entry.path().filename());
    EXPECT_EQ(files, std::vector<fs::path>{"in.txt"});
}

}  // namespace
