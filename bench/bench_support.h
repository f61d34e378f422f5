#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace bench {

// Seconds that one call of `work` takes.
double timeIt(const std::function<void()>& work);
// The middle of the figures (the mean of the middle two for an even count).
double median(std::vector<double> figures);
// Runs a shell command and stops the benchmark if it fails.
void shell(const std::string& command);
bool commandExists(const std::string& name);
// A file of `size` bytes of varied text-like content, lines included, behind the mark.
void writeMarkedFile(const std::filesystem::path& path, std::uint64_t size);
// True when b holds exactly the bytes of a from byte `skip` on.
bool sameAfter(const std::filesystem::path& a, std::uint64_t skip, const std::filesystem::path& b);
// A new, empty folder made inside `parent` (made too if missing), with a name no other has:
// the one place a benchmark writes and later removes, so that a folder of the user's given
// as the place to work in loses nothing.
std::filesystem::path freshFolderIn(const std::filesystem::path& parent);

}  // namespace bench
