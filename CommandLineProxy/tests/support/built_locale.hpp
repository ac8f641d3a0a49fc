// Locales that Debian does not install by default, for the tests that need a console in another
// encoding: built once from the sources of the locales package and kept for later runs.
#pragma once

#include <filesystem>
#include <string>

namespace vek_test {

// A directory to give as LOCPATH in which `locale` ("zh_CN.GB18030": the locales package's
// source name, a dot, the charmap) exists. Building a double-byte locale takes seconds of CPU,
// so each one is built once into a cache that every test run of the checkout shares; tests that
// need the same locale at once wait for the one that builds it. An empty path means localedef
// could not build it (is the locales package installed?).
std::filesystem::path built_locale_directory(const std::string& locale);

}  // namespace vek_test
