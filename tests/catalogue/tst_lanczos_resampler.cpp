#include "catalogue/lanczos_resampler.h"

#include <QTest>

#include <algorithm>
#include <cmath>
#include <random>

using namespace lichtsieb;

namespace {

// Straightforward double-precision model of the same antialiased Lanczos-3 resampling, written
// from the formulas rather than from the implementation: each output is the normalised weighted
// sum, rounded to the nearest integer and clipped, after each pass.
double reference_kernel(double x) {
    auto sinc = [](double v) { return v == 0.0 ? 1.0 : std::sin(M_PI * v) / (M_PI * v); };
    return std::fabs(x) < 3.0 ? sinc(x) * sinc(x / 3.0) : 0.0;
}

struct ReferencePass {
    std::vector<double> values;  // rounded and clipped
    std::vector<bool> ambiguous; // exact value so near .5 that 8-bit fixed point may round either way
    double lowest_exact = 0.0;
    double highest_exact = 0.0;
};

// One pass along rows (columns change) or along columns (rows change) of a width × height image.
ReferencePass reference_pass(const LumaImage& in, int out_size, bool along_rows) {
    const int in_size = along_rows ? in.width : in.height;
    const int lines = along_rows ? in.height : in.width;
    const int out_w = along_rows ? out_size : in.width;
    ReferencePass pass;
    pass.values.assign(std::size_t(out_size) * std::size_t(lines), 0.0);
    pass.ambiguous.assign(pass.values.size(), false);
    pass.lowest_exact = 1e9;
    pass.highest_exact = -1e9;
    const double scale = double(in_size) / out_size;
    const double filterscale = std::max(scale, 1.0);
    const double support = 3.0 * filterscale;
    for (int line = 0; line < lines; ++line) {
        for (int i = 0; i < out_size; ++i) {
            const double center = (i + 0.5) * scale;
            const int lo = std::max(0, int(center - support + 0.5));
            const int hi = std::min(in_size, int(center + support + 0.5));
            double weight_sum = 0.0;
            double value_sum = 0.0;
            for (int k = lo; k < hi; ++k) {
                const double w = reference_kernel((k - center + 0.5) / filterscale);
                const int sample = along_rows ? in.pixels[std::size_t(line * in.width + k)]
                                              : in.pixels[std::size_t(k * in.width + line)];
                weight_sum += w;
                value_sum += w * sample;
            }
            const double exact = weight_sum != 0.0 ? value_sum / weight_sum : 0.0;
            pass.lowest_exact = std::min(pass.lowest_exact, exact);
            pass.highest_exact = std::max(pass.highest_exact, exact);
            // Per tap the fixed-point weight is off by at most 2^-23, times a sample of at most 255.
            const double tolerance = (hi - lo) * 255.0 / 8388608.0 + 1e-9;
            const std::size_t at = along_rows ? std::size_t(line * out_w + i) : std::size_t(i * out_w + line);
            pass.ambiguous[at] = std::fabs(exact - std::floor(exact) - 0.5) <= tolerance;
            pass.values[at] = std::clamp(std::floor(exact + 0.5), 0.0, 255.0);
        }
    }
    return pass;
}

// Compares one pass of the implementation with the model; returns the number of exact matches
// required (unambiguous outputs).
int compare_pass(const LumaImage& in, const LumaImage& out, bool along_rows) {
    const ReferencePass ref = reference_pass(in, along_rows ? out.width : out.height, along_rows);
    int strict = 0;
    if (out.pixels.size() != ref.values.size()) {
        QTest::qFail("size differs from the model", __FILE__, __LINE__);
        return -1;
    }
    for (std::size_t i = 0; i < ref.values.size(); ++i) {
        const int got = out.pixels[i];
        const int want = int(ref.values[i]);
        if (ref.ambiguous[i] ? std::abs(got - want) > 1 : got != want) {
            QTest::qFail(qPrintable(QStringLiteral("sample %1: %2 instead of %3").arg(i).arg(got).arg(want)),
                         __FILE__, __LINE__);
            return -1;
        }
        strict += ref.ambiguous[i] ? 0 : 1;
    }
    return strict;
}

LumaImage random_image(int width, int height, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> dist(0, 255);
    LumaImage image{width, height, {}};
    image.pixels.resize(std::size_t(width) * std::size_t(height));
    for (auto& p : image.pixels)
        p = std::uint8_t(dist(rng));
    return image;
}

} // namespace

class TestLanczosResampler : public QObject {
    Q_OBJECT

private slots:
    void matches_double_precision_model_data() {
        QTest::addColumn<int>("in_w");
        QTest::addColumn<int>("in_h");
        QTest::addColumn<int>("out_w");
        QTest::addColumn<int>("out_h");
        QTest::newRow("reduce both") << 40 << 30 << 9 << 8;
        QTest::newRow("reduce odd factors") << 37 << 23 << 9 << 8;
        QTest::newRow("strong reduction") << 700 << 5 << 9 << 8;
        QTest::newRow("only rows change") << 9 << 50 << 9 << 8;
        QTest::newRow("only columns change") << 61 << 8 << 9 << 8;
        QTest::newRow("enlarge") << 3 << 2 << 9 << 8;
        QTest::newRow("single pixel") << 1 << 1 << 9 << 8;
        QTest::newRow("non-integer ratio") << 10 << 9 << 9 << 8;
    }

    void matches_double_precision_model() {
        QFETCH(int, in_w);
        QFETCH(int, in_h);
        QFETCH(int, out_w);
        QFETCH(int, out_h);
        int strict = 0;
        int total = 0;
        for (unsigned seed = 1; seed <= 20; ++seed) {
            const LumaImage input = random_image(in_w, in_h, seed);
            // The horizontal pass alone (rows unchanged, so the vertical pass is skipped) ...
            const LumaImage across = resample_lanczos(input, out_w, in_h);
            if (out_w != in_w) {
                const int matched = compare_pass(input, across, true);
                QVERIFY(matched >= 0);
                strict += matched;
                total += int(across.pixels.size());
            } else {
                QCOMPARE(across.pixels, input.pixels);
            }
            // ... then the vertical pass over exactly that 8-bit intermediate.
            const LumaImage result = resample_lanczos(input, out_w, out_h);
            QCOMPARE(result.width, out_w);
            QCOMPARE(result.height, out_h);
            if (out_h != in_h) {
                const int matched = compare_pass(across, result, false);
                QVERIFY(matched >= 0);
                strict += matched;
                total += int(result.pixels.size());
            } else {
                QCOMPARE(result.pixels, across.pixels);
            }
        }
        QVERIFY2(strict * 10 >= total * 9, "too few outputs far enough from a rounding boundary");
    }

    // Every form of the row kernel of the scan (16-bit multiply-adds where the processor has them)
    // against the portable sum, on camera widths and awkward ones, with rows that push the sums to
    // their ends; small weights (camera widths) and large ones (enlarging, mild reductions).
    void row_kernel_matches_portable_data() {
        QTest::addColumn<int>("in_size");
        QTest::addColumn<int>("out_size");
        QTest::newRow("24 MP width") << 6000 << 9;
        QTest::newRow("12 MP width") << 4000 << 9;
        QTest::newRow("portrait width") << 3000 << 9;
        QTest::newRow("odd width") << 37 << 9;
        QTest::newRow("fewer taps than a vector") << 12 << 9;
        QTest::newRow("enlarge") << 3 << 9;
        QTest::newRow("wide output") << 1001 << 250;
    }

    void row_kernel_matches_portable() {
        QFETCH(int, in_size);
        QFETCH(int, out_size);
        const LanczosTaps taps = lanczos_taps(in_size, out_size);
        std::mt19937 rng(std::uint32_t(in_size * 31 + out_size));
        std::uniform_int_distribution<int> dist(0, 255);
        std::vector<std::uint8_t> row(static_cast<std::size_t>(in_size));
        std::vector<std::uint8_t> fast(static_cast<std::size_t>(out_size));
        std::vector<std::uint8_t> portable(static_cast<std::size_t>(out_size));
        const std::vector<NamedRowTapsForm> forms = apply_taps_to_row_forms();
        for (int pattern = 0; pattern < 40; ++pattern) {
            for (int i = 0; i < in_size; ++i) {
                switch (pattern % 4) {
                case 0:
                    row[std::size_t(i)] = std::uint8_t(dist(rng));
                    break;
                case 1:
                    row[std::size_t(i)] = 255;
                    break;
                case 2:
                    row[std::size_t(i)] = (i / (1 + pattern % 7)) % 2 ? 255 : 0;
                    break;
                default:
                    row[std::size_t(i)] = std::uint8_t(i * 255 / std::max(1, in_size - 1));
                    break;
                }
            }
            apply_taps_to_row_portable(taps, row.data(), portable.data());
            for (int x = 0; x < out_size; ++x)
                QCOMPARE(portable[std::size_t(x)], apply_taps(taps, x, row.data(), 1));
            apply_taps_to_row(taps, row.data(), fast.data());
            QCOMPARE(fast, portable);
            for (const NamedRowTapsForm& form : forms) {
                std::fill(fast.begin(), fast.end(), std::uint8_t(0));
                form.form(taps, row.data(), fast.data());
                QVERIFY2(fast == portable, form.name);
            }
        }
    }

    void taps_follow_the_window_rules() {
        // 18 → 9: scale 2, support 6. Output 0 is centred at 1.0: sources [0, 7); output 4 at 9.0:
        // [int(3.5), int(15.5)) = [3, 15).
        const LanczosTaps taps = lanczos_taps(18, 9);
        QCOMPARE(taps.first[0], 0);
        QCOMPARE(taps.count[0], 7);
        QCOMPARE(taps.first[4], 3);
        QCOMPARE(taps.count[4], 12);
        QCOMPARE(taps.first[8], 11);
        QCOMPARE(taps.count[8], 7);
        for (int i = 0; i < taps.out_size; ++i) {
            qint64 sum = 0;
            for (int k = 0; k < taps.count[std::size_t(i)]; ++k)
                sum += taps.weights[std::size_t(i * taps.kernel_size + k)];
            // Each weight is rounded on its own, so the sum is within half a unit per tap of 2^22.
            QVERIFY(std::llabs(sum - (qint64(1) << 22)) <= taps.count[std::size_t(i)]);
        }
        // Weights are the kernel at (k - center + 0.5) / filterscale, normalised and scaled.
        const LanczosTaps one = lanczos_taps(4, 2); // scale 2, output 0 centred at 1.0
        double norm = 0.0;
        for (int k = 0; k < one.count[0]; ++k)
            norm += reference_kernel((k + one.first[0] - 1.0 + 0.5) / 2.0);
        for (int k = 0; k < one.count[0]; ++k) {
            const double w = reference_kernel((k + one.first[0] - 1.0 + 0.5) / 2.0) / norm * 4194304.0;
            QCOMPARE(one.weights[std::size_t(k)], std::int32_t(std::lround(w)));
        }
    }

    // A sequence reduced from its far end: for taps called symmetric, the reduction reversed,
    // for every form of the row kernel; taps whose weights lean one way are not symmetric.
    void mirror_symmetric_taps_reduce_a_reversed_row_reversed_data() {
        QTest::addColumn<int>("in_size");
        QTest::addColumn<int>("out_size");
        QTest::newRow("12 MP width") << 4000 << 9;
        QTest::newRow("12 MP height") << 3000 << 8;
        QTest::newRow("24 MP width") << 6000 << 9;
        QTest::newRow("odd width") << 533 << 9;
        QTest::newRow("fewer taps than a vector") << 12 << 9;
        QTest::newRow("enlarge") << 3 << 9;
        QTest::newRow("unchanged") << 9 << 9;
        QTest::newRow("wide output") << 1001 << 250;
    }

    void mirror_symmetric_taps_reduce_a_reversed_row_reversed() {
        QFETCH(int, in_size);
        QFETCH(int, out_size);
        const LanczosTaps taps = resampling_taps(in_size, out_size);
        QVERIFY(taps.mirror_symmetric);
        QVERIFY(reversed_taps(taps).mirror_symmetric);
        std::mt19937 rng(std::uint32_t(in_size * 17 + out_size));
        std::uniform_int_distribution<int> dist(0, 255);
        std::vector<std::uint8_t> row(static_cast<std::size_t>(in_size));
        for (std::uint8_t& sample : row)
            sample = std::uint8_t(dist(rng));
        const std::vector<std::uint8_t> backwards(row.crbegin(), row.crend());
        for (const NamedRowTapsForm& form : apply_taps_to_row_forms()) {
            std::vector<std::uint8_t> reduced(static_cast<std::size_t>(out_size));
            std::vector<std::uint8_t> reduced_backwards(static_cast<std::size_t>(out_size));
            form.form(taps, row.data(), reduced.data());
            form.form(taps, backwards.data(), reduced_backwards.data());
            std::reverse(reduced.begin(), reduced.end());
            QVERIFY2(reduced == reduced_backwards, form.name);
        }

        // The last output's first weight one larger than the first output's last one.
        LanczosTaps leaning = taps;
        const int last = out_size - 1;
        leaning.weights[std::size_t(last) * std::size_t(taps.kernel_size)] += 1;
        QVERIFY(!taps_mirror_symmetric(leaning));
        // Taps that reach one sample further on one side only, with a weight there.
        if (taps.first[std::size_t(last)] > 0) {
            LanczosTaps wider = taps;
            ++wider.kernel_size;
            wider.weights.assign(std::size_t(out_size) * std::size_t(wider.kernel_size), 0);
            for (int i = 0; i < out_size; ++i)
                for (int k = 0; k < taps.count[std::size_t(i)]; ++k)
                    wider.weights[std::size_t(i * wider.kernel_size + k + (i == last ? 1 : 0))] =
                        taps.weights[std::size_t(i * taps.kernel_size + k)];
            --wider.first[std::size_t(last)];
            ++wider.count[std::size_t(last)];
            QVERIFY(taps_mirror_symmetric(wider)); // a zero weight reaches no further
            wider.weights[std::size_t(last * wider.kernel_size)] = 1;
            QVERIFY(!taps_mirror_symmetric(wider));
        }
    }

    void unchanged_size_is_a_copy() {
        const LumaImage input = random_image(9, 8, 7);
        const LumaImage result = resample_lanczos(input, 9, 8);
        QCOMPARE(result.pixels, input.pixels);
    }

    void uniform_stays_uniform_data() {
        QTest::addColumn<int>("value");
        for (int v : {0, 1, 127, 254, 255})
            QTest::newRow(qPrintable(QString::number(v))) << v;
    }

    void uniform_stays_uniform() {
        QFETCH(int, value);
        LumaImage input{123, 77, std::vector<std::uint8_t>(123 * 77, std::uint8_t(value))};
        const LumaImage result = resample_lanczos(input, 9, 8);
        QCOMPARE(result.pixels, std::vector<std::uint8_t>(72, std::uint8_t(value)));
    }

    void overshoot_is_clipped() {
        // A hard edge rings under Lanczos: the exact values leave 0..255 and must clip, not wrap.
        LumaImage input{8, 1, {0, 0, 0, 0, 255, 255, 255, 255}};
        const LumaImage result = resample_lanczos(input, 32, 1);
        const ReferencePass ref = reference_pass(input, 32, true);
        QVERIFY(ref.lowest_exact < -0.5);
        QVERIFY(ref.highest_exact > 255.5);
        QVERIFY(compare_pass(input, result, true) > 0);
    }

    void streaming_needs_every_row() {
        StreamingLanczos stream(5, 4, 9, 8);
        const std::uint8_t row[5] = {1, 2, 3, 4, 5};
        for (int i = 0; i < 3; ++i)
            stream.push_row(row);
        QVERIFY(stream.finish().pixels.empty());
        stream.push_row(row);
        QCOMPARE(stream.finish().pixels.size(), std::size_t(72));
    }

    void empty_input_gives_empty_result() {
        QVERIFY(resample_lanczos(LumaImage{}, 9, 8).pixels.empty());
        QVERIFY(resample_lanczos(random_image(4, 4, 1), 0, 8).pixels.empty());
    }
};

QTEST_GUILESS_MAIN(TestLanczosResampler)
#include "tst_lanczos_resampler.moc"
