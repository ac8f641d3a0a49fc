// File names on POSIX: the request's UTF-8 spelled in the locale's encoding, or refused where it has no spelling there.
#include "file_names.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <optional>
#include <string>

#include "built_locale.hpp"

namespace {

struct NameCase {
    const char* locale;  // built where the system lacks it
    std::string utf8;
    std::optional<std::string> spelled;  // none: no counterpart in the locale's encoding
};

class StandinFileNames : public testing::Test {
protected:
    // The C library remembers a locale it could not find: the one to be built is looked for only
    // once it is there.
    void use(const char* locale) {
        const std::string name = locale;
        if (name != "C" && name != "C.UTF-8") setenv("LOCPATH", vek_test::built_locale_directory(locale).c_str(), 1);
        ASSERT_NE(std::setlocale(LC_ALL, locale), nullptr)
            << "localedef could not build " << locale << " (is the locales package installed?)";
    }
    void TearDown() override {
        std::setlocale(LC_ALL, "C");
        unsetenv("LOCPATH");
    }
};

TEST_F(StandinFileNames, AreSpelledInTheLocalesEncodingOrNotAtAll) {
    const std::string e_acute = "\xC3\xA9";
    const NameCase cases[] = {
        // Plain ASCII: UTF-8 stands in for it, as for the CLI's arguments.
        {"C", "caf" + e_acute + ".txt", "caf" + e_acute + ".txt"},
        {"C", "\xE2\x82\xAC.txt", "\xE2\x82\xAC.txt"},
        {"C", "caf\xE9.txt", std::nullopt},  // malformed UTF-8
        {"C", std::string("a\0b", 3), std::nullopt},
        {"C.UTF-8", "\xC4\x81", "\xC4\x81"},
        {"C.UTF-8", "\xC0\xAF", std::nullopt},  // overlong '/'
        {"fr_FR.ISO-8859-1", "caf" + e_acute + ".txt", "caf\xE9.txt"},
        {"fr_FR.ISO-8859-1", "\xC3\xBF", "\xFF"},
        {"fr_FR.ISO-8859-1", "", ""},
        // A '?' of the name's own is no replacement.
        {"fr_FR.ISO-8859-1", "why?.txt", "why?.txt"},
        {"fr_FR.ISO-8859-1", "\xC4\x81.txt", std::nullopt},      // U+0101
        {"fr_FR.ISO-8859-1", "\xE2\x82\xAC.txt", std::nullopt},  // the euro sign, not in ISO-8859-1
        {"fr_FR.ISO-8859-1", "caf\xE9.txt", std::nullopt},
        {"zh_TW.BIG5", "\xE4\xB8\x80.txt", "\xA4\x40.txt"},  // U+4E00
        {"zh_TW.BIG5", "\xC3\xA9", std::nullopt},
    };
    for (const NameCase& c : cases) {
        use(c.locale);
        const auto path = vek_standin::path_from_utf8_name(c.utf8);
        SCOPED_TRACE(std::string(c.locale) + ": " + testing::PrintToString(c.utf8));
        ASSERT_EQ(path.has_value(), c.spelled.has_value());
        if (path) EXPECT_EQ(path->native(), *c.spelled);
    }
}

TEST_F(StandinFileNames, NameTheEncodingTheyAreSpelledIn) {
    const std::pair<const char*, const char*> cases[] = {
        {"C", "UTF-8"}, {"C.UTF-8", "UTF-8"}, {"fr_FR.ISO-8859-1", "ISO-8859-1"}};
    for (const auto& [locale, encoding] : cases) {
        use(locale);
        EXPECT_EQ(vek_standin::file_name_encoding(), encoding) << locale;
    }
}

}  // namespace
