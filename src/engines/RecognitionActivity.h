#pragma once
#include <array>
#include <mutex>

namespace cantavo {

// Counts the recognitions running for captions and for worship, so that a slow worship window can
// tell how many caption recognitions ran beside it. Safe from any thread.
class RecognitionActivity {
public:
    enum class Kind { captions, worship };
    struct Count {
        int running = 0;
        int began = 0;  // since launch
        bool operator==(const Count&) const = default;
    };

    // The application's one instance.
    static RecognitionActivity& shared();

    void begin(Kind kind);
    // The running count never goes below 0.
    void end(Kind kind);
    Count count(Kind kind) const;

private:
    mutable std::mutex lock_;
    std::array<Count, 2> counts_{};
};

}  // namespace cantavo
