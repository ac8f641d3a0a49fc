// The user's turn on Windows: a mutex in the session's own namespace.
#include <windows.h>
#include <sddl.h>

#include <system_error>
#include <utility>

#include "front_end/user_turn.hpp"
#include "protocol/text_encoding.hpp"
#include "protocol/wide_text.hpp"

namespace vek {
namespace {

std::string reason(DWORD error) { return ansi_to_utf8(std::system_category().message(static_cast<int>(error))); }

// The user's SID as text, or empty where the system does not say.
std::string own_sid_text() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
    std::string text;
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::string storage(size, '\0');
    if (size > 0 && GetTokenInformation(token, TokenUser, storage.data(), size, &size)) {
        LPWSTR sid_text = nullptr;
        if (ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(storage.data())->User.Sid, &sid_text)) {
            text = wide_to_utf8(sid_text);
            LocalFree(sid_text);
        }
    }
    CloseHandle(token);
    return text;
}

HANDLE mutex_of(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// A mutex whose holder ended without releasing it is abandoned: the system
// hands it to the next waiter, for whom it is a free turn.
turn_state wait_for_mutex(HANDLE mutex, DWORD milliseconds, const std::string& name, std::string& failure) {
    switch (WaitForSingleObject(mutex, milliseconds)) {
        case WAIT_OBJECT_0:
        case WAIT_ABANDONED:
            return turn_state::held;
        case WAIT_TIMEOUT:
            return turn_state::busy;
        default:
            failure = "cannot wait for the mutex " + name + ": " + reason(GetLastError());
            return turn_state::unavailable;
    }
}

}  // namespace

TurnPlace users_turn_place() {
    // Local\ is this session's namespace; an object in Global\ could be made
    // first, and held, by another account's program. The user's SID keeps the
    // runs of another account in the same session apart: they meet the check
    // of the converter's owner instead.
    const std::string sid = own_sid_text();
    return {{}, "Local\\VEK-Converter-CLI-turn" + (sid.empty() ? std::string() : "-" + sid)};
}

UserTurn::UserTurn(TurnPlace place) : place_(std::move(place)) {}

UserTurn::~UserTurn() {
    if (handle_ == -1) return;
    if (held_) ReleaseMutex(mutex_of(handle_));
    CloseHandle(mutex_of(handle_));
}

turn_state UserTurn::try_take() {
    if (held_) return turn_state::held;
    if (handle_ == -1) {
        // Not inheritable (no security attributes): the converter's
        // interpreter must never hold the turn.
        const HANDLE mutex = CreateMutexW(nullptr, FALSE, utf8_to_wide(place_.name).c_str());
        if (mutex == nullptr) {
            failure_ = "cannot make the mutex " + place_.name + ": " + reason(GetLastError());
            return turn_state::unavailable;
        }
        handle_ = reinterpret_cast<std::intptr_t>(mutex);
    }
    const turn_state state = wait_for_mutex(mutex_of(handle_), 0, place_.name, failure_);
    held_ = state == turn_state::held;
    return state;
}

turn_state UserTurn::wait() {
    const turn_state state = try_take();
    if (state != turn_state::busy) return state;
    const turn_state waited = wait_for_mutex(mutex_of(handle_), INFINITE, place_.name, failure_);
    held_ = waited == turn_state::held;
    return waited;
}

}  // namespace vek
