// Sending the one request once the converter is reached.
#pragma once

#include <boost/system/error_code.hpp>
#include <cstddef>

namespace vek {

// Frames request_text (UTF-8 already: the command line was converted as it was
// read) and starts writing it.
void send_request();

// Completion of the request write. Its outcome shows on the outstanding read,
// so there is nothing to do here.
void handle_write(const boost::system::error_code& result, std::size_t bytes_written);

}  // namespace vek
