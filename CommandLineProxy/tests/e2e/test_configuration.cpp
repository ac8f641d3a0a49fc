// Reads the test configuration; the compiled-in defaults point at the programs of this build.
#include "test_configuration.hpp"

#include <cstdlib>
#include <sstream>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VEK_SANITIZED_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VEK_SANITIZED_BUILD 1
#endif
#endif

#ifndef VEK_DEFAULT_CLI
#define VEK_DEFAULT_CLI ""
#endif
#ifndef VEK_DEFAULT_STANDIN
#define VEK_DEFAULT_STANDIN ""
#endif
#ifndef VEK_PRELOAD_FAULTS
#define VEK_PRELOAD_FAULTS ""
#endif

namespace vek_e2e {
namespace {

// A variable that is set but empty counts as unset, so the fallback applies to it too.
std::string environment_or(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return (value != nullptr && *value != '\0') ? value : fallback;
}

std::vector<std::string> split_words(const std::string& text) {
    std::istringstream stream(text);
    std::vector<std::string> words;
    // Quotes have no meaning here: a path with a space in it becomes two words. Text of blanks
    // alone gives no words.
    for (std::string word; stream >> word;) words.push_back(word);
    return words;
}

}  // namespace

std::filesystem::path cli_program() { return environment_or("VEK_CLI", VEK_DEFAULT_CLI); }

std::filesystem::path converter_program() { return environment_or("VEK_STANDIN", VEK_DEFAULT_STANDIN); }

std::filesystem::path turn_squatter_program() { return environment_or("VEK_TURN_SQUATTER", ""); }

std::filesystem::path preload_faults_library() { return VEK_PRELOAD_FAULTS; }

std::vector<std::string> run_prefix() { return split_words(environment_or("VEK_RUN_PREFIX", "")); }

std::filesystem::path port_lock_file() {
    const std::string chosen = environment_or("VEK_PORT_LOCK", "");
    if (!chosen.empty()) return chosen;
    // The error_code overload reports a missing temporary directory instead of throwing, and /tmp
    // then takes its place. Runs exclude each other only if they arrive at the same path.
    std::error_code no_temporary_directory;
    const auto directory = std::filesystem::temp_directory_path(no_temporary_directory);
    return (no_temporary_directory ? std::filesystem::path("/tmp") : directory) / "vek-e2e-port-8086.lock";
}

// The comparison is case-sensitive: cli.exe counts as a Windows program, cli.EXE does not.
bool windows_target() { return cli_program().extension() == ".exe"; }

bool sanitized_build() {
#ifdef VEK_SANITIZED_BUILD
    return true;
#else
    return false;
#endif
}

std::chrono::milliseconds reaction_limit() { return std::chrono::milliseconds(3000); }

std::string console_text(const std::string& text) {
    if (!windows_target()) return text;
    std::string translated;
    for (const char c : text) {
        // Looks at what has been written so far: "a\nb\r\n" becomes "a\r\nb\r\n", and "\n\n"
        // becomes "\r\n\r\n".
        if (c == '\n' && (translated.empty() || translated.back() != '\r')) translated += '\r';
        translated += c;
    }
    return translated;
}

int status_seen_by_parent(std::int32_t exit_code) {
    // Going through unsigned keeps the low byte of negative codes: -1 gives 255, 259 gives 3, and
    // 256 gives 0, which becomes 1 below so that a failure never reads as success.
    const int low_byte = static_cast<int>(static_cast<std::uint32_t>(exit_code) & 0xFFu);
    return exit_code != 0 && low_byte == 0 ? 1 : low_byte;
}

}  // namespace vek_e2e
