// The registry's bookkeeping and the text format: HELP and TYPE once per family, then its series;
// histograms as cumulative _bucket series with le, then _sum and _count.
#include "server/metrics/metrics.h"

#include <algorithm>
#include <charconv>
#include <functional>
#include <stdexcept>
#include <thread>

namespace duelrun::metrics {
namespace {

// Accepts ASCII letters and underscores, digits after the first character, and colons if `colons`
// is set: "a1" passes, "1a" and the empty name fail.
bool valid_name(std::string_view name, bool colons) {
  if (name.empty()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || (colons && c == ':');
    if (!letter && !(i > 0 && c >= '0' && c <= '9')) return false;
  }
  return true;
}

// Writes the shortest text that reads back as the same double, whatever the locale: 0.25 gives
// "0.25", 0.00005 gives "5e-05". On an error nothing is appended.
void append_number(std::string& out, double value) {
  char text[32];
  const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
  out.append(text, ec == std::errc() ? end : text);
}

template <class Int>
void append_integer(std::string& out, Int value) {
  // Room for the longest 64-bit value: 20 digits unsigned, or 19 and a sign.
  char text[24];
  const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
  out.append(text, ec == std::errc() ? end : text);
}

// Help text escapes backslash and newline; label values also the double quote.
void append_escaped(std::string& out, std::string_view text, bool quote) {
  // One pass over the input, so a backslash added by an escape is not escaped again.
  for (const char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (quote && c == '"') {
      out += "\\\"";
    } else {
      out += c;
    }
  }
}

// `{a="x",b="y"}`, with `extra` (a histogram's le) last; nothing when there are no labels.
void append_labels(std::string& out, const Labels& labels, std::string_view extra_name = {},
                   std::string_view extra_value = {}) {
  if (labels.empty() && extra_name.empty()) return;
  out += '{';
  bool first = true;
  auto one = [&](std::string_view name, std::string_view value) {
    if (!first) out += ',';
    first = false;
    out.append(name);
    out += "=\"";
    append_escaped(out, value, true);
    out += '"';
  };
  for (const auto& [name, value] : labels) one(name, value);
  if (!extra_name.empty()) one(extra_name, extra_value);
  out += '}';
}

}  // namespace

std::size_t shard_of_this_thread() {
  // Thread ids are addresses with equal low bits: mix before taking the top bits.
  const std::uint64_t id = std::hash<std::thread::id>{}(std::this_thread::get_id());
  // The product wraps at 64 bits and the shift leaves its top three, an index from 0 to 7 that
  // callers use without a bounds check.
  return static_cast<std::size_t>((id * 0x9E3779B97F4A7C15ull) >> 61);
}
static_assert(kShards == 8, "shard_of_this_thread keeps the top three bits");

// The cells are read one after another, not at one instant: an add running meanwhile may be missed
// here and show up in the next reading.
std::uint64_t Counter::value() const {
  std::uint64_t sum = 0;
  for (const auto& cell : cells_) sum += cell.value.load(std::memory_order_relaxed);
  return sum;
}

// Clears what add() spread over the cells, then puts the whole level in the first. A reader in
// between can see a partial sum, and an add() running alongside may be wiped, hence the single
// owner.
void Gauge::set(std::int64_t v) {
  for (auto& cell : cells_) cell.value.store(0, std::memory_order_relaxed);
  cells_[0].value.store(v, std::memory_order_relaxed);
}

// A single cell may be negative: a connection opened on one thread (+1) and closed on another (-1)
// still sums to 0.
std::int64_t Gauge::value() const {
  std::int64_t sum = 0;
  for (const auto& cell : cells_) sum += cell.value.load(std::memory_order_relaxed);
  return sum;
}

Histogram::Histogram(std::vector<double> bounds) : bounds_(std::move(bounds)) {
  // The extra one is the +Inf bucket: 23 bounds fill all 24 slots of a shard's fixed array.
  if (bounds_.size() + 1 > kMaxBuckets) throw std::invalid_argument("a histogram takes at most 23 bounds");
  for (std::size_t i = 0; i < bounds_.size(); ++i) {
    // The comparisons are negated so that NaN, which compares false with everything, is refused
    // too.
    if (!(bounds_[i] > 0) || (i > 0 && !(bounds_[i] > bounds_[i - 1])))
      throw std::invalid_argument("histogram bounds must be positive and rise strictly");
    // Adding a half makes the truncating cast round to the nearest nanosecond: 0.00005 s becomes
    // 50000. Indexes match those of bounds_.
    bounds_ns_.push_back(static_cast<std::int64_t>(bounds_[i] * 1e9 + 0.5));
  }
}

void Histogram::observe(std::chrono::nanoseconds duration) {
  // A negative duration counts as zero, as the sum is unsigned.
  const std::int64_t ns = std::max<std::int64_t>(0, duration.count());
  // Bounds are inclusive, as le requires: with bounds of 50000 and 100000 ns, 100000 lands in
  // bucket 1 and 100001 in bucket 2, the +Inf one.
  std::size_t bucket = 0;
  while (bucket < bounds_ns_.size() && ns > bounds_ns_[bucket]) ++bucket;
  Shard& shard = shards_[shard_of_this_thread()];
  // The count and the sum are two separate adds, so a snapshot taken between them can hold one
  // without the other.
  shard.counts[bucket].fetch_add(1, std::memory_order_relaxed);
  shard.sum_ns.fetch_add(static_cast<std::uint64_t>(ns), std::memory_order_relaxed);
}

// Adds the shards up bucket by bucket, then turns the counts into running totals: 2, 0, 1 becomes
// 2, 2, 3. The count is taken from the last total instead of being kept separately, so it always
// equals the +Inf bucket.
Histogram::Snapshot Histogram::snapshot() const {
  Snapshot out;
  out.cumulative.assign(bounds_.size() + 1, 0);
  std::uint64_t sum_ns = 0;
  for (const Shard& shard : shards_) {
    for (std::size_t i = 0; i < out.cumulative.size(); ++i) out.cumulative[i] += shard.counts[i].load(std::memory_order_relaxed);
    sum_ns += shard.sum_ns.load(std::memory_order_relaxed);
  }
  for (std::size_t i = 1; i < out.cumulative.size(); ++i) out.cumulative[i] += out.cumulative[i - 1];
  out.count = out.cumulative.back();
  out.sum_seconds = static_cast<double>(sum_ns) / 1e9;
  return out;
}

std::vector<double> latency_bounds() {
  return {0.00005, 0.0001, 0.00025, 0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10};
}

// Finds or makes the series; the caller must hold mutex_. Validation comes first, so a refused
// name or label leaves the registry unchanged. For a known family the first help text stays and
// the new one is ignored.
Registry::Series& Registry::series(std::string_view name, std::string_view help, Kind kind, Labels labels) {
  if (!valid_name(name, true)) throw std::invalid_argument("bad metric name \"" + std::string(name) + "\"");
  for (const auto& [label, value] : labels) {
    // Prometheus keeps names starting with "__" for itself, and render() adds "le" to histogram
    // buckets.
    if (!valid_name(label, false) || label.rfind("__", 0) == 0 || label == "le")
      throw std::invalid_argument("bad label name \"" + label + "\" on " + std::string(name));
  }
  // Sorted so that the same labels given in another order find the same series.
  std::sort(labels.begin(), labels.end());
  auto family = std::find_if(families_.begin(), families_.end(), [&](const auto& f) { return f->name == name; });
  if (family == families_.end()) {
    families_.push_back(std::make_unique<Family>(Family{std::string(name), std::string(help), kind, {}}));
    family = std::prev(families_.end());
  } else if ((*family)->kind != kind) {
    throw std::invalid_argument("metric \"" + std::string(name) + "\" is already of another kind");
  }
  auto& all = (*family)->series;
  const auto found = std::find_if(all.begin(), all.end(), [&](const auto& s) { return s->labels == labels; });
  if (found != all.end()) return **found;
  // Held by pointer, so the references handed out survive the vector's growth.
  all.push_back(std::make_unique<Series>());
  all.back()->labels = std::move(labels);
  return *all.back();
}

// The lock spans both the lookup and the creation, so two threads asking for the same series get
// one object.
Counter& Registry::counter(std::string_view name, std::string_view help, Labels labels) {
  std::lock_guard lock(mutex_);
  Series& s = series(name, help, Kind::Counter, std::move(labels));
  if (!s.counter) s.counter = std::make_unique<Counter>();
  return *s.counter;
}

Gauge& Registry::gauge(std::string_view name, std::string_view help, Labels labels) {
  std::lock_guard lock(mutex_);
  Series& s = series(name, help, Kind::Gauge, std::move(labels));
  if (!s.gauge) s.gauge = std::make_unique<Gauge>();
  return *s.gauge;
}

Histogram& Registry::histogram(std::string_view name, std::string_view help, std::vector<double> bounds,
                               Labels labels) {
  std::lock_guard lock(mutex_);
  Series& s = series(name, help, Kind::Histogram, std::move(labels));
  // The bounds count only when the series is new; a later call with others gets the existing
  // histogram with its first bounds.
  if (!s.histogram) s.histogram = std::make_unique<Histogram>(std::move(bounds));
  return *s.histogram;
}

std::string Registry::render() const {
  // Holds off registration while the lists are walked; counting takes no lock and goes on
  // meanwhile.
  std::lock_guard lock(mutex_);
  std::string out;
  for (const auto& family : families_) {
    const std::string& name = family->name;
    out.append("# HELP ").append(name).append(" ");
    append_escaped(out, family->help, false);
    out.append("\n# TYPE ").append(name);
    out.append(family->kind == Kind::Counter ? " counter\n" : family->kind == Kind::Gauge ? " gauge\n" : " histogram\n");
    for (const auto& s : family->series) {
      if (s->counter || s->gauge) {
        out.append(name);
        append_labels(out, s->labels);
        out += ' ';
        if (s->counter) {
          append_integer(out, s->counter->value());
        } else {
          append_integer(out, s->gauge->value());
        }
        out += '\n';
        continue;
      }
      // Buckets, sum and count all come from this one snapshot, so the lines of a series agree on
      // the count even while observations arrive.
      const auto snap = s->histogram->snapshot();
      const auto& bounds = s->histogram->bounds();
      // There is one more bucket than bounds, and the last gets "+Inf". A first bucket holding 2
      // under a bound of 0.00005 ends in `_bucket{le="5e-05"} 2`.
      for (std::size_t i = 0; i < snap.cumulative.size(); ++i) {
        std::string le;
        if (i < bounds.size()) {
          append_number(le, bounds[i]);
        } else {
          le = "+Inf";
        }
        out.append(name).append("_bucket");
        append_labels(out, s->labels, "le", le);
        out += ' ';
        append_integer(out, snap.cumulative[i]);
        out += '\n';
      }
      out.append(name).append("_sum");
      append_labels(out, s->labels);
      out += ' ';
      append_number(out, snap.sum_seconds);
      out.append("\n").append(name).append("_count");
      append_labels(out, s->labels);
      out += ' ';
      append_integer(out, snap.count);
      out += '\n';
    }
  }
  return out;
}

}  // namespace duelrun::metrics
