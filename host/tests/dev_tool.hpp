#pragma once
// Runs lumivar-dev as a developer runs it (on the build machine, where it is used): a shell
// command line, its standard output and error apart, and its exit status.
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace lumivar::testing {

struct DevRun {
  int status;
  std::string out;
  std::string err;
};

// `arguments` is shell text: the caller quotes what needs quoting.
inline DevRun run_dev(const std::string& arguments) {
  const auto err_path =
      std::filesystem::temp_directory_path() / ("lumivar_dev_err_" + std::to_string(::getpid()));
  const std::string command =
      std::string(LUMIVAR_DEV_TOOL) + " " + arguments + " 2>" + err_path.string();
  DevRun run{};
  FILE* pipe = ::popen(command.c_str(), "r");
  std::array<char, 4096> buffer{};
  std::size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
    run.out.append(buffer.data(), n);
  run.status = WEXITSTATUS(::pclose(pipe));
  std::ifstream err(err_path);
  run.err = {std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>()};
  std::filesystem::remove(err_path);
  return run;
}

}  // namespace lumivar::testing
