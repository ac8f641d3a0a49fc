// Another program that takes the port's turn name first, with a mutex no one else may use, for as
// long as a case likes. Usage: vek_turn_squatter READY_FILE END_FILE
#include <windows.h>
#include <sddl.h>

#include <cstdio>

#include "port_sharing/port_turn.hpp"
#include "protocol/wide_text.hpp"

namespace {

// Everyone (WD) is denied everything.
constexpr wchar_t denying_everyone[] = L"D:(D;;GA;;;WD)";

bool exists(const char* path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

}  // namespace

// The files are named by the case in plain ASCII, relative to its directory: narrow arguments do.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: vek_turn_squatter READY_FILE END_FILE\n");
        return 2;
    }
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(denying_everyone, SDDL_REVISION_1, &descriptor,
                                                              nullptr)) {
        std::fprintf(stderr, "vek_turn_squatter: no descriptor (error %lu)\n", GetLastError());
        return 1;
    }
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    const HANDLE mutex = CreateMutexW(&attributes, FALSE, vek::utf8_to_wide(vek::port_turn_name()).c_str());
    const DWORD error = GetLastError();
    LocalFree(descriptor);
    // A mutex that was there already has the descriptor of whoever made it: nothing would be shown.
    if (mutex == nullptr || error == ERROR_ALREADY_EXISTS) {
        std::fprintf(stderr, "vek_turn_squatter: the mutex was not made here (error %lu)\n", error);
        return 1;
    }
    const HANDLE ready = CreateFileA(argv[1], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (ready == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "vek_turn_squatter: cannot make %s (error %lu)\n", argv[1], GetLastError());
        return 1;
    }
    CloseHandle(ready);
    // The case creates the file once its run has ended; the mutex goes with this process.
    while (!exists(argv[2])) Sleep(20);
    return 0;
}
