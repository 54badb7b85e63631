#pragma once
// A web view's request for an address of the internal origin and the shell's answer.
#include <string>
#include <utility>
#include <vector>

namespace oriel {

struct WebRequest {
  std::string url;
  std::string method = "GET";
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

struct WebResponse {
  int status = 200;
  std::string reason = "OK";
  std::vector<std::pair<std::string, std::string>> headers;  // in the order they are sent
  std::string body;                                          // empty: no body at all
};

}  // namespace oriel
