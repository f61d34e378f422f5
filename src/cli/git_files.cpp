/*
 * Parses two of git's formats from bytes the caller has already loaded: the binary index, into a
 * sorted list of paths, and configuration text, into a map of values. The index reader walks one
 * offset through header, entries and extensions, and gives up at the first inconsistency with a
 * reason. The configuration reader has no failure result: it skips lines it can make nothing of.
 * Callers pass one map through several files in turn, so a later file's values land behind the
 * earlier ones, and gitBoolean then interprets a single value.
 */
#include "cli/git_files.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

namespace cli {
namespace {

// The caller must have checked that four bytes remain at `at`. The cast keeps bytes above 127 from
// being sign-extended: 00 00 01 2C gives 300.
std::uint32_t bigEndian32(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// The cast matters: std::tolower is undefined for a negative char other than EOF.
std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

// On false, `paths` may hold the entries read so far, unsorted. hashSize fixes where each entry's
// flags and name begin, so it must match the repository.
bool readGitIndex(const std::string& bytes, std::size_t hashSize, std::vector<std::string>& paths,
                  std::string& failure) {
  paths.clear();
  if (bytes.size() < 12 || bytes.compare(0, 4, "DIRC") != 0) {
    failure = "the index is not one git writes";
    return false;
  }
  const std::uint32_t version = bigEndian32(bytes, 4);
  const std::uint32_t count = bigEndian32(bytes, 8);
  if (version < 2 || version > 4) {
    failure = "the index is of version " + std::to_string(version) + ", which is not read";
    return false;
  }
  // ctime, mtime, dev, ino, mode, uid, gid, size; then the object's name and the flags.
  const std::size_t fixed = 40 + hashSize + 2;
  std::size_t at = 12;
  std::string previous;
  // The count comes from the file, so the reservation is capped by what the bytes could hold: with
  // 20-byte hashes an entry takes at least 62 bytes, and 6200 bytes reserve at most 100 paths.
  paths.reserve(std::min<std::size_t>(count, bytes.size() / fixed));
  for (std::uint32_t entry = 0; entry < count; ++entry) {
    if (at + fixed > bytes.size()) {
      failure = "the index ends before its last entry";
      return false;
    }
    const unsigned flags = (static_cast<unsigned char>(bytes[at + fixed - 2]) << 8) |
                           static_cast<unsigned char>(bytes[at + fixed - 1]);
    std::size_t name = at + fixed;
    if ((flags & 0x4000) != 0) {
      if (version < 3) {
        failure = "the index has extended flags in version 2";
        return false;
      }
      name += 2;
    }
    std::string path;
    std::size_t end = 0;
    if (version == 4) {
      // How much of the last path to drop, then what follows it.
      std::size_t i = name;
      if (i >= bytes.size()) {
        failure = "the index is damaged";
        return false;
      }
      unsigned char c = static_cast<unsigned char>(bytes[i++]);
      // Seven bits a byte, high bit meaning more follow. Each further byte adds one before the
      // shift, so 80 00 is 128, not 0. The 2^50 bound keeps the shift from overflowing.
      std::uint64_t strip = c & 127;
      while ((c & 128) != 0) {
        if (i >= bytes.size() || strip > (std::uint64_t(1) << 50)) {
          failure = "the index is damaged";
          return false;
        }
        c = static_cast<unsigned char>(bytes[i++]);
        strip = ((strip + 1) << 7) + (c & 127);
      }
      end = bytes.find('\0', i);
      // A strip longer than the last path would wrap the subtraction below. After "src/a.cpp",
      // strip 5 and "b.h" give "src/b.h"; these entries have no padding.
      if (end == std::string::npos || strip > previous.size()) {
        failure = "the index is damaged";
        return false;
      }
      path = previous.substr(0, previous.size() - strip) + bytes.substr(i, end - i);
      at = end + 1;
    } else {
      end = bytes.find('\0', name);
      if (end == std::string::npos) {
        failure = "the index is damaged";
        return false;
      }
      // There is always at least one NUL: 62 fixed bytes and a 9-byte path advance by 72, a
      // 10-byte path by 80.
      path = bytes.substr(name, end - name);
      // Each entry is padded with NULs to a multiple of 8 bytes.
      at += ((name - at) + path.size() + 8) & ~std::size_t(7);
    }
    previous = path;
    // A folder that a sparse index keeps as one entry ends in '/': everything below is tracked.
    paths.push_back(std::move(path));
  }
  // An index split in two keeps most of its entries in another file.
  while (at + 8 <= bytes.size() - std::min(bytes.size(), hashSize)) {
    // An extension is a signature, a 4-byte size and that many bytes; the loop stops short of the
    // trailing hash.
    const std::string signature = bytes.substr(at, 4);
    if (signature == "link") {
      failure = "the index is split (core.splitIndex), which is not read";
      return false;
    }
    // Counted wide, so that no size wraps a 32-bit count back to where it started.
    const std::uint64_t next = std::uint64_t(at) + 8 + bigEndian32(bytes, at + 4);
    if (next > bytes.size()) {
      failure = "the index is damaged";
      return false;
    }
    at = static_cast<std::size_t>(next);
  }
  // Lookups in the result use binary search, which needs this order.
  std::sort(paths.begin(), paths.end());
  return true;
}

void readGitConfig(const std::string& bytes,
                   std::map<std::string, std::vector<std::string>>& values) {
  std::string section;  // "core", or "safe" ; with a subsection "remote.origin"
  std::size_t i = 0;
  const std::size_t size = bytes.size();
  const auto skipSpace = [&] {
    while (i < size && (bytes[i] == ' ' || bytes[i] == '\t')) ++i;
  };
  const auto skipLine = [&] {
    while (i < size && bytes[i] != '\n') ++i;
    if (i < size) ++i;
  };
  // Left in, the mark would make the first line look keyless, and a section header there would be
  // lost.
  if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) i = 3;
  while (i < size) {
    skipSpace();
    if (i >= size) break;
    const char c = bytes[i];
    if (c == '\n' || c == '\r') {
      ++i;
      continue;
    }
    if (c == '#' || c == ';') {
      skipLine();
      continue;
    }
    if (c == '[') {
      ++i;
      std::string name;
      while (i < size && bytes[i] != ']' && bytes[i] != '"' && bytes[i] != ' ' && bytes[i] != '\n') {
        name += bytes[i++];
      }
      name = lower(name);
      skipSpace();
      if (i < size && bytes[i] == '"') {
        ++i;
        std::string sub;
        while (i < size && bytes[i] != '"' && bytes[i] != '\n') {
          if (bytes[i] == '\\' && i + 1 < size) ++i;
          sub += bytes[i++];
        }
        if (i < size && bytes[i] == '"') ++i;
        name += "." + sub;
      } else {
        // [section.sub]: the old form, whose subsection is in lower case too.
      }
      // Only the header is consumed, so a setting after ']' on the same line is still read.
      // [Remote "Origin"] gives "remote.Origin".
      section = name;
      while (i < size && bytes[i] != ']' && bytes[i] != '\n') ++i;
      if (i < size && bytes[i] == ']') ++i;
      continue;
    }
    std::string key;
    while (i < size && (std::isalnum(static_cast<unsigned char>(bytes[i])) || bytes[i] == '-')) {
      key += bytes[i++];
    }
    // Skipping the line also guarantees progress on a character no branch accepts.
    if (key.empty()) {
      skipLine();
      continue;
    }
    skipSpace();
    // A bare name stays "true", while "name =" becomes empty, which gitBoolean takes as false.
    std::string value = "true";
    if (i < size && bytes[i] == '=') {
      ++i;
      skipSpace();
      value.clear();
      bool quoted = false;
      std::size_t kept = 0;  // the value's length up to its last character that is no space
      while (i < size) {
        char v = bytes[i];
        if (v == '\n' && !quoted) break;
        if (v == '\r' && i + 1 < size && bytes[i + 1] == '\n' && !quoted) {
          ++i;
          continue;
        }
        if (!quoted && (v == '#' || v == ';')) {
          // skipLine goes past the newline; stepping back leaves it for the skipLine after the
          // value, which would otherwise swallow the next setting.
          skipLine();
          --i;
          break;
        }
        ++i;
        if (v == '"') {
          quoted = !quoted;
          // Spaces beside or inside quotes survive the final trim: a "b " # c yields "a b " with
          // its last space.
          kept = value.size();
          continue;
        }
        if (v == '\\' && i < size) {
          const char escaped = bytes[i++];
          // A backslash at the line's end joins the next line, adding nothing to the value.
          if (escaped == '\n') continue;
          if (escaped == '\r' && i < size && bytes[i] == '\n') {
            ++i;
            continue;
          }
          v = escaped == 'n' ? '\n' : escaped == 't' ? '\t' : escaped == 'b' ? '\b' : escaped;
          value += v;
          kept = value.size();
          continue;
        }
        if (v == '\n') break;
        value += v;
        if (quoted || (v != ' ' && v != '\t')) kept = value.size();
      }
      value.resize(kept);
    }
    // Appended, never replaced: some settings take the last value, while safe.directory is read
    // through in order.
    values[section + "." + lower(key)].push_back(value);
    skipLine();
  }
}

// An empty value is false whatever `otherwise` says, so a caller that turns a missing name into an
// empty string gets false.
bool gitBoolean(const std::string& value, bool otherwise) {
  const std::string said = lower(value);
  if (said == "true" || said == "yes" || said == "on" || said == "1") return true;
  if (said == "false" || said == "no" || said == "off" || said == "0" || said.empty()) return false;
  return otherwise;
}

}  // namespace cli
