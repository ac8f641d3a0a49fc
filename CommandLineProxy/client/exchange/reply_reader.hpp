// Reading the converter's replies until completion or a failed read.
#pragma once

#include <boost/system/error_code.hpp>
#include <cstddef>

namespace vek {

// Starts one read of whatever has arrived, up to the room the intake's buffer has.
void read_next();

// Completion of a read: shows the replies that are whole, sets the exit
// status, and reads again unless the exchange is over.
void handle_read(const boost::system::error_code& result, std::size_t bytes_read);

}  // namespace vek
