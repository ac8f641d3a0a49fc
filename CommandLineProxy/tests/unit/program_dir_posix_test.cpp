// The program directory, as the converter's command line will use it.
#include "front_end/program_dir.hpp"

#include <gtest/gtest.h>

namespace vek {
namespace {

TEST(ProgramDirectory, IsWhatStandsInFrontOfTheLastElement) {
    // A run of separators in front of the last element goes as a whole, so
    // "/opt/vek//VEK-Converter-CLI" gives "/opt/vek", but the root stays "/". A path that ends in
    // a separator has no last element and gives "", as a bare name does.
    const std::pair<const char*, const char*> cases[] = {
        {"/opt/vek/VEK-Converter-CLI", "/opt/vek"},
        {"/opt/vek//VEK-Converter-CLI", "/opt/vek"},
        {"../bin/VEK-Converter-CLI", "../bin"},
        {"./VEK-Converter-CLI", "."},
        {"/VEK-Converter-CLI", "/"},
        {"dir with space/VEK-Converter-CLI", "dir with space"},
        {"VEK-Converter-CLI", ""},
        {"", ""},
        {"////", ""},
        {"dir/", ""},
    };
    for (const auto& [program_path, directory] : cases) {
        EXPECT_EQ(program_directory(program_path), directory) << '"' << program_path << '"';
    }
}

}  // namespace
}  // namespace vek
