// Entry of VEK-Converter-CLI: starts the converter, runs the exchange, returns its status.
#include <chrono>
#include <clocale>
#include <exception>
#include <string>

#include "base/client_state.hpp"
#include "base/console.hpp"
#include "base/exit_status.hpp"
#include "exchange/connection.hpp"
#include "exchange/exchange_state.hpp"
#include "front_end/command_line.hpp"
#include "front_end/launcher.hpp"
#include "front_end/process.hpp"
#include "front_end/program_dir.hpp"
#include "front_end/request_text.hpp"
#include "port_sharing/port_turn.hpp"
#include "port_sharing/port_view.hpp"
#include "port_sharing/turn_release.hpp"
#include "protocol/text_encoding.hpp"

namespace {

std::int32_t run(int argc, char* argv[]) {
    using vek::client_state;
    using vek::exchange_state;
    // A locale that cannot be set leaves the C locale, for which UTF-8 stands in.
    static_cast<void>(std::setlocale(LC_ALL, ""));
    const vek::CommandLine command_line = vek::read_command_line(argc, argv);
    // A request that the converter could read as other arguments than those typed would act on
    // files nobody named: such a run ends before it starts or sends anything.
    std::string failure = command_line.failure;
    if (failure.empty()) failure = vek::misreadable_argument(command_line.arguments).value_or("");
    if (!failure.empty()) {
        vek::write_line(vek::ConsoleStream::error, vek::error_prefix, failure);
        return vek::exit_status::failure;
    }
    // The process-wide record is made at its first use, here, where a failure to make it (the I/O
    // service needs descriptors) is reported like any other.
    client_state().program_dir = vek::program_directory(command_line.program_path);
    client_state().request_text = vek::join_arguments(command_line.arguments);

    // The port is one for every run that would meet there: they take turns,
    // each starting its converter only once the one before is out of the way.
    vek::PortTurn turn(vek::port_turn_name());
    vek::take_turn(turn);

    // Dropped without waiting when run returns: the converter keeps running on
    // its own, and its launcher ends with the process.
    vek::Launcher launcher;
    // A converter that cannot start fails within this second; one that starts
    // keeps the launcher blocked, and the first attempt is made after it.
    launcher.wait_for(std::chrono::seconds(1));
    if (!client_state().converter_failed) {
        vek::start_connect();
        client_state().io_service.run();
    }
    client_state().io_service.stop();
    // Settled before the turn is given up; holding it on never changes it.
    const std::int32_t exit_code = client_state().exit_code;
    // A run refused for another user's program has no converter of its own on the port to wait for.
    if (exchange_state().peer_refused) return exit_code;
    vek::wait_while_converter_holds_port(
        [&](std::chrono::milliseconds limit) { return launcher.wait_for(limit); },
        [] { return vek::this_users_listener_at(vek::system_sockets(), client_state().converter_endpoint); });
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
        return vek::process_exit_status(vek::exit_status::failure);
    }
}
