// The converter's command line for the Windows command interpreter, byte for byte.
#include <gtest/gtest.h>

#include "front_end/command_interpreter.hpp"

namespace vek {
namespace {

TEST(ConverterCommandLine, HasTheLongFormWithADirectoryAndTheShortFormWithout) {
    const std::string long_form = converter_command_line("C:\\Tools");
    EXPECT_EQ(long_form, "\"\"C:\\Tools\\VEK-Converter\" -cli\"");
    EXPECT_EQ(long_form.size(), 31u);
    const std::string short_form = converter_command_line("");
    EXPECT_EQ(short_form, "\"VEK-Converter -cli\"");
    EXPECT_EQ(short_form.size(), 20u);
    // The separator goes in even after a root's own.
    EXPECT_EQ(converter_command_line("C:\\"), "\"\"C:\\\\VEK-Converter\" -cli\"");
    EXPECT_EQ(converter_command_line("C:\\Program Files\\VEK"), "\"\"C:\\Program Files\\VEK\\VEK-Converter\" -cli\"");
}

TEST(CommandInterpreter, RunsALineAndReportsItsStatus) {
    ASSERT_TRUE(command_interpreter_available());
    EXPECT_EQ(run_command_line("exit 0"), 0);
    EXPECT_EQ(run_command_line("exit 7"), 7);
    EXPECT_NE(run_command_line("\"\"C:\\no such directory\\VEK-Converter\" -cli\""), 0);
}

}  // namespace
}  // namespace vek
