/*
 * Converts floats to and from half precision through their bit patterns, and sets up the storage
 * of dense arrays. The array constructor takes the element width from elementSize, multiplies the
 * dimensions under an overflow check, derives strides and then allocates. Bad shapes and failed
 * allocations both surface as ArrayAllocationFailed, so callers have one error to handle.
 */
#include "platform/speech/WhisperRuntime.h"

#include <bit>
#include <cmath>
#include <limits>
#include <new>

namespace cantavo {

Float16 Float16::from(float value) {
    const std::uint32_t x = std::bit_cast<std::uint32_t>(value);
    const std::uint16_t sign = static_cast<std::uint16_t>((x >> 16) & 0x8000u);
    const std::uint32_t magnitude = x & 0x7FFFFFFFu;
    if (magnitude >= 0x7F800000u) {  // infinity or NaN
        // The extra bit keeps a NaN from turning into infinity; its payload is dropped.
        return {static_cast<std::uint16_t>(sign | 0x7C00u | (magnitude > 0x7F800000u ? 0x200u : 0u))};
    }
    // The bound is 65520, halfway between 65504 and 65536, where the tie goes upward.
    if (magnitude >= 0x477FF000u) return {static_cast<std::uint16_t>(sign | 0x7C00u)};  // rounds past 65504
    if (magnitude < 0x38800000u) {
        // Subnormal in half precision (or zero): round the value to a multiple of 2^-24.
        const float scaled = std::bit_cast<float>(magnitude) * 16777216.0f;  // exact: a power of two
        // Rounding up to 1024 gives 0x400, which is already the smallest normal number. Ties go to
        // even under the default rounding mode.
        return {static_cast<std::uint16_t>(sign | static_cast<std::uint16_t>(std::nearbyint(scaled)))};
    }
    // Normal: rebias the exponent and round the mantissa to 10 bits, ties to even.
    const std::uint32_t rebased = magnitude - 0x38000000u;
    // The subtraction moves the exponent bias from 127 to 15: 1.0f is 0x3F800000, becomes
    // 0x07800000, and shifts down to 0x3C00.
    const std::uint32_t lower = rebased & 0x1FFFu;
    std::uint32_t half = rebased >> 13;
    // A carry out of the mantissa correctly raises the exponent.
    if (lower > 0x1000u || (lower == 0x1000u && (half & 1u))) ++half;
    return {static_cast<std::uint16_t>(sign | half)};
}

float Float16::value() const {
    const std::uint32_t sign = static_cast<std::uint32_t>(bits & 0x8000u) << 16;
    const std::uint32_t exponent = (bits >> 10) & 0x1Fu;
    const std::uint32_t mantissa = bits & 0x3FFu;
    float magnitude;
    // Normal values regain their implicit leading bit: 0x3C00 gives 1024 * 2^(15-25) = 1.
    if (exponent == 0) magnitude = std::ldexp(static_cast<float>(mantissa), -24);
    else if (exponent == 31)
        magnitude = mantissa ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity();
    else magnitude = std::ldexp(static_cast<float>(mantissa | 0x400u), static_cast<int>(exponent) - 25);
    // Negating the magnitude preserves negative zero.
    return sign ? -magnitude : magnitude;
}

std::size_t elementSize(MultiArrayType type) {
    switch (type) {
        case MultiArrayType::float16: return 2;
        case MultiArrayType::float32: return 4;
        case MultiArrayType::int32: return 4;
    }
    return 4;
}

namespace {

std::string shapeText(const std::vector<int>& shape) {
    std::string out = "[";
    for (std::size_t i = 0; i < shape.size(); ++i) out += (i ? ", " : "") + std::to_string(shape[i]);
    return out + "]";
}

}  // namespace

MultiArray::MultiArray(std::vector<int> shape, MultiArrayType type, ArrayMemory memory)
    : shape_(std::move(shape)), type_(type), memory_(memory) {
    const std::size_t size = elementSize(type);
    // An empty shape keeps this at 1, so the array holds one element.
    std::size_t count = 1;
    for (int dimension : shape_) {
        if (dimension < 0) throw ArrayAllocationFailed("A multi-array cannot have the shape " + shapeText(shape_));
        const auto d = static_cast<std::size_t>(dimension);
        // Dividing the limit avoids overflowing in the test itself; a zero dimension is skipped
        // because it cannot be a divisor.
        if (d != 0 && count > std::numeric_limits<std::size_t>::max() / size / d) {
            throw ArrayAllocationFailed("A multi-array of shape " + shapeText(shape_) + " is too large");
        }
        count *= d;
    }
    strides_.assign(shape_.size(), 1);
    // Strides count elements, not bytes: shape [2, 3, 4] gives 12, 4, 1. A zero dimension counts
    // as 1 here, so outer strides do not collapse to zero.
    for (std::size_t i = shape_.size(); i > 1; --i) {
        strides_[i - 2] = strides_[i - 1] * std::max(shape_[i - 1], 1);
    }
    count_ = count;
    try {
        bytes_.resize(count * size);
    } catch (const std::bad_alloc&) {
        throw ArrayAllocationFailed("Could not allocate a multi-array of shape " + shapeText(shape_));
    }
}

}  // namespace cantavo
