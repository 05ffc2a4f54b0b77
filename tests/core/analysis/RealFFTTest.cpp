/*
 * Checks a real-input FFT against slow reference sums written out in the tests, in both
 * directions. Forward, a signal becomes size / 2 power bins, each four times the squared DFT
 * magnitude and without the Nyquist bin; backward, such a half spectrum becomes size real samples
 * with no division by size. One test chains the two into an autocorrelation, so the scale factors
 * of both have to fit together. The rest cover transforms made on several threads at once and the
 * preconditions that end the process.
 */
#include "analysis/RealFFT.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <thread>
#include <vector>

namespace {

// A fixed seed gives the same samples on each run, so a failure can be repeated.
std::vector<float> randomSignal(std::size_t count, unsigned seed) {
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> distribution(-1.0f, 1.0f);
    std::vector<float> signal(count);
    for (float& x : signal) x = distribution(generator);
    return signal;
}

// |2·X_k|² of the plain DFT of `input` cut or zero-padded to `size`, in double precision.
std::vector<double> naivePower(const std::vector<float>& input, int size) {
    // Bins run from 0 to size / 2 − 1; the Nyquist bin at size / 2 has no place in the result.
    std::vector<double> power(std::size_t(size / 2));
    for (int k = 0; k < size / 2; ++k) {
        std::complex<double> sum = 0;
        // Stopping at the shorter of the two lengths does the cutting and the padding: absent
        // samples would add zero to the sum. With size 64, 40 samples give 40 terms and 100
        // samples give 64.
        for (int n = 0; n < size && n < int(input.size()); ++n)
            sum += double(input[std::size_t(n)]) * std::polar(1.0, -2.0 * std::numbers::pi * k * n / size);
        power[std::size_t(k)] = std::norm(2.0 * sum);
    }
    return power;
}

}  // namespace

TEST(RealFFT, SizeAndLog2n) {
    const struct {
        int size;
        unsigned log2n;
    } cases[] = {{2, 1}, {4, 2}, {2048, 11}, {262144, 18}};
    for (const auto& c : cases) {
        RealFFT fft(c.size);
        EXPECT_EQ(fft.size(), c.size);
        EXPECT_EQ(fft.log2n(), c.log2n);
    }
}

TEST(RealFFT, PowerSpectrumIsFourTimesTheSquaredDFT) {
    // Input shorter than, equal to and longer than the transform: zero-padded or cut.
    const struct {
        int size;
        std::size_t inputCount;
    } cases[] = {{2, 2}, {8, 8}, {64, 64}, {64, 40}, {64, 100}, {256, 256}};
    for (const auto& c : cases) {
        const std::vector<float> input = randomSignal(c.inputCount, unsigned(c.size + c.inputCount));
        RealFFT fft(c.size);
        const std::vector<float> power = fft.powerSpectrum(input);
        const std::vector<double> expected = naivePower(input, c.size);
        ASSERT_EQ(power.size(), std::size_t(c.size / 2));
        // Rounding error in a float transform follows the strongest bins, so a weak bin can't be
        // held to a tolerance relative to itself. The bound is scaled by the largest bin, with a
        // small absolute part for spectra near zero.
        double largest = 0;
        for (double p : expected) largest = std::max(largest, p);
        for (std::size_t k = 0; k < power.size(); ++k) {
            EXPECT_NEAR(power[k], expected[k], 1e-5 * largest + 1e-6)
                << "bin " << k << " of size " << c.size << " with " << c.inputCount << " samples";
        }
    }
}

TEST(RealFFT, PowerSpectrumOfASineAndOfDC) {
    constexpr int size = 32;
    std::vector<float> sine(size), dc(size, 0.5f);
    // Exactly 4 cycles fit into the 32 samples, so all the power falls into bin 4 and none leaks
    // into its neighbours.
    for (int n = 0; n < size; ++n) sine[std::size_t(n)] = std::cos(2.0f * std::numbers::pi_v<float> * 4 * n / size);
    RealFFT fft(size);
    const std::vector<float> sinePower = fft.powerSpectrum(sine);
    // X_4 = size/2, so |2·X_4|² = size².
    EXPECT_NEAR(sinePower[4], size * size, 1e-2);
    EXPECT_NEAR(sinePower[0], 0, 1e-6);
    const std::vector<float> dcPower = fft.powerSpectrum(dc);
    // X_0 is the sum of the samples, 32 × 0.5 = 16; doubled and squared that is 1024.
    EXPECT_NEAR(dcPower[0], (2 * 0.5 * size) * (2 * 0.5 * size), 1e-3);
    EXPECT_NEAR(dcPower[1], 0, 1e-6);
}

TEST(RealFFT, InverseOfRealSpectrum) {
    constexpr int size = 16;
    RealFFT fft(size);

    std::vector<float> onlyDC(size / 2, 0.0f);
    // Bin 0 enters the inverse once and undivided, so 2.5 in gives 2.5 at every index.
    onlyDC[0] = 2.5f;
    for (float value : fft.inverseOfRealSpectrum(onlyDC)) EXPECT_FLOAT_EQ(value, 2.5f);

    const std::vector<float> spectrum = randomSignal(size / 2, 7);
    const std::vector<float> result = fft.inverseOfRealSpectrum(spectrum);
    ASSERT_EQ(result.size(), std::size_t(size));
    for (int n = 0; n < size; ++n) {
        // The DC bin counts once. Each other bin counts twice, for itself and for its mirror image
        // in the upper half of a full spectrum, which turns the complex exponentials into cosines.
        double expected = spectrum[0];
        for (int k = 1; k < size / 2; ++k) expected += 2.0 * spectrum[std::size_t(k)] * std::cos(2.0 * std::numbers::pi * k * n / size);
        EXPECT_NEAR(result[std::size_t(n)], expected, 1e-5) << "index " << n;
    }
}

TEST(RealFFT, InverseOfAPowerSpectrumIsTheAutocorrelation) {
    // Zero-padded to twice its length, the circular autocorrelation equals the linear one; the
    // result lacks only the Nyquist term, which the power spectrum leaves out.
    const std::vector<float> signal = randomSignal(32, 3);
    RealFFT fft(64);
    const std::vector<float> correlation = fft.inverseOfRealSpectrum(fft.powerSpectrum(signal));
    double nyquist = 0;  // X_32 = Σ x_n·(−1)^n
    for (int n = 0; n < 32; ++n) nyquist += (n % 2 ? -1.0 : 1.0) * signal[std::size_t(n)];
    // At lag 31 a single product is left, x_0·x_31; it is the longest lag at which 32 samples
    // still overlap.
    for (int lag : {0, 1, 5, 31}) {
        double direct = 0;
        for (int n = 0; n + lag < 32; ++n) direct += double(signal[std::size_t(n)]) * signal[std::size_t(n + lag)];
        // Σ over the full circle of |2X_k|²·e^(+2πikn/64) is 4·64 times the autocorrelation.
        const double expected = 4.0 * 64.0 * direct - 4.0 * nyquist * nyquist * (lag % 2 ? -1.0 : 1.0);
        // Samples lie within ±1, so the energy of the signal is at most 32 and 4 · 64 · 32 bounds
        // the value at lag 0. The tolerance is a fixed fraction of that bound, about 0.08.
        EXPECT_NEAR(correlation[std::size_t(lag)], expected, 1e-5 * 4.0 * 64.0 * 32) << "lag " << lag;
    }
}

TEST(RealFFT, ManyAnalysesAtOnceAgreeWithOne) {
    // Twelve tracks are analysed in parallel, each making and dropping its own transforms.
    const std::vector<float> signal = randomSignal(3000, 11);
    const std::vector<int> sizes = {64, 1024, 4096, 8192};
    std::vector<std::vector<float>> expected;
    // The references are computed before any thread starts and are only read afterwards.
    for (int size : sizes) expected.push_back(RealFFT(size).powerSpectrum(signal));

    // Each thread counts in its own element, so the counters need no lock.
    std::vector<int> mismatches(12, 0);
    {
        // A jthread joins when it is destroyed. Leaving this scope therefore waits for all twelve
        // threads, and the counters may be read after it.
        std::vector<std::jthread> threads;
        for (std::size_t t = 0; t < mismatches.size(); ++t) {
            threads.emplace_back([&, t] {
                for (int round = 0; round < 20; ++round) {
                    // Thread and round together choose the size, so neighbouring threads work on
                    // different sizes: in round 0 thread 0 takes 64, thread 1 takes 1024, and
                    // thread 4 is back at 64.
                    const std::size_t which = (t + std::size_t(round)) % sizes.size();
                    RealFFT fft(sizes[which]);
                    // The comparison is exact: the same transform of the same input has to give
                    // identical floats, whatever the other threads do.
                    if (fft.powerSpectrum(signal) != expected[which]) ++mismatches[t];
                }
            });
        }
    }
    for (int count : mismatches) EXPECT_EQ(count, 0);
}

// GoogleTest runs suites whose names end in DeathTest before the others, hence before the test
// that starts threads. Size 1 is refused although it is 2⁰, because the smallest transform has 2
// samples. The last case passes 9 values where a transform of 16 takes 8.
TEST(RealFFTDeathTest, BrokenPreconditionsStop) {
    EXPECT_DEATH(RealFFT(0), "power of two");
    EXPECT_DEATH(RealFFT(1), "power of two");
    EXPECT_DEATH(RealFFT(48), "power of two");
    EXPECT_DEATH(
        {
            RealFFT fft(16);
            const std::vector<float> wrong(9, 1.0f);
            fft.inverseOfRealSpectrum(wrong);
        },
        "size / 2");
}
