// Measurement mode: the page runs a scripted workload and hands its timings to the native side,
// which writes them to a report file with the process's memory use and then ends the process.
// Switched and steered only by environment variables, read afresh on every call.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quendry::commands {

inline constexpr char kBenchOutVar[] = "BREVALITH_BENCH_OUT";
inline constexpr char kBenchModeVar[] = "BREVALITH_BENCH_MODE";
inline constexpr char kBenchLibraryVar[] = "BREVALITH_BENCH_LIBRARY";

// The resident set size in kB from the text of /proc/<pid>/status ("VmRSS:" line), or none.
std::optional<std::uint64_t> vm_rss_kb(std::string_view proc_status_text);

// The report file's six header lines (the last one empty), each ended by a line feed.
// `rss_kb` none writes "unknown".
std::string measurement_header(long pid, std::optional<std::uint64_t> rss_kb);

}  // namespace quendry::commands
