#pragma once

#include <complex>
#include <cstddef>
#include <memory>

// A real-input discrete Fourier transform of one fixed even length, in single precision, with
// its own aligned work buffers. The analysis code uses it for power spectra and
// autocorrelations; the engine's band meter for its spectrum.
//
// Making and destroying the transform's plan is serialised through one process-wide lock, so
// any number of objects may be created and destroyed on any threads at once (several tracks are
// analysed in parallel). Running a transform takes no lock; one object is used by one thread at
// a time.
class Fft {
public:
    // A transform of `size` real samples. `size` must be even and at least 2; a plan that cannot
    // be made (out of memory) stops the program.
    explicit Fft(std::size_t size);
    ~Fft();
    Fft(const Fft&) = delete;
    Fft& operator=(const Fft&) = delete;

    std::size_t size() const;

    // The `size` real samples: the input of `forward`, the output of `inverse`.
    float* samples();
    // The `size` / 2 + 1 complex bins 0 … size/2: the output of `forward`, the input of `inverse`.
    std::complex<float>* bins();

    // bins[k] = Σ samples[n]·e^(−2πikn/size), unnormalised. Leaves `samples` unchanged.
    void forward();
    // samples[n] = Σ over all k of bins[k]·e^(+2πikn/size), the upper half taken as the complex
    // conjugates of the lower (so the imaginary parts of bins 0 and size/2 are ignored);
    // unnormalised, so forward then inverse scales by `size`. Overwrites `bins`.
    void inverse();

private:
    struct State;
    std::unique_ptr<State> state_;
};
