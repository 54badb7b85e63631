// lumivar-dev: the developer tool, built with the client and never shipped.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  if (args.empty() || args[0] == "--help" || args[0] == "-h") {
    std::puts("usage: lumivar-dev VERB [OPTIONS]\n");
    return args.empty() ? 2 : 0;
  }
  std::fprintf(stderr, "lumivar-dev: unknown verb '%.*s' (see --help)\n", static_cast<int>(args[0].size()), args[0].data());
  return 2;
}
