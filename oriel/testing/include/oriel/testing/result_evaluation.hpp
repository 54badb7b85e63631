#pragma once
// What a backend offers the developer tool and the tests beyond the port: a script evaluated for
// its result. Not part of the port, since the shell itself never needs it; a backend that offers
// it also derives from this class, and the tool finds it with dynamic_cast.
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "oriel/result.hpp"

namespace oriel::testing {

class ResultEvaluation {
 public:
  // Runs body as the body of an async function in the window's top-level document and hands its
  // awaited value (as JSON), or the text of what it threw, to done on the main thread.
  virtual void evaluate_for_result(const std::string& label, const std::string& body,
                                   std::function<void(Result<nlohmann::json>)> done) = 0;

 protected:
  ~ResultEvaluation() = default;
};

}  // namespace oriel::testing
