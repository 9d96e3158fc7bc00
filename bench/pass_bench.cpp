// The production entries, align_pof and view_pof, over generated models, each beside a memcpy of the same bytes in the
// same run, so the ratio of the bytes-per-second columns is read off one run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>

#include "builders/model_generator.hpp"
#include "model/align_pof.hpp"
#include "model/view_pof.hpp"
#include "run/text_sink.hpp"

namespace {

constexpr std::size_t mib = 1024 * 1024;

const bfbench::Bytes& model_of(std::size_t size) {
    static std::map<std::size_t, bfbench::Bytes> models;
    auto found = models.find(size);
    if (found == models.end())
        found = models.emplace(size, bfbench::generate_model(bfbench::large_model_shape(size))).first;
    return found->second;
}

void count_bytes(benchmark::State& state, const bfbench::Bytes& model) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(model.size()));
}

// The ceiling: a copy of the model into a buffer whose pages are already in place.
void copy_with_memcpy(benchmark::State& state, std::size_t size) {
    const auto& model = model_of(size);
    bfbench::Bytes out(model.size());
    for (auto _ : state) {
        std::memcpy(out.data(), model.data(), model.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    count_bytes(state, model);
}

void discard(void*, std::span<const std::uint8_t> piece) { benchmark::DoNotOptimize(piece.data()); }

// The pass as the drivers run it: the output handed on a megabyte at a time (here, dropped).
void align_model(benchmark::State& state, std::size_t size) {
    const auto& model = model_of(size);
    std::span<const std::uint8_t> image = model;
    bf::TextSink sink;  // no stream: the notices are only collected
    bf::ByteWriter out;
    for (auto _ : state) {
        sink.text.clear();
        bf::StreamedResult result =
            bf::align_pof(bf::memory_source(image), sink, bf::OutputDrain{discard, nullptr}, out);
        benchmark::DoNotOptimize(result.size);
        if (result.damage) {
            state.SkipWithError(bf::describe_damage(*result.damage).c_str());
            break;
        }
    }
    count_bytes(state, model);
}

void view_model(benchmark::State& state, std::size_t size) {
    const auto& model = model_of(size);
    std::span<const std::uint8_t> image = model;
    bf::TextSink sink;
    for (auto _ : state) {
        sink.text.clear();
        bf::Report report{sink, "bench.pof"};
        std::int32_t unaligned = bf::view_pof(report, bf::memory_source(image));
        benchmark::DoNotOptimize(unaligned);
        if (report.damaged) {
            state.SkipWithError("the model was reported damaged");
            break;
        }
    }
    count_bytes(state, model);
}

struct Case {
    const char* name;
    void (*run)(benchmark::State&, std::size_t);
};

void register_cases(std::size_t size) {
    for (Case c : {Case{"memcpy", copy_with_memcpy}, Case{"align_pof", align_model}, Case{"view_pof", view_model}}) {
        char name[64];
        std::snprintf(name, sizeof name, "%s/%zuMB", c.name, size / mib);
        benchmark::RegisterBenchmark(name, c.run, size)->Unit(benchmark::kMillisecond)->UseRealTime();
    }
}

const bool registered = [] {
    register_cases(1 * mib);
    register_cases(64 * mib);
    return true;
}();

}  // namespace
