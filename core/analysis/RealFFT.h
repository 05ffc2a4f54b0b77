#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <vector>

class Fft;

// A real-input FFT of one power-of-two length, used for the tempo search's autocorrelation,
// the key detector's spectra and the engine's band meter. Each caller makes its own and uses it
// from one thread at a time; many may exist at once on different threads.
class RealFFT {
public:
    // `size` must be a power of two of at least 2; anything else is a programming error and
    // stops the program, as does a transform set-up that cannot be made.
    explicit RealFFT(int size);
    ~RealFFT();
    RealFFT(RealFFT&&) noexcept;
    RealFFT& operator=(RealFFT&&) noexcept;

    int size() const { return size_; }
    unsigned log2n() const { return log2n_; }

    // The power spectrum of the first min(size, count) samples of `input`, zero-padded to
    // `size`: size ÷ 2 values, P[k] = |2·X_k|² for k = 1 … size/2 − 1 and P[0] = (2·X_0)², with
    // X the plain DFT. The Nyquist bin is not part of the result. No window, no normalisation.
    std::vector<float> powerSpectrum(std::span<const float> input);

    // `spectrum` (exactly size ÷ 2 values; anything else stops the program) taken as the real
    // parts of a spectrum whose imaginary parts and Nyquist term are zero, transformed back
    // without normalisation: size values r[n] = P[0] + 2·Σ(k = 1 … size/2 − 1) P[k]·cos(2πkn/size).
    // Of a power spectrum this is the autocorrelation up to a constant factor.
    std::vector<float> inverseOfRealSpectrum(std::span<const float> spectrum);

private:
    int size_ = 0;
    unsigned log2n_ = 0;
    std::unique_ptr<Fft> setup_;
};
