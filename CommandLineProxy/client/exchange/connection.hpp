// Reaching the converter's port, retrying every second until it listens.
#pragma once

#include <boost/system/error_code.hpp>
#include <string_view>

namespace vek {

inline constexpr std::string_view peer_of_another_user =
    "127.0.0.1:8086 is held by a program of another user; nothing was sent";
inline constexpr std::string_view peer_not_told =
    "the system does not say whose program holds 127.0.0.1:8086; nothing was sent";

// Starts one connection attempt, unless the converter's command has failed.
void start_connect();

// Completion of an attempt: on success, where the program that took the connection is the user's
// own (docs/port-owner.md), sends the request and starts reading;
// on failure warns and schedules the next attempt one second later.
void handle_connect(const boost::system::error_code& result);

// Completion of the wait between attempts.
void handle_retry_wait(const boost::system::error_code& result);

}  // namespace vek
