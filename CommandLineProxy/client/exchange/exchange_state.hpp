// What the exchange keeps from one of its completion handlers to the next.
#pragma once

#include "exchange/reply_intake.hpp"
#include "port_sharing/owner_facts.hpp"

namespace vek {

struct ExchangeState {
    // What has arrived from the converter and may still belong to a frame.
    ReplyIntake reply_intake;
    // Who could take the current connection attempt, looked at just before it (docs/port-owner.md).
    CoveringListeners seen_before_connecting;
    // Nothing was sent: the program on the port is not known to be the user's own. The run has no
    // converter of its own on the port to wait for at the end.
    bool peer_refused = false;
};

// Made at the first call, like client_state(), which main makes first.
ExchangeState& exchange_state();

}  // namespace vek
