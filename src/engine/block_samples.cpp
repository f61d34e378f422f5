#include "engine/block_samples.h"

#include <functional>

namespace engine {
namespace {

constexpr std::uint64_t kPage = 4096;
constexpr std::uint32_t kNone = 0xFFFFFFFFu;
constexpr std::size_t kSampleSize = 12;

// Where each page of [at, at + count) begins, relative to at, and the end.
std::vector<std::uint32_t> pageStarts(std::uint64_t at, std::uint32_t count) {
  std::vector<std::uint32_t> starts;
  for (std::uint64_t page = at; page < at + count; page = (page / kPage + 1) * kPage) {
    starts.push_back(static_cast<std::uint32_t>(page - at));
  }
  starts.push_back(count);
  return starts;
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

std::uint32_t get32(const std::uint8_t* in) {
  return std::uint32_t(in[0]) | std::uint32_t(in[1]) << 8 | std::uint32_t(in[2]) << 16 |
         std::uint32_t(in[3]) << 24;
}

enum class Page { Same, Old, New, Neither };

// Appends the samples of each page of [at, at + count): the first and the last place where
// its old byte differs from its new one, each with both bytes; kNone for a page that is the
// same either way. `extra` is called after each page's samples, for what the caller keeps.
template <typename Old, typename New, typename Extra>
void samplePages(const std::vector<std::uint32_t>& starts, const Old& old, const New& now,
                 std::vector<std::uint8_t>& samples, const Extra& extra) {
  for (std::size_t page = 0; page + 1 < starts.size(); ++page) {
    std::uint32_t first = starts[page];
    while (first < starts[page + 1] && old(first) == now(first)) ++first;
    if (first == starts[page + 1]) {
      put32(samples, kNone);
      samples.insert(samples.end(), 8, 0);
    } else {
      std::uint32_t last = starts[page + 1] - 1;
      while (old(last) == now(last)) --last;
      for (const std::uint32_t i : {first, last}) {
        put32(samples, i);
        samples.push_back(old(i));
        samples.push_back(now(i));
      }
    }
    extra(page);
  }
}

// Each page's state, as its samples (`stride` bytes apart) and the file's bytes tell; nothing,
// with the range in why, when a page is neither old nor new.
std::optional<std::vector<Page>> judgePages(const std::vector<std::uint32_t>& starts,
                                            std::uint32_t count,
                                            const std::vector<std::uint8_t>& file,
                                            const std::uint8_t* samples, std::size_t stride,
                                            const std::function<std::string(std::size_t)>& range,
                                            std::string& why) {
  std::vector<Page> pages;
  for (std::size_t page = 0; page + 1 < starts.size(); ++page) {
    const std::uint8_t* sample = samples + page * stride;
    if (get32(sample) == kNone) {
      pages.push_back(Page::Same);
      continue;
    }
    Page seen[2];
    for (int k = 0; k < 2; ++k) {
      const std::uint32_t i = get32(sample + 6 * k);
      const std::uint8_t is = i < count ? file[i] : 0;
      seen[k] = i >= count                ? Page::Neither
                : is == sample[6 * k + 4] ? Page::Old
                : is == sample[6 * k + 5] ? Page::New
                                          : Page::Neither;
    }
    if (seen[0] != seen[1] || seen[0] == Page::Neither) {
      why = range(page) + " are neither as they were nor as they were to be";
      return std::nullopt;
    }
    pages.push_back(seen[0]);
  }
  return pages;
}

std::string rangeOf(std::uint64_t at, const std::vector<std::uint32_t>& starts, std::size_t page) {
  return "bytes " + std::to_string(at + starts[page]) + " to " +
         std::to_string(at + starts[page + 1] - 1);
}

}  // namespace

std::vector<std::uint8_t> sampleDeletionBlock(std::uint64_t at, const std::uint8_t* written,
                                              std::uint32_t count,
                                              const std::vector<std::uint8_t>& carry) {
  const std::size_t length = carry.size();
  const auto old = [&](std::uint32_t i) { return i < length ? carry[i] : written[i - length]; };
  const auto now = [&](std::uint32_t i) { return written[i]; };
  const std::vector<std::uint32_t> starts = pageStarts(at, count);
  std::vector<std::uint8_t> samples;
  samples.reserve((starts.size() - 1) * kSampleSize);
  samplePages(starts, old, now, samples, [](std::size_t) {});
  return samples;
}

std::optional<std::vector<std::uint8_t>> rebuildDeletionBlock(
    std::uint64_t at, std::uint32_t count, std::size_t length,
    const std::vector<std::uint8_t>& file, const std::vector<std::uint8_t>& samples,
    std::string& why) {
  const std::vector<std::uint32_t> starts = pageStarts(at, count);
  const auto range = [&](std::size_t page) { return rangeOf(at, starts, page); };
  if (samples.size() != (starts.size() - 1) * kSampleSize || file.size() < count + length) {
    why = "the record of bytes " + std::to_string(at) + " to " + std::to_string(at + count - 1) +
          " is not whole";
    return std::nullopt;
  }
  const std::optional<std::vector<Page>> judged =
      judgePages(starts, count, file, samples.data(), kSampleSize, range, why);
  if (!judged) return std::nullopt;
  const std::vector<Page>& pages = *judged;
  std::vector<std::uint8_t> block(count);
  std::size_t page = 0;
  std::size_t later = 0;  // the page of i + length
  for (std::uint32_t i = 0; i < count; ++i) {
    while (starts[page + 1] <= i) ++page;
    if (pages[page] != Page::Old) {
      block[i] = file[i];
      continue;
    }
    const std::size_t j = i + length;
    while (later + 1 < pages.size() && starts[later + 1] <= j) ++later;
    if (j < count && pages[later] == Page::New) {
      why = range(page) + " were not written yet, and the bytes they were to get are gone from " +
            range(later);
      return std::nullopt;
    }
    block[i] = file[j];
  }
  return block;
}

std::vector<std::uint8_t> sampleInsertionBlock(std::uint64_t at, const std::uint8_t* joined,
                                               std::uint32_t count, std::size_t length) {
  const auto old = [&](std::uint32_t i) { return joined[i + length]; };
  const auto now = [&](std::uint32_t i) { return joined[i]; };
  const std::vector<std::uint32_t> starts = pageStarts(at, count);
  std::vector<std::uint8_t> samples;
  samples.reserve((starts.size() - 1) * (kSampleSize + length));
  // A page's last old bytes: joined holds them at the page's end.
  samplePages(starts, old, now, samples, [&](std::size_t page) {
    samples.insert(samples.end(), joined + starts[page + 1], joined + starts[page + 1] + length);
  });
  return samples;
}

std::optional<std::vector<std::uint8_t>> rebuildInsertionBlock(
    std::uint64_t at, std::uint32_t count, std::size_t length,
    const std::vector<std::uint8_t>& file, const std::vector<std::uint8_t>& samples,
    std::string& why) {
  const std::vector<std::uint32_t> starts = pageStarts(at, count);
  const std::size_t stride = kSampleSize + length;
  if (samples.size() != (starts.size() - 1) * stride || file.size() < count) {
    why = "the record of bytes " + std::to_string(at) + " to " + std::to_string(at + count - 1) +
          " is not whole";
    return std::nullopt;
  }
  const auto range = [&](std::size_t page) { return rangeOf(at, starts, page); };
  const std::optional<std::vector<Page>> judged =
      judgePages(starts, count, file, samples.data(), stride, range, why);
  if (!judged) return std::nullopt;
  const std::vector<Page>& pages = *judged;
  // An old or unchanged page holds its old bytes; a new one holds them `length` places on, in
  // the next page when that is new or unchanged too, and else in what the record kept.
  std::vector<std::uint8_t> block(count);
  std::size_t page = 0;
  std::size_t later = 0;  // the page of i + length
  for (std::uint32_t i = 0; i < count; ++i) {
    while (starts[page + 1] <= i) ++page;
    if (pages[page] != Page::New) {
      block[i] = file[i];
      continue;
    }
    const std::size_t j = i + length;
    while (later + 1 < pages.size() && starts[later + 1] <= j) ++later;
    if (j < count && pages[later] != Page::Old) {
      block[i] = file[j];
    } else {
      const std::uint8_t* kept = samples.data() + page * stride + kSampleSize;
      block[i] = kept[i + length - starts[page + 1]];
    }
  }
  return block;
}

}  // namespace engine
