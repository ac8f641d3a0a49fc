// The request: arguments in UTF-8, joined byte for byte, framed.
#include <gtest/gtest.h>

#include <clocale>

#include "front_end/command_line.hpp"
#include "front_end/request_text.hpp"
#include "protocol/request.hpp"

namespace vek {
namespace {

TEST(JoinArguments, JoinsWithTheSeparatorAndKeepsEveryByte) {
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{}, ""},
        {{"a"}, "a"},
        {{"a", "b", "c"}, "a|||b|||c"},
        {{"a", "", "b"}, "a||||||b"},
        {{"", "b"}, "|||b"},
        {{"", ""}, "|||"},
        {{"x|||y", " spaced  "}, "x|||y||| spaced  "},
    };
    for (const auto& [arguments, joined] : cases) {
        EXPECT_EQ(join_arguments(arguments), joined);
    }
}

TEST(BuildRequest, PutsTheStartMarkerInFront) {
    EXPECT_EQ(build_request(""), "@VEK@");
    EXPECT_EQ(build_request("a|||b|||c"), "@VEK@a|||b|||c");
}

TEST(ReadCommandLine, ForwardsArgumentsInUtf8AndKeepsTheProgramPath) {
    std::setlocale(LC_ALL, "C");
    char program[] = "/opt/vek/VEK-Converter-CLI";
    char plain[] = "in.txt";
    char empty[] = "";
    // In the C locale UTF-8 stands for the narrow encoding: bytes pass as they are.
    char accented[] = "r\xC3\xA9sum\xC3\xA9.txt";
    char* argv[] = {program, plain, empty, accented, nullptr};
    const CommandLine command_line = read_command_line(4, argv);
    EXPECT_EQ(command_line.program_path, "/opt/vek/VEK-Converter-CLI");
    EXPECT_EQ(command_line.arguments, (std::vector<std::string>{"in.txt", "", "r\xC3\xA9sum\xC3\xA9.txt"}));
    EXPECT_EQ(read_command_line(0, argv + 4).program_path, "");
}

}  // namespace
}  // namespace vek
