// The converter's command line: exactly <dir>/VEK-Converter -cli, whatever the directory is called.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "front_end/command_interpreter.hpp"

namespace vek {
namespace {

namespace fs = std::filesystem;

TEST(ConverterCommandLine, QuotesTheDirectoryForTheShell) {
    EXPECT_EQ(converter_command_line(""), "VEK-Converter -cli");
    EXPECT_EQ(converter_command_line("/opt/vek"), "'/opt/vek'/VEK-Converter -cli");
    // Nothing can be escaped inside single quotes, so the quote is closed, an escaped ' added and
    // the quote reopened: it's becomes 'it'\''s'.
    EXPECT_EQ(converter_command_line("it's"), "'it'\\''s'/VEK-Converter -cli");
}

class RunConverterCommand : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/vek-command-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
    }
    void TearDown() override { fs::remove_all(root_); }

    // A converter that records its arguments, one per line, and exits with `status`.
    void install_converter(const fs::path& directory, int status) {
        fs::create_directories(directory);
        const fs::path script = directory / "VEK-Converter";
        // The temporary stream closes the file at the end of this statement, before anything runs
        // it. The record's path is absolute, so it does not depend on the working directory the
        // script is started in.
        std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '"
                              << (root_ / "arguments").string() << "'\nexit " << status << "\n";
        fs::permissions(script, fs::perms::owner_all);
    }

    // Gives an empty string when no converter ran, which no test here accepts as a record.
    std::string recorded_arguments() const {
        std::ifstream in(root_ / "arguments");
        std::stringstream content;
        content << in.rdbuf();
        return content.str();
    }

    fs::path root_;
};

TEST_F(RunConverterCommand, RunsOnlyTheConverterWhateverTheDirectoryHolds) {
    ASSERT_TRUE(command_interpreter_available());
    // Names with shell syntax in them: unquoted, some would run touch and leave a CANARY file,
    // others would split into words, expand or break the line.
    const char* names[] = {
        "plain",          "with space", "quote'in", "dollar$(touch CANARY)", "back`touch CANARY`tick",
        ";touch CANARY;", "new\nline",  "-dash",    "double\"quote",         "glob*?[x]"};
    for (const char* name : names) {
        const fs::path directory = root_ / name;
        install_converter(directory, 0);
        EXPECT_EQ(run_converter(directory.string()), 0) << name;
        EXPECT_EQ(recorded_arguments(), "-cli\n") << name;
        // Removed so that the next name cannot pass on this one's record.
        fs::remove(root_ / "arguments");
        EXPECT_FALSE(fs::exists(root_ / "CANARY")) << name;
        // touch would create the file in the shell's working directory, so the current directory
        // is checked as well as the root.
        EXPECT_FALSE(fs::exists("CANARY")) << name;
    }
}

TEST_F(RunConverterCommand, ReportsTheConvertersStatusAndAnyFailureToRunIt) {
    install_converter(root_ / "fails", 3);
    EXPECT_EQ(run_converter((root_ / "fails").string()), 3);
    // Only a non-zero result is asked for, as no converter exists here to choose the status.
    EXPECT_NE(run_converter((root_ / "missing").string()), 0);
}

// The CLI ignores SIGPIPE for itself; a converter writing to a closed pipe must
// still end as programs normally do.
TEST(RunCommandLine, StartsTheCommandWithSigpipeAtItsDefault) {
    // An ignored signal stays ignored across exec, so the command inherits this unless
    // run_command_line sets it back.
    const auto saved = signal(SIGPIPE, SIG_IGN);
    // With the default action the shell dies at the kill; with the signal ignored it would go on
    // and exit with 3.
    const int status = run_command_line("kill -PIPE $$; exit 3");
    // Put back before the expectations, so that the rest of the test process is not left ignoring
    // the signal.
    signal(SIGPIPE, saved);
    EXPECT_NE(status, 3) << "the command survived SIGPIPE: it was started with the signal ignored";
    EXPECT_NE(status, 0);
}

TEST_F(RunConverterCommand, FindsTheConverterByNameWithoutADirectory) {
    install_converter(root_ / "on-path", 0);
    // Copied into a string, because the pointer from getenv may not outlast the setenv below.
    const std::string saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    // PATH is replaced, not extended, so that no other converter can be found. The script still
    // starts, since it names /bin/sh in full.
    setenv("PATH", (root_ / "on-path").c_str(), 1);
    const int status = run_converter("");
    setenv("PATH", saved_path.c_str(), 1);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(recorded_arguments(), "-cli\n");
}

}  // namespace
}  // namespace vek
