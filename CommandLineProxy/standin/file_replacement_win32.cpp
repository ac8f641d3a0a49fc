// Replacing a file's content whole on Windows: a new file beside it, written, flushed and moved over it.
#include "file_replacement.hpp"

#include <windows.h>

#include <algorithm>

#include "temporary_name.hpp"

namespace vek_standin {
namespace {

// Enough for leftovers of killed stand-ins and for others writing beside the same file at once.
constexpr unsigned name_attempts = 100;

// A new file of the writer's own beside `file`, shared with no one, or INVALID_HANDLE_VALUE.
// CREATE_NEW never opens what is there already; the file takes the directory's inherited rights,
// as a plain create gives them.
HANDLE create_beside(const std::filesystem::path& file, std::filesystem::path& created) {
    for (unsigned attempt = 0; attempt < name_attempts; ++attempt) {
        created = temporary_path_beside(file, attempt);
        const HANDLE handle =
            CreateFileW(created.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE) return handle;
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
    }
    return INVALID_HANDLE_VALUE;
}

bool write_all(HANDLE handle, std::string_view content) {
    while (!content.empty()) {
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(content.size(), 1U << 30));
        DWORD written = 0;
        if (!WriteFile(handle, content.data(), chunk, &written, nullptr) || written == 0) return false;
        content.remove_prefix(written);
    }
    return true;
}

}  // namespace

bool replace_file_whole(const std::filesystem::path& file, std::string_view content) {
    std::filesystem::path temporary;
    const HANDLE handle = create_beside(file, temporary);
    if (handle == INVALID_HANDLE_VALUE) return false;
    bool complete = write_all(handle, content) && FlushFileBuffers(handle) != 0;
    complete = CloseHandle(handle) != 0 && complete;
    // Replaces an existing file in one step, but neither a read-only one nor one that another
    // program holds open without sharing it for deletion: a plain write fails on those too.
    // Without MOVEFILE_COPY_ALLOWED, a copy that would not be whole is never made. Not
    // std::filesystem::rename: one C++ library's cannot replace a file, another's may copy.
    if (complete && MoveFileExW(temporary.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    DeleteFileW(temporary.c_str());
    return false;
}

}  // namespace vek_standin
