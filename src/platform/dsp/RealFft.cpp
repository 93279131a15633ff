/*
 * Owns an FFTW plan together with the two buffers it was made for. The constructor gets all three
 * or throws, transform() runs the plan on those buffers, and a move hands them over and leaves the
 * source empty. Making and destroying plans go through one process-wide lock; running a plan does
 * not.
 */
#include "platform/dsp/RealFft.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <stdexcept>
#include <utility>

#include <fftw3.h>

namespace cantavo {
namespace {

// FFTW's planner keeps global state: making and destroying plans must not overlap.
std::mutex& plannerLock() {
    static std::mutex lock;
    return lock;
}

}  // namespace

RealFft::RealFft(int size) : size_(size) {
    if (size <= 0) throw std::invalid_argument("RealFft: the size must be positive");
    std::lock_guard guard(plannerLock());
    input_ = static_cast<float*>(fftwf_malloc(sizeof(float) * static_cast<std::size_t>(size)));
    // n real samples give n / 2 + 1 bins: 400 give 201. The casts hold because std::complex<float>
    // and fftwf_complex are both two floats, real part first.
    output_ =
        static_cast<std::complex<float>*>(fftwf_malloc(sizeof(fftwf_complex) * static_cast<std::size_t>(size / 2 + 1)));
    if (input_ != nullptr && output_ != nullptr) {
        // Estimate rather than measure: the plan is made at once, and the same on every run.
        plan_ = fftwf_plan_dft_r2c_1d(size, input_, reinterpret_cast<fftwf_complex*>(output_), FFTW_ESTIMATE);
    }
    // The destructor does not run when a constructor throws, so both buffers are freed here;
    // fftwf_free accepts null.
    if (plan_ == nullptr) {
        fftwf_free(input_);
        fftwf_free(output_);
        throw std::bad_alloc();
    }
    std::fill_n(input_, size, 0.0f);
    std::fill_n(output_, size / 2 + 1, std::complex<float>{});
}

RealFft::~RealFft() { release(); }

RealFft::RealFft(RealFft&& other) noexcept
    : size_(std::exchange(other.size_, 0)),
      input_(std::exchange(other.input_, nullptr)),
      output_(std::exchange(other.output_, nullptr)),
      plan_(std::exchange(other.plan_, nullptr)) {}

RealFft& RealFft::operator=(RealFft&& other) noexcept {
    if (this != &other) {
        release();
        size_ = std::exchange(other.size_, 0);
        input_ = std::exchange(other.input_, nullptr);
        output_ = std::exchange(other.output_, nullptr);
        plan_ = std::exchange(other.plan_, nullptr);
    }
    return *this;
}

// A null plan means there are no buffers either, so an emptied object needs no lock.
void RealFft::release() {
    if (plan_ == nullptr) return;
    std::lock_guard guard(plannerLock());
    fftwf_destroy_plan(static_cast<fftwf_plan>(plan_));
    fftwf_free(input_);
    fftwf_free(output_);
    plan_ = nullptr;
    input_ = nullptr;
    output_ = nullptr;
}

void RealFft::transform() {
    if (plan_ != nullptr) fftwf_execute(static_cast<fftwf_plan>(plan_));
}

}  // namespace cantavo
