// Error codes are read by lexical_cast, whose grammar is exactly the protocol's.
#include "protocol/error_code.hpp"

#include <boost/lexical_cast.hpp>

namespace vek {

std::optional<std::int32_t> parse_error_code(std::string_view code_text) {
    try {
        return boost::lexical_cast<std::int32_t>(code_text.data(), code_text.size());
    } catch (const boost::bad_lexical_cast&) {
        return std::nullopt;
    }
}

}  // namespace vek
