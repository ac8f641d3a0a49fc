// The port's turn on Windows: a mutex in the machine's Global\ namespace, as the
// port is the machine's. Services, scheduled tasks and every user's desktop
// sessions take turns on it; its security descriptor lets everyone wait for
// it and take it, and nobody change it.
#include <windows.h>
#include <sddl.h>

#include <system_error>
#include <utility>

#include "port_sharing/port_turn.hpp"
#include "protocol/text_encoding.hpp"
#include "protocol/wide_text.hpp"

namespace vek {
namespace {

// Waiting for a mutex and releasing it is all a run does with it.
constexpr DWORD turn_access = SYNCHRONIZE | MUTEX_MODIFY_STATE;
// Everyone (WD) may do just that.
constexpr wchar_t turn_security[] = L"D:(A;;0x00100001;;;WD)";
static_assert(turn_access == 0x00100001, "the descriptor grants what a run asks for");

std::string reason(DWORD error) { return ansi_to_utf8(std::system_category().message(static_cast<int>(error))); }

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

// Why the mutex cannot be had, in words that say what stands in the way.
std::string why_not(const std::string& name, DWORD error) {
    switch (error) {
        case ERROR_ACCESS_DENIED:
            return "the mutex " + name + " was made by a program that lets no one else use it";
        case ERROR_INVALID_HANDLE:
            return name + " is taken by an object that is not a mutex";
        default:
            return "cannot make the mutex " + name + ": " + reason(error);
    }
}

}  // namespace

std::string port_turn_name() { return "Global\\VEK-Converter-CLI-turn-127.0.0.1-8086"; }

PortTurn::PortTurn(std::string name) : name_(std::move(name)) {}

PortTurn::~PortTurn() {
    if (handle_ == -1) return;
    if (held_) ReleaseMutex(mutex_of(handle_));
    CloseHandle(mutex_of(handle_));
}

turn_state PortTurn::try_take() {
    if (held_) return turn_state::held;
    if (handle_ == -1) {
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(turn_security, SDDL_REVISION_1, &descriptor,
                                                                  nullptr)) {
            failure_ = "cannot describe who may use the mutex " + name_ + ": " + reason(GetLastError());
            return turn_state::unavailable;
        }
        // Not inheritable: the converter's interpreter must never hold the turn.
        SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
        // Asks for no more than the descriptor grants, so that a mutex another
        // run made is opened as well as a new one.
        const HANDLE mutex = CreateMutexExW(&attributes, utf8_to_wide(name_).c_str(), 0, turn_access);
        const DWORD error = GetLastError();
        LocalFree(descriptor);
        if (mutex == nullptr) {
            failure_ = why_not(name_, error);
            return turn_state::unavailable;
        }
        handle_ = reinterpret_cast<std::intptr_t>(mutex);
    }
    const turn_state state = wait_for_mutex(mutex_of(handle_), 0, name_, failure_);
    held_ = state == turn_state::held;
    return state;
}

turn_state PortTurn::wait() {
    const turn_state state = try_take();
    if (state != turn_state::busy) return state;
    const turn_state waited = wait_for_mutex(mutex_of(handle_), INFINITE, name_, failure_);
    held_ = waited == turn_state::held;
    return waited;
}

}  // namespace vek
