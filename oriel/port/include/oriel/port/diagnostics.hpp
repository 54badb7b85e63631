#pragma once
// What a backend may offer the developer tool and the tests beyond what the shell needs: a script
// evaluated for its result. The shell itself never calls it; a backend that offers it answers
// Backend::diagnostics() with its implementation, any other backend with nullptr.
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "oriel/result.hpp"

namespace oriel {

class Diagnostics {
 public:
  // Main thread only. Runs body as the body of an async function in the window's top-level
  // document and hands its awaited value (as JSON), or the text of what it threw, to done on the
  // main thread; done is called exactly once, with WindowNotFound when there is no such window.
  virtual void evaluate_for_result(const std::string& label, const std::string& body,
                                   std::function<void(Result<nlohmann::json>)> done) = 0;

 protected:
  ~Diagnostics() = default;
};

}  // namespace oriel
