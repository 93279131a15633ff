// Routing netlink messages as the network watch reads them from the kernel: whatever the bytes,
// reading stays inside them, and a buffer without a complete default route and link says nothing
// is there.
#include "FuzzTarget.h"
#include "platform/net/RouteTable.h"

using namespace cantavo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    net::RouteTable table;
    table.absorb({data, size});
    // A default route needs a route message (16 + 12 bytes) with an 8-byte interface attribute,
    // and a link message (16 + 16 bytes).
    if (size < 28 + 8 + 32 && table.satisfied()) fuzz::broken("satisfied by a buffer too short to say so");
    // Absorbing a buffer twice changes nothing.
    const bool once = table.satisfied();
    table.absorb({data, size});
    if (table.satisfied() != once) fuzz::broken("a second reading of the same messages changed the answer");
    return 0;
}
