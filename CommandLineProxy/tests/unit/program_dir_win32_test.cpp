// The program directory with Windows paths: both separators, drives, UNC shares.
#include <gtest/gtest.h>

#include "front_end/program_dir.hpp"

namespace vek {
namespace {

TEST(ProgramDirectory, IsWhatStandsInFrontOfTheLastElement) {
    const std::pair<const char*, const char*> cases[] = {
        {"C:\\Tools\\VEK-Converter-CLI.exe", "C:\\Tools"},
        {"C:\\Tools\\\\VEK-Converter-CLI.exe", "C:\\Tools"},
        {"C:/Tools/VEK-Converter-CLI.exe", "C:/Tools"},
        {"..\\bin\\VEK-Converter-CLI", "..\\bin"},
        {"\\\\server\\share\\VEK-Converter-CLI.exe", "\\\\server\\share"},
        {"C:\\VEK-Converter-CLI.exe", "C:\\"},
        {"\\VEK-Converter-CLI.exe", "\\"},
        {"C:VEK-Converter-CLI.exe", "C:"},
        {"VEK-Converter-CLI", ""},
        {"", ""},
        {"\\\\\\\\", ""},
        // Paths are UTF-8 inside the program: a name outside any code page survives.
        {"C:\\\xE4\xB8\xAD\\VEK-Converter-CLI.exe", "C:\\\xE4\xB8\xAD"},
    };
    for (const auto& [program_path, directory] : cases) {
        EXPECT_EQ(program_directory(program_path), directory) << '"' << program_path << '"';
    }
}

}  // namespace
}  // namespace vek
