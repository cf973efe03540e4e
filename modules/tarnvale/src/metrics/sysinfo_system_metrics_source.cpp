/*
 * Collects system figures from files under a /proc-like root and from host calls, and turns each
 * refresh into a SystemSnapshot. Readings owns one TextFile per source file plus the state kept
 * between refreshes: memory figures, CPU readings and the disk list built from mounts. The
 * constructor takes a first reading of memory, CPUs and disks. Each refresh then reads memory,
 * CPUs, disks, load average and uptime again and copies them into the snapshot, using zeros or
 * defaults for readings that fail.
 */
#include "metrics/sysinfo_system_metrics_source.hpp"

#include "metrics/detail/cpu_readings.hpp"
#include "metrics/detail/disk_list.hpp"
#include "metrics/detail/load_average.hpp"
#include "metrics/detail/memory_figures.hpp"
#include "metrics/detail/node_name.hpp"
#include "metrics/detail/saturating.hpp"
#include "metrics/detail/text_file.hpp"
#include "metrics/detail/uptime.hpp"
#include "platform/utf8.hpp"

namespace tarnvale::metrics {

namespace {

// Decodes code point by code point from the start. The result is true at the first one that is not
// white space, and false for empty or all-white-space text.
bool has_visible_character(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (!platform::is_white_space(platform::decode_utf8(text, pos))) return true;
  }
  return false;
}

}  // namespace

struct SysinfoSystemMetricsSource::Readings {
  // Each path is the root followed by the file's name, so root /proc gives /proc/meminfo. The disk
  // list keeps the host's statvfs call.
  Readings(const std::string& root, const HostCalls& calls)
      : meminfo(root + "/meminfo"),
        stat(root + "/stat"),
        loadavg(root + "/loadavg"),
        uptime(root + "/uptime"),
        mounts(root + "/mounts"),
        disks(calls.statvfs) {}

  void read_memory() {
    const auto text = meminfo.read();
    // An unreadable meminfo still updates the figures, with no lines.
    memory.update(text ? parse_meminfo(*text) : MeminfoLines{});
  }

  void read_cpus(std::chrono::steady_clock::time_point now) {
    // When begin_reading declines, stat is not read at all. When it accepts but stat cannot be
    // read, no update follows.
    if (!cpu.begin_reading(now)) return;
    if (const auto text = stat.read()) cpu.update(*text);
  }

  TextFile meminfo;
  TextFile stat;
  TextFile loadavg;
  TextFile uptime;
  TextFile mounts;
  MemoryFigures memory;
  CpuReadings cpu;
  DiskList disks;
};

SysinfoSystemMetricsSource::SysinfoSystemMetricsSource(const std::string& root, HostCalls calls)
    : calls_(std::move(calls)), readings_(std::make_unique<Readings>(root, calls_)) {
  readings_->read_memory();
  readings_->read_cpus(calls_.monotonic_now());
  // The disk list is built once here; each refresh updates it from a fresh read of mounts.
  readings_->disks.build(readings_->mounts.read());
}

SysinfoSystemMetricsSource::~SysinfoSystemMetricsSource() = default;

Result<SystemSnapshot, MetricsError> SysinfoSystemMetricsSource::refresh() {
  Readings& r = *readings_;
  r.read_memory();
  r.read_cpus(calls_.monotonic_now());
  r.disks.refresh(r.mounts.read());
  const auto loadavg_text = r.loadavg.read();
  const LoadAverage load = loadavg_text ? parse_loadavg(*loadavg_text) : LoadAverage{};

  SystemSnapshot s;
  s.memory_free_bytes = r.memory.available();
  // Used memory is total minus available, held to 0 when available exceeds total. Used swap is
  // found the same way.
  s.memory_used_bytes = saturating_sub(r.memory.total(), r.memory.available());
  s.swap_total_bytes = r.memory.swap_total();
  s.swap_free_bytes = r.memory.swap_free();
  s.swap_used_bytes = saturating_sub(r.memory.swap_total(), r.memory.swap_free());

  s.cpus.reserve(r.cpu.cpus().size());
  for (const CpuEntry& cpu : r.cpu.cpus()) s.cpus.push_back(CpuMetrics{cpu.node_name, cpu.usage});

  const auto& entries = r.disks.entries();
  s.disks.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const DiskEntry& e = entries[i];
    // The texts are valid UTF-8 already: the mounts file was read as UTF-8 text.
    const std::string& naming = has_visible_character(e.device_name) ? e.device_name : e.mount_point;
    // A disk is named after its device, unless the device name is empty or only white space, in
    // which case its mount point is used. When the chosen text canonicalizes to nothing, the name
    // is the index, such as disk3. Duplicates are left here and made unique when the tree is
    // built.
    s.disks.push_back(DiskMetrics{canonical_node_name(naming, "disk" + std::to_string(i)), e.device_name,
                                  e.mount_point, e.total_bytes, e.available_bytes});
  }

  s.cpu_usage_percent = r.cpu.overall();
  s.load_average_one = load.one;
  s.load_average_five = load.five;
  s.load_average_fifteen = load.fifteen;

  const auto uptime_text = r.uptime.read();
  std::optional<std::uint64_t> uptime = uptime_text ? parse_uptime(*uptime_text) : std::nullopt;
  // The uptime file comes first. The host call is tried only when the file is missing or
  // unparsable and such a call was given; with neither, uptime is 0.
  if (!uptime && calls_.fallback_uptime) uptime = calls_.fallback_uptime();
  s.uptime_seconds = uptime.value_or(0);
  return s;
}

}  // namespace tarnvale::metrics
