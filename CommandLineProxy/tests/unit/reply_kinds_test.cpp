// Kind markers noted one '@' at a time: which marker starts there, and only the first of each kind.
#include "protocol/reply_kinds.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vek {
namespace {

constexpr std::size_t none = std::string_view::npos;

struct Noted {
    std::size_t complete, error, warning, status;
};

bool operator==(const KindMarkers& found, const Noted& expected) {
    return found.complete == expected.complete && found.error == expected.error && found.warning == expected.warning &&
           found.status == expected.status;
}

TEST(NoteKindMarker, NotesTheMarkerThatBeginsAtTheAtSign) {
    struct Case {
        const char* text;
        std::size_t at;
        Noted expected;
    };
    const Case cases[] = {
        {"@COMPLETE@", 0, {0, none, none, none}},
        {"x@ERROR@", 1, {none, 1, none, none}},
        {"@WARNING@ disk", 0, {none, none, 0, none}},
        {"ab@STATUS@", 2, {none, none, none, 2}},
        // Cut short or misspelt: no marker.
        {"@WARNING", 0, {none, none, none, none}},
        {"@STATU@", 0, {none, none, none, none}},
        {"@Error@", 0, {none, none, none, none}},
        {"@X@", 0, {none, none, none, none}},
        // An '@' that is the text's last byte has no letter after it.
        {"text@", 4, {none, none, none, none}},
        {"@", 0, {none, none, none, none}},
    };
    for (const Case& c : cases) {
        // Held in a string of its own, so reading past the text's end is caught.
        const std::string text = c.text;
        KindMarkers found;
        note_kind_marker(text, c.at, found);
        EXPECT_TRUE(found == c.expected) << c.text << " at " << c.at;
    }
}

TEST(NoteKindMarker, KeepsTheFirstOfEachKindAndNotesOtherKindsBeside) {
    const std::string text = "@ERROR@a@ERROR@b@STATUS@";
    KindMarkers found;
    for (std::size_t at : {0, 8, 16}) note_kind_marker(text, at, found);
    EXPECT_TRUE(found == (Noted{none, 0, none, 16}));
}

}  // namespace
}  // namespace vek
