#pragma once
#include <complex>
#include <span>

namespace cantavo {

// A forward real-to-complex DFT of one fixed length, planned once.
//
// Write the n samples into input(), call transform(), and read the n / 2 + 1 bins from output().
// The bins are the plain, unnormalised DFT sums X[k] = Σ x[j]·e^(−2πi·jk/n) (as numpy.fft.rfft
// gives them). Both buffers are allocated with the plan and reused, so a transform allocates
// nothing. One instance is used by one thread at a time; separate instances may run at once.
class RealFft {
public:
    // `size` must be positive.
    explicit RealFft(int size);
    ~RealFft();
    RealFft(RealFft&& other) noexcept;
    RealFft& operator=(RealFft&& other) noexcept;
    RealFft(const RealFft&) = delete;
    RealFft& operator=(const RealFft&) = delete;

    int size() const { return size_; }
    std::span<float> input() { return {input_, static_cast<std::size_t>(size_)}; }
    void transform();
    std::span<const std::complex<float>> output() const { return {output_, static_cast<std::size_t>(size_ / 2 + 1)}; }

private:
    void release();

    int size_ = 0;
    float* input_ = nullptr;
    std::complex<float>* output_ = nullptr;
    void* plan_ = nullptr;
};

}  // namespace cantavo
