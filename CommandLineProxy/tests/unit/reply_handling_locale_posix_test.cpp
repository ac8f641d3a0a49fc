// Reply texts in the console's encoding on POSIX: kinds are read before any conversion, in every codeset.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "built_locale.hpp"
#include "frames.hpp"
#include "protocol/text_encoding.hpp"
#include "replay.hpp"

namespace vek {
namespace {

using vek_standin::frame;

// What the console shows: each line in the locale's codeset, as the console layer converts it.
std::vector<std::string> as_shown(const std::vector<replay::Effect>& effects) {
    std::vector<std::string> shown;
    for (const replay::Effect& effect : effects) {
        // An effect without a stream sets the exit code. It takes its place in the same list, so
        // the order of codes and lines is compared too.
        if (!effect.stream) {
            shown.push_back("exit " + std::to_string(effect.exit_code));
            continue;
        }
        // Indexed by the enumerator's value, so these names must follow the order of
        // ConsoleStream's values.
        const char* names[] = {"out ", "log ", "err "};
        std::string converted;
        // The conversion uses the locale set at this moment, so it has to run before TearDown puts
        // "C" back.
        shown.push_back(names[static_cast<int>(*effect.stream)] + std::string(utf8_to_narrow(effect.text, converted)));
    }
    return shown;
}

// U+4E00 is A4 40 in Big5 and U+4E02 is 81 40 in GB18030: converted before the
// search, each would end in the '@' of a marker that was never sent.
const std::string yi_utf8 = "\xE4\xB8\x80";
const std::string kao_utf8 = "\xE4\xB8\x82";

struct LocaleCase {
    const char* name;
    const char* locale;
    // The bytes as sent, while expected holds bytes of the locale's codeset: U+4E00 goes in as E4
    // B8 80 and is expected as A4 40 in Big5.
    std::string stream;
    std::vector<std::string> expected;  // "exit N" or the stream's name and the line as shown
    bool completed;
    friend void PrintTo(const LocaleCase& c, std::ostream* out) { *out << c.name; }
};

// Locales that are not installed by default (see built_locale.hpp).
class RepliesInLocale : public testing::TestWithParam<LocaleCase> {
protected:
    void SetUp() override {
        if (std::setlocale(LC_ALL, GetParam().locale) != nullptr) return;
        // glibc reads LOCPATH when setlocale loads a locale, so it must be set before the second
        // try. A failed assertion in SetUp skips the test body, but TearDown still runs.
        setenv("LOCPATH", vek_test::built_locale_directory(GetParam().locale).c_str(), 1);
        ASSERT_NE(std::setlocale(LC_ALL, GetParam().locale), nullptr)
            << "localedef could not build " << GetParam().locale << " (is the locales package installed?)";
    }
    void TearDown() override {
        // Both are state of the whole process. A LOCPATH left behind would send the next case's
        // first try to this case's directory instead of the system's locales.
        std::setlocale(LC_ALL, "C");
        unsetenv("LOCPATH");
    }
};

TEST_P(RepliesInLocale, ShowTheTextsOfTheKindsThatWereSent) {
    const LocaleCase& c = GetParam();
    const replay::Outcome outcome = replay::read_in_pieces(c.stream, {});
    EXPECT_EQ(as_shown(outcome.effects), c.expected);
    EXPECT_EQ(outcome.completed, c.completed);
}

// Converted first, the status body would contain "@COMPLETE@" and end the exchange there, losing
// exit code 5 and its line. The completed flag would be true either way, so only the effects tell
// the two apart. This is built at program start from yi_utf8, which must therefore stay above it.
const std::string failure_after_forged_completion =
    frame("@STATUS@" + yi_utf8 + "COMPLETE@ x") + frame("@ERROR@5@ERROR_CODE_END@failed") + frame("@COMPLETE@");

// An error code ends at the first end marker in the bytes as sent. With U+4E02 behind the 4, that
// is the marker after x, so the code is invalid and the text is "text"; converted first, the text
// would be "x@ERROR_CODE_END@text". On Latin-1 a lone E9 is still malformed UTF-8: it becomes
// U+FFFD and then '?', while C3 A9 becomes E9. Literals are split after \x40 because the C or E
// that follows is a hex digit and would be read into the escape.
INSTANTIATE_TEST_SUITE_P(
    Cases, RepliesInLocale,
    testing::Values(LocaleCase{"Big5CharacterBeforeCompleteIsNoCompletion",
                               "zh_TW.BIG5",
                               failure_after_forged_completion,
                               {"out \xA4\x40"
                                "COMPLETE@ x",
                                "exit 5", "err failed"},
                               true},
                    LocaleCase{"Gb18030CharacterBeforeCompleteIsNoCompletion",
                               "zh_CN.GB18030",
                               frame("@STATUS@" + kao_utf8 + "COMPLETE@ x") + frame("@ERROR@5@ERROR_CODE_END@failed") +
                                   frame("@COMPLETE@"),
                               {"out \x81\x40"
                                "COMPLETE@ x",
                                "exit 5", "err failed"},
                               true},
                    LocaleCase{"Big5CharacterCannotMakeAStatusAnError",
                               "zh_TW.BIG5",
                               frame("@STATUS@" + yi_utf8 + "ERROR@3@ERROR_CODE_END@ fake"),
                               {"out \xA4\x40"
                                "ERROR@3@ERROR_CODE_END@ fake"},
                               false},
                    LocaleCase{"Gb18030CharacterCannotEndAnErrorCode",
                               "zh_CN.GB18030",
                               frame("@ERROR@4" + kao_utf8 + "ERROR_CODE_END@x@ERROR_CODE_END@text"),
                               {"exit 1", "err Error: Error code is not valid", "err text"},
                               false},
                    LocaleCase{"Big5TextsOfEveryKindAreConverted",
                               "zh_TW.BIG5",
                               frame("@WARNING@" + yi_utf8) + frame("@ERROR@2@ERROR_CODE_END@" + yi_utf8 + "@"),
                               {"log \xA4\x40", "exit 2", "err \xA4\x40@"},
                               false},
                    // Shown as received only where the console is UTF-8 and the body well-formed.
                    LocaleCase{"WellFormedBodyOnUtf8ConsoleAsReceived",
                               "C.UTF-8",
                               frame("@STATUS@caf\xC3\xA9 " + yi_utf8),
                               {"out caf\xC3\xA9 " + yi_utf8},
                               false},
                    LocaleCase{"MalformedBodyOnUtf8ConsoleRepaired",
                               "C.UTF-8",
                               frame("@STATUS@caf\xE9 \xFF"),
                               {"out caf\xEF\xBF\xBD \xEF\xBF\xBD"},
                               false},
                    LocaleCase{"WellFormedBodyOnLatin1ConsoleConverted",
                               "fr_FR.ISO-8859-1",
                               frame("@STATUS@caf\xC3\xA9 " + yi_utf8),
                               {"out caf\xE9 ?"},
                               false},
                    LocaleCase{"MalformedBodyOnLatin1ConsoleRepairedAndConverted",
                               "fr_FR.ISO-8859-1",
                               frame("@WARNING@caf\xE9 \xC3\xA9"),
                               {"log caf? \xE9"},
                               false}),
    [](const testing::TestParamInfo<LocaleCase>& info) { return info.param.name; });

}  // namespace
}  // namespace vek
