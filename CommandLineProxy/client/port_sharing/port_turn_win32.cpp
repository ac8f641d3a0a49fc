// The port's turn on Windows: a mutex in the machine's Global\ namespace, as the
// port is the machine's. Services, scheduled tasks and every user's desktop
// sessions take turns on it; its security descriptor lets everyone wait for
// it and take it, and nobody change it.
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <system_error>
#include <utility>
#include <vector>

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

// A mutex whose holder ended without releasing it is abandoned: the system
// hands it to the next waiter, for whom it is a free turn.
TurnState wait_for_mutex(HANDLE mutex, DWORD milliseconds, const std::string& name, std::string& failure) {
    switch (WaitForSingleObject(mutex, milliseconds)) {
        case WAIT_OBJECT_0:
        case WAIT_ABANDONED:
            return TurnState::held;
        case WAIT_TIMEOUT:
            return TurnState::busy;
        default:
            failure = "cannot wait for the mutex " + name + ": " + reason(GetLastError());
            return TurnState::unavailable;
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

// The user of this process, and the owner its new objects get (the Administrators group for an
// elevated administrator); empty where the system does not say.
struct OwnSids {
    std::vector<char> user;
    std::vector<char> owner;
};

std::vector<char> token_information(HANDLE token, TOKEN_INFORMATION_CLASS kind) {
    DWORD size = 0;
    GetTokenInformation(token, kind, nullptr, 0, &size);
    std::vector<char> information(size);
    if (size == 0 || !GetTokenInformation(token, kind, information.data(), size, &size)) return {};
    return information;
}

OwnSids own_sids() {
    OwnSids sids;
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return sids;
    sids.user = token_information(token, TokenUser);
    sids.owner = token_information(token, TokenOwner);
    CloseHandle(token);
    return sids;
}

PSID user_sid(OwnSids& sids) { return reinterpret_cast<TOKEN_USER*>(sids.user.data())->User.Sid; }
PSID owner_sid(OwnSids& sids) { return reinterpret_cast<TOKEN_OWNER*>(sids.owner.data())->Owner; }

// A run that holds the turn marks it as its user's with a second mutex, named
// after the turn and the user and usable by that user alone, which it holds
// only while it holds the turn: taken after the turn, given up before it. Its
// user's other runs that wait can then tell that the turn is their user's. A
// mark that another user made first under that name is never trusted: its
// owner is that user, which no one can make another user's.
// The user's SID as text (S-1-5-...); empty where the system does not say.
std::wstring sid_text(OwnSids& sids) {
    LPWSTR sid = nullptr;
    if (sids.user.empty() || !ConvertSidToStringSidW(user_sid(sids), &sid)) return {};
    std::wstring text(sid);
    LocalFree(sid);
    return text;
}

std::wstring mark_name(const std::string& turn_name, const std::wstring& sid) {
    return utf8_to_wide(turn_name) + L"-holder-" + sid;
}

bool made_by_this_user(HANDLE object, OwnSids& sids) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(object, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                        &descriptor) != ERROR_SUCCESS) {
        return false;
    }
    const bool ours = owner != nullptr &&
                      (EqualSid(owner, user_sid(sids)) || (!sids.owner.empty() && EqualSid(owner, owner_sid(sids))));
    LocalFree(descriptor);
    return ours;
}

// A waiter that looks whether the mark is held holds it itself for a moment: the run that has just
// taken the turn waits that long for its mark.
constexpr DWORD mark_taken_within_ms = 1000;

// Holds the mark for a run that has just taken the turn; none where it cannot.
HANDLE take_mark(const std::string& turn_name) {
    OwnSids sids = own_sids();
    const std::wstring sid = sid_text(sids);
    if (sid.empty()) return nullptr;
    const std::wstring name = mark_name(turn_name, sid);
    // This user alone may use it.
    const std::wstring security = L"D:P(A;;0x001F0001;;;" + sid + L")";
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(security.c_str(), SDDL_REVISION_1, &descriptor,
                                                              nullptr)) {
        return nullptr;
    }
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    const HANDLE mark = CreateMutexExW(&attributes, name.c_str(), 0, SYNCHRONIZE | MUTEX_MODIFY_STATE | READ_CONTROL);
    LocalFree(descriptor);
    if (mark == nullptr) return nullptr;
    const DWORD taken = made_by_this_user(mark, sids) ? WaitForSingleObject(mark, mark_taken_within_ms) : WAIT_FAILED;
    if (taken != WAIT_OBJECT_0 && taken != WAIT_ABANDONED) {
        CloseHandle(mark);
        return nullptr;
    }
    return mark;
}

// Whether a run of this user holds the turn: its mark is there, this user's, and held by another
// thread, which shows in that this one cannot take it at once. One that can is given back at once.
bool this_users_mark_is_held(const std::string& turn_name) {
    OwnSids sids = own_sids();
    const std::wstring sid = sid_text(sids);
    if (sid.empty()) return false;
    const HANDLE mark =
        OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE | READ_CONTROL, FALSE, mark_name(turn_name, sid).c_str());
    if (mark == nullptr) return false;
    bool held = false;
    if (made_by_this_user(mark, sids)) {
        switch (WaitForSingleObject(mark, 0)) {
            case WAIT_TIMEOUT:
                held = true;
                break;
            // Free, or left by a run that died: not held.
            case WAIT_OBJECT_0:
            case WAIT_ABANDONED:
                ReleaseMutex(mark);
                break;
            default:
                break;
        }
    }
    CloseHandle(mark);
    return held;
}

}  // namespace

std::string port_turn_name() { return "Global\\VEK-Converter-CLI-turn-127.0.0.1-8086"; }

// The turn's mutex, and the mark that says it is this user's while this run holds it; none until made.
struct PortTurn::Hold {
    HANDLE mutex = nullptr;
    HANDLE mark = nullptr;
};

namespace {

// What a call to the turn's mutex came to, kept; where another run has the turn, whose it is as
// far as can be told.
TurnState settle(PortTurn::Hold& hold, TurnState state, const std::string& name, bool& held, TurnHolder& holder) {
    held = state == TurnState::held;
    if (held && hold.mark == nullptr) hold.mark = take_mark(name);
    if (state == TurnState::busy) {
        // Windows does not say whose thread holds a mutex: only this user's mark can tell.
        holder = this_users_mark_is_held(name) ? TurnHolder{TurnHolder::Whose::this_user, {}} : TurnHolder{};
    }
    return state;
}

}  // namespace

PortTurn::PortTurn(std::string name) : name_(std::move(name)), hold_(std::make_unique<Hold>()) {}

PortTurn::~PortTurn() {
    if (hold_->mark != nullptr) {
        ReleaseMutex(hold_->mark);
        CloseHandle(hold_->mark);
    }
    if (hold_->mutex == nullptr) return;
    if (held_) ReleaseMutex(hold_->mutex);
    CloseHandle(hold_->mutex);
}

TurnState PortTurn::try_take() {
    if (held_) return TurnState::held;
    if (hold_->mutex == nullptr) {
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(turn_security, SDDL_REVISION_1, &descriptor,
                                                                  nullptr)) {
            failure_ = "cannot describe who may use the mutex " + name_ + ": " + reason(GetLastError());
            return TurnState::unavailable;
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
            return TurnState::unavailable;
        }
        hold_->mutex = mutex;
    }
    return settle(*hold_, wait_for_mutex(hold_->mutex, 0, name_, failure_), name_, held_, holder_);
}

TurnState PortTurn::wait() {
    const TurnState state = try_take();
    if (state != TurnState::busy) return state;
    return settle(*hold_, wait_for_mutex(hold_->mutex, INFINITE, name_, failure_), name_, held_, holder_);
}

}  // namespace vek
