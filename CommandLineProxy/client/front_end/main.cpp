// Entry of VEK-Converter-CLI: starts the converter, runs the exchange, returns its status.
#include <chrono>
#include <clocale>
#include <exception>

#include "exchange/connection.hpp"
#include "front_end/client_state.hpp"
#include "front_end/command_line.hpp"
#include "front_end/console.hpp"
#include "front_end/launcher.hpp"
#include "front_end/process.hpp"
#include "front_end/program_dir.hpp"
#include "front_end/request_text.hpp"
#include "front_end/user_turn.hpp"
#include "protocol/text_encoding.hpp"

namespace {

// How long a finished run keeps its turn while its converter's command is
// still running: a converter that still listens would take the next run's
// connection or keep the next converter off the port. A converter that stays
// longer does not hold the CLI up beyond this.
constexpr std::chrono::seconds converter_end_limit{5};

std::int32_t run(int argc, char* argv[]) {
    using vek::client_state;
    // A locale that cannot be set leaves the C locale, for which UTF-8 stands in.
    static_cast<void>(std::setlocale(LC_ALL, ""));
    const vek::CommandLine command_line = vek::read_command_line(argc, argv);
    client_state.program_dir = vek::program_directory(command_line.program_path);
    client_state.request_text = vek::join_arguments(command_line.arguments);

    // The port is one for all of the user's runs: they take turns, each
    // starting its converter only once the one before is out of the way.
    vek::UserTurn turn(vek::users_turn_place());
    if (!vek::take_turn(turn)) return 1;

    // Dropped without waiting when run returns: the converter keeps running on
    // its own, and its launcher ends with the process.
    vek::Launcher launcher;
    // A converter that cannot start fails within this second; one that starts
    // keeps the launcher blocked, and the first attempt is made after it.
    launcher.wait_for(std::chrono::seconds(1));
    if (!client_state.converter_failed) {
        vek::start_connect();
        client_state.io_service.run();
    }
    client_state.io_service.stop();
    // Settled before the converter's end is waited for; that wait never changes it.
    const std::int32_t exit_code = client_state.exit_code;
    launcher.wait_for(converter_end_limit);
    return exit_code;
}

}  // namespace

int main(int argc, char* argv[]) {
    vek::prepare_process();
    vek::prepare_console();
    try {
        return vek::process_exit_status(run(argc, argv));
    } catch (const std::exception& failure) {
        // Nothing in the exchange expects to throw; if something does, the
        // run still ends as a failure with a message.
        vek::write_line(vek::ConsoleStream::error, vek::error_prefix, vek::ansi_to_utf8(failure.what()));
        return 1;
    }
}
