#pragma once

namespace cantavo {

// Whether the network is usable, as the connectivity watch last reported: true while the network
// path is up and requests to the service are not failing. It reads true until the watch has said
// otherwise, so a process without one treats every load as online. Safe from any thread.
class OnlineSnapshot {
public:
    static bool read();
    static void write(bool online);
};

}  // namespace cantavo
