#pragma once
// A shell with a recording backend: post texts as a page would and read back what the shell
// evaluated in pages.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "oriel/internal_origin.hpp"
#include "oriel/port/protocol.hpp"
#include "oriel/shell_open_scope.hpp"
#include "oriel/testing/session.hpp"
#include "recording_backend.hpp"

namespace oriel::testing {

// An address of the internal origin as the fixture's pages reach it (the default platform's, a
// scheme of the shell's own): the origin followed by `rest`.
inline std::string local_address(std::string_view rest = "/") {
  return std::string(kLinuxInternalOrigin) + std::string(rest);
}

// One answer the shell sent to a page: which callback it called and with what value.
struct Answer {
  std::uint32_t callback;
  nlohmann::json value;
};

// Reads a reply script back into the callback number and the JSON value it carries.
inline std::optional<Answer> parse_answer(const std::string& script) {
  static const std::string head = "if(typeof window[\"" + std::string(protocol::kCallbackPrefix);
  if (script.rfind(head, 0) != 0) return std::nullopt;
  const auto id_end = script.find('"', head.size());
  const auto value_begin = script.find("\"](", id_end + 1);
  const auto value_end = script.rfind(");else console.warn(");
  if (id_end == std::string::npos || value_begin == std::string::npos ||
      value_end == std::string::npos) {
    return std::nullopt;
  }
  Answer answer;
  answer.callback =
      static_cast<std::uint32_t>(std::stoul(script.substr(head.size(), id_end - head.size())));
  answer.value = nlohmann::json::parse(script.substr(value_begin + 3, value_end - value_begin - 3));
  return answer;
}

inline AppSettings basic_settings() {
  AppSettings settings;
  settings.package.product_name = "Lumivar";
  settings.package.version = *SemVer::parse("3.6.0");
  settings.version_text = "3.6.0";
  MainWindowSettings window;
  window.label = "main";
  window.title = "Lumivar";
  settings.windows.push_back(window);
  settings.bundle.bundle_identifier = "com.example.test";
  auto scope = ShellOpenScope::compile(R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)");
  settings.shell_open_scope = std::move(scope).value();
  return settings;
}

class BridgeFixture {
 public:
  explicit BridgeFixture(AppSettings settings = basic_settings(), CommandHandler handler = nullptr,
                         Platform platform = Platform{})
      : backend(platform),
        settings_(std::make_shared<const AppSettings>(std::move(settings))),
        app(handler ? std::move(handler) : echo_handler(), settings_, backend) {
    EXPECT_TRUE(app.build().ok());
  }

  // Posts a text from the document at `url` (in `frame`) in window `label`, waits for the worker
  // pool and returns every script evaluated since the last call.
  std::vector<RecordingBackend::Evaluation> post(const std::string& url, const std::string& text,
                                                 const std::string& label = "main",
                                                 FrameToken frame = FrameToken::top()) {
    app.handle_message(label, url, text, frame);
    do {
      app.wait_for_workers();
    } while (backend.run_posted() > 0);
    auto all = backend.evaluations();
    std::vector<RecordingBackend::Evaluation> fresh(
        all.begin() + static_cast<std::ptrdiff_t>(seen_), all.end());
    seen_ = all.size();
    return fresh;
  }

  // Posts and expects exactly one answer.
  Answer call(const std::string& url, const std::string& text, const std::string& label = "main") {
    auto scripts = post(url, text, label);
    std::vector<Answer> answers;
    for (const auto& s : scripts) {
      if (auto a = parse_answer(s.script)) answers.push_back(*a);
    }
    EXPECT_EQ(answers.size(), 1u) << text;
    return answers.empty() ? Answer{0, nullptr} : answers.front();
  }

  // A handler that resolves with what it was given, so routing can be observed.
  static CommandHandler echo_handler() {
    return [](InvokeRequest request) {
      std::move(request.reply)
          .resolve({{"handled", request.command}, {"arguments", request.arguments}});
    };
  }

  RecordingBackend backend;

 private:
  std::shared_ptr<const AppSettings> settings_;

 public:
  Session app;

 private:
  std::size_t seen_ = 0;
};

}  // namespace oriel::testing
