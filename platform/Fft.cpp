#include "platform/Fft.h"

#include <fftw3.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

// FFTW's planner keeps global state; only plan execution is safe to run concurrently.
std::mutex& plannerLock() {
    static std::mutex lock;
    return lock;
}

[[noreturn]] void fatal(const char* what, std::size_t size) {
    std::fprintf(stderr, "Fft: %s (size %zu)\n", what, size);
    std::abort();
}

}  // namespace

struct Fft::State {
    std::size_t size = 0;
    float* samples = nullptr;
    fftwf_complex* bins = nullptr;
    fftwf_plan forwardPlan = nullptr;
    fftwf_plan inversePlan = nullptr;
};

Fft::Fft(std::size_t size) : state_(std::make_unique<State>()) {
    if (size < 2 || size % 2 != 0) fatal("length must be even and at least 2", size);
    State& s = *state_;
    s.size = size;
    s.samples = fftwf_alloc_real(size);
    s.bins = fftwf_alloc_complex(size / 2 + 1);
    if (!s.samples || !s.bins) fatal("out of memory for work buffers", size);
    {
        std::lock_guard guard(plannerLock());
        const int n = static_cast<int>(size);
        // Estimated plans: measuring would take longer than the transforms themselves for the
        // one-shot uses here, and would overwrite the buffers.
        s.forwardPlan = fftwf_plan_dft_r2c_1d(n, s.samples, s.bins, FFTW_ESTIMATE);
        s.inversePlan = fftwf_plan_dft_c2r_1d(n, s.bins, s.samples, FFTW_ESTIMATE);
    }
    if (!s.forwardPlan || !s.inversePlan) fatal("cannot make a transform plan", size);
}

Fft::~Fft() {
    State& s = *state_;
    {
        std::lock_guard guard(plannerLock());
        if (s.forwardPlan) fftwf_destroy_plan(s.forwardPlan);
        if (s.inversePlan) fftwf_destroy_plan(s.inversePlan);
    }
    fftwf_free(s.samples);
    fftwf_free(s.bins);
}

std::size_t Fft::size() const { return state_->size; }

float* Fft::samples() { return state_->samples; }

std::complex<float>* Fft::bins() {
    // fftwf_complex is float[2], laid out exactly like std::complex<float>.
    return reinterpret_cast<std::complex<float>*>(state_->bins);
}

void Fft::forward() { fftwf_execute(state_->forwardPlan); }

void Fft::inverse() { fftwf_execute(state_->inversePlan); }
