#include "built_locale.hpp"

#include <gnu/libc-version.h>
#include <unistd.h>

#include <system_error>

#include "file_lock.hpp"
#include "run_to_end.hpp"

namespace vek_test {
namespace {

// Compiled locales are only readable by the C library that built them: one cache per version.
std::filesystem::path cache_directory() {
    return std::filesystem::path(VEK_LOCALE_CACHE) / (std::string("glibc-") + gnu_get_libc_version());
}

bool holds_locale(const std::filesystem::path& directory) {
    std::error_code error;
    return std::filesystem::exists(directory / "LC_CTYPE", error);
}

// localedef also exits non-zero for mere warnings about the sources, so success is the
// LC_CTYPE it leaves behind. The output is a path, so that it never writes into the
// system's locale archive.
void run_localedef(const std::string& locale, const std::filesystem::path& output) {
    const std::string::size_type dot = locale.find('.');
    static_cast<void>(
        run_to_end({"localedef", "-i", locale.substr(0, dot), "-f", locale.substr(dot + 1), output.string()}, true));
}

}  // namespace

std::filesystem::path built_locale_directory(const std::string& locale) {
    const std::filesystem::path directory = cache_directory();
    const std::filesystem::path target = directory / locale;
    if (holds_locale(target)) return directory;

    std::error_code error;
    std::filesystem::create_directories(directory, error);
    const file_lock lock(directory / (locale + ".lock"));
    if (holds_locale(target)) return directory;

    // Built under another name and renamed, so that no reader ever sees half a locale.
    const std::filesystem::path partial = directory / (locale + ".partial-" + std::to_string(getpid()));
    std::filesystem::remove_all(partial, error);
    run_localedef(locale, partial);
    if (holds_locale(partial)) {
        std::filesystem::remove_all(target, error);
        std::filesystem::rename(partial, target, error);
    }
    std::filesystem::remove_all(partial, error);
    return holds_locale(target) ? directory : std::filesystem::path();
}

}  // namespace vek_test
