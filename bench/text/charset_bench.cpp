// Conversion speed of MacRoman text to UTF-8 on 10 MB of French-like prose (mostly ASCII with
// accented letters, punctuation and CR line ends): through `MacRomanTextToUTF` and through the
// general converter, with the line ends kept and with CR turned into CR LF.
#include "text/charsets/charsets.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <random>
#include <string>

namespace {
constexpr size_t kTextSize = size_t(10) << 20;

const std::string& MacRomanText()
{
    static const std::string text = [] {
        // Words in UTF-8, converted once to MacRoman.
        static const char* const kWords[] = {
            "le", "la", "les", "de", "\xC3\xA9t\xC3\xA9", "for\xC3\xAAt", "chanson", "c\xC5\x93ur", "No\xC3\xABl",
            "\xC3\xA0", "o\xC3\xB9", "d\xC3\xA9j\xC3\xA0", "gar\xC3\xA7on", "musique", "partition", "m\xC3\xA9lodie",
            "tr\xC3\xA8s", "fl\xC3\xBBte", "na\xC3\xAFve", "\xC2\xAB" "bis\xC2\xBB", "et", "un", "une", "voix",
        };
        std::mt19937 rng(2024);
        std::string utf8;
        utf8.reserve(kTextSize + 64);
        while (utf8.size() < kTextSize) {
            utf8 += kWords[rng() % (sizeof(kWords) / sizeof(kWords[0]))];
            uint32_t pick = rng() % 16;
            utf8 += pick == 0 ? ".\r" : pick == 1 ? ", " : " ";
        }
        long count = 0;
        char* roman = ChangeTextEncoding(utf8.data(), 0, long(utf8.size()), kCharsetUTF8, kCharsetMacRoman, &count);
        std::string result(roman, size_t(count < long(kTextSize) ? count : long(kTextSize)));
        DisposeEncodedStr(roman);
        return result;
    }();
    return text;
}

void BM_MacRomanTextToUTF(benchmark::State& state)
{
    const std::string& text = MacRomanText();
    for (auto _ : state) {
        long count = 0;
        char* utf8 = MacRomanTextToUTF(text.data(), 0, long(text.size()), &count);
        if (utf8 == nullptr) {
            state.SkipWithError("no memory");
            return;
        }
        benchmark::DoNotOptimize(utf8);
        DisposeEncodedStr(utf8);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_MacRomanTextToUTF)->Unit(benchmark::kMillisecond);

// Argument: the target's line-end bits (0xC0 keep, 0x40 CR LF).
void BM_ChangeTextEncodingMacRomanToUTF8(benchmark::State& state)
{
    const std::string& text = MacRomanText();
    long target = kCharsetUTF8 | long(state.range(0));
    for (auto _ : state) {
        long count = 0;
        char* utf8 = ChangeTextEncoding(text.data(), 0, long(text.size()), kCharsetMacRoman | kCharsetLineEnds,
                                        target, &count);
        if (utf8 == nullptr) {
            state.SkipWithError("no memory");
            return;
        }
        benchmark::DoNotOptimize(utf8);
        DisposeEncodedStr(utf8);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_ChangeTextEncodingMacRomanToUTF8)->Arg(kCharsetLineEnds)->Arg(kCharsetCRLF)->Unit(benchmark::kMillisecond);
}  // namespace
