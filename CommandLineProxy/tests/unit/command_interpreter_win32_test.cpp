// The converter's command line for the Windows command interpreter, byte for byte, and what it runs.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "front_end/command_interpreter.hpp"

namespace vek {
namespace {

namespace fs = std::filesystem;

// Wine's interpreter expands the value of a variable once more, which Windows'
// does not; the directory-variable case can only be run on Windows itself.
bool under_wine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

TEST(ConverterCommandLine, HasTheLongFormWithADirectoryAndTheShortFormWithout) {
    const std::string long_form = converter_command_line("C:\\Tools");
    EXPECT_EQ(long_form, "\"\"C:\\Tools\\VEK-Converter\" -cli\"");
    EXPECT_EQ(long_form.size(), 31u);
    const std::string short_form = converter_command_line("");
    EXPECT_EQ(short_form, "\"VEK-Converter -cli\"");
    EXPECT_EQ(short_form.size(), 20u);
    // The separator goes in even after a root's own.
    EXPECT_EQ(converter_command_line("C:\\"), "\"\"C:\\\\VEK-Converter\" -cli\"");
    EXPECT_EQ(converter_command_line(".\\"), "\"\".\\\\VEK-Converter\" -cli\"");
    EXPECT_EQ(converter_command_line("C:\\Program Files\\VEK"), "\"\"C:\\Program Files\\VEK\\VEK-Converter\" -cli\"");
    // A % would be expanded by the interpreter; the directory comes through a variable instead.
    EXPECT_EQ(converter_command_line("C:\\50%PATH%off"), "\"\"%VEK_CONVERTER_DIRECTORY%\\VEK-Converter\" -cli\"");
}

TEST(CommandInterpreter, RunsALineAndReportsItsStatus) {
    ASSERT_TRUE(command_interpreter_available());
    EXPECT_EQ(run_command_line("exit 0"), 0);
    EXPECT_EQ(run_command_line("exit 7"), 7);
    EXPECT_NE(run_converter("C:\\no such directory"), 0);
}

TEST(CommandInterpreter, RunsOnlyTheConverterWhateverTheDirectoryHolds) {
    const fs::path root = fs::temp_directory_path() / "vek-command-test";
    fs::remove_all(root);
    const char* names[] = {"plain",   "with space", "amp&er^sand", "per%PATH%cent",
                           "(paren)", "semi;colon", "quote'$`",    "\xE4\xB8\xAD"};
    for (const char* name : names) {
        if (under_wine() && std::string(name).find('%') != std::string::npos) continue;
        const fs::path directory = root / fs::u8path(name);
        fs::create_directories(directory);
        std::ofstream(directory / "VEK-Converter.bat")
            << "@echo [%*]> \"" << (root / "arguments.txt").string() << "\"\r\n@exit /b 5\r\n";
        EXPECT_EQ(run_converter(directory.u8string()), 5) << name;
        std::ifstream recorded(root / "arguments.txt");
        std::stringstream arguments;
        arguments << recorded.rdbuf();
        EXPECT_EQ(arguments.str(), "[-cli]\n") << name;
        recorded.close();
        fs::remove(root / "arguments.txt");
    }
    fs::remove_all(root);
}

}  // namespace
}  // namespace vek
