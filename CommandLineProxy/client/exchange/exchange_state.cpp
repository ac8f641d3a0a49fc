// The one instance of the exchange's record.
#include "exchange/exchange_state.hpp"

namespace vek {

ExchangeState& exchange_state() {
    // Never deleted, as the process-wide record is not.
    static ExchangeState& state = *new ExchangeState();
    return state;
}

}  // namespace vek
