// Line splitting throughput on tool-like output: blocks of 20,000 bytes, as the run controllers read
// them, into a 10,000-byte work buffer.
#include "IUTF8Tool.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

// Repeats the four lines until there are enough bytes, then cuts to the exact size, so the text
// can stop mid-line or inside a multi-byte character.
std::string toolOutput(size_t bytes)
{
    static const char* kLines[] = {
        "Documents/Berichte/2026/Jahresübersicht – endgültig.pdf\n",
        "      1,234,567 100%   12.34MB/s    0:00:00 (xfr#12, to-chk=345/6789)\r",
        "rsync: [sender] send_files failed to open \"/home/u/locked\": Permission denied (13)\n",
        "deleting Photos/2019/IMG_0001.JPG\n",
    };
    std::string out;
    for (size_t i = 0; out.size() < bytes; ++i)
        out += kLines[i % 4];
    out.resize(bytes);
    return out;
}

void BM_SplitToolOutput(benchmark::State& state)
{
    const std::string data = toolOutput(static_cast<size_t>(state.range(0)));
    constexpr qint64 kBlock = 20000;
    // One byte more than a block: a full block puts its terminating zero at index 20,000.
    std::vector<char> block(kBlock + 1);
    std::vector<char> work(10000);
    size_t lines = 0;
    for (auto _ : state) {
        IUTF8Tool splitter;
        splitter.setWorkBuffer(work.data(), static_cast<qint64>(work.size()));
        for (size_t pos = 0; pos < data.size(); pos += kBlock) {
            // The last block is shorter: 1 << 20 bytes make 52 full blocks and one of 8,576.
            const size_t n = std::min<size_t>(kBlock, data.size() - pos);
            std::copy_n(data.data() + pos, n, block.data());
            block[n] = '\0';
            splitter.setSrcBuffer(block.data(), static_cast<qint64>(n));
            // Drained before the next block overwrites the same buffer.
            while (splitter.getNextLine())
                ++lines;
        }
        // Asked only after the last block, for text that the cut in toolOutput left without a line
        // end.
        if (splitter.getLastLine())
            ++lines;
    }
    // Keeps the count, otherwise unread, from being optimised away.
    benchmark::DoNotOptimize(lines);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}
BENCHMARK(BM_SplitToolOutput)->Arg(1 << 20)->Arg(16 << 20);

} // namespace
