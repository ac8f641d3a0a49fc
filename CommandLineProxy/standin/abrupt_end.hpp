// Ending the stand-in the way a killed converter ends: at once, nothing closed or flushed by it.
#pragma once

namespace vek_standin {

// Does not return. The system closes the sockets the way it does for a killed process.
[[noreturn]] void end_abruptly();

}  // namespace vek_standin
