/*
 * Turns real samples into bin powers, and a real spectrum back into samples, with one transform of
 * fixed size. Both directions work in the buffers owned by `setup_`: fill the input, run the
 * transform, copy the result out. Calls overwrite those buffers, so one object must not serve two
 * threads at once.
 */
#include "analysis/RealFFT.h"

#include "platform/Fft.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void fault(const char* what, long value) {
    std::fprintf(stderr, "RealFFT: %s (%ld)\n", what, value);
    std::abort();
}

}  // namespace

RealFFT::RealFFT(int size) {
    if (size < 2 || !std::has_single_bit(static_cast<unsigned>(size)))
        fault("size must be a power of two of at least 2", size);
    size_ = size;
    // The exponent of the power of two: 8192 gives 13.
    log2n_ = static_cast<unsigned>(std::countr_zero(static_cast<unsigned>(size)));
    setup_ = std::make_unique<Fft>(static_cast<std::size_t>(size));
}

RealFFT::~RealFFT() = default;
RealFFT::RealFFT(RealFFT&&) noexcept = default;
RealFFT& RealFFT::operator=(RealFFT&&) noexcept = default;

std::vector<float> RealFFT::powerSpectrum(std::span<const float> input) {
    const std::size_t n = static_cast<std::size_t>(size_);
    const std::size_t used = std::min(n, input.size());
    float* samples = setup_->samples();
    std::copy_n(input.begin(), used, samples);
    // Short input is padded with zeros; without this the buffer's earlier contents would enter the
    // transform.
    std::fill(samples + used, samples + n, 0.0f);
    setup_->forward();
    const std::complex<float>* bins = setup_->bins();
    // The packed transform this stands for yields twice the plain DFT; the factor is kept so
    // that levels computed from the result stay comparable.
    std::vector<float> power(n / 2);
    // Bin 0 of real input has no imaginary part. Doubling before squaring matches the factor 4 on
    // the other bins.
    const float dc = 2.0f * bins[0].real();
    power[0] = dc * dc;
    for (std::size_t k = 1; k < n / 2; ++k) power[k] = 4.0f * std::norm(bins[k]);
    return power;
}

std::vector<float> RealFFT::inverseOfRealSpectrum(std::span<const float> spectrum) {
    const std::size_t n = static_cast<std::size_t>(size_);
    if (spectrum.size() != n / 2) fault("spectrum must hold size / 2 values", long(spectrum.size()));
    std::complex<float>* bins = setup_->bins();
    for (std::size_t k = 0; k < n / 2; ++k) bins[k] = {spectrum[k], 0.0f};
    // The input has no value for bin n / 2, and the buffer may still hold one from an earlier
    // call.
    bins[n / 2] = {0.0f, 0.0f};
    setup_->inverse();
    const float* samples = setup_->samples();
    return std::vector<float>(samples, samples + n);
}
