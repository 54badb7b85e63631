// Arbitrary texts from arbitrary sending addresses through the whole bridge: decoding, routing,
// the operation groups and the application's dispatcher. Every decodable call is answered
// exactly once; nothing else is answered.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/application.hpp"
#include "app_settings.hpp"
#include "bridge/message.hpp"
#include "command_dispatcher.hpp"
#include "recording_backend.hpp"

namespace {

struct Bridge {
  Bridge() : app(lumivar::CommandDispatcher{}, settings(), backend) {
    for (const auto& window : app_settings->windows) app.add_window(window);
  }
  std::shared_ptr<const oriel::AppSettings> settings() {
    auto assembled = lumivar::assemble_settings();
    app_settings = std::make_shared<const oriel::AppSettings>(
        std::get<oriel::AppSettings>(std::move(assembled)));
    return app_settings;
  }
  oriel::RecordingBackend backend;
  std::shared_ptr<const oriel::AppSettings> app_settings;
  oriel::Application app;
};

bool is_answer(const std::string& script) { return script.rfind("if(typeof window[\"_", 0) == 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Bridge bridge;
  static const char* kAddresses[] = {
      "oriel://localhost/",     "oriel://localhost/index.html", "https://workspace.lumivar.app/",
      "http://127.0.0.1:8080/", "oriel://localhost:1/",         "about:blank"};
  if (size < 1) return 0;
  // The first byte picks the sender: a known address, or the text up to the first newline.
  std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string url;
  if (data[0] < 200) {
    url = kAddresses[data[0] % 6];
  } else {
    const auto newline = text.find('\n');
    url = text.substr(0, newline);
    text = newline == std::string::npos ? std::string() : text.substr(newline + 1);
  }
  const std::string label = (data[0] & 1) ? "main" : "other";

  bridge.backend.clear();
  bridge.app.handle_message(label, url, text);
  do {
    bridge.app.wait_for_workers();
  } while (bridge.backend.run_posted() > 0);

  std::size_t answers = 0;
  for (const auto& evaluation : bridge.backend.evaluations())
    answers += is_answer(evaluation.script);
  auto decoded = oriel::decode_message(text);
  const bool special = text == "__WEBVIEW_MOUSE_MOVE__" || text == "__WEBVIEW_LEFT_MOUSE_DOWN__" ||
                       (decoded && decoded->cmd == "__initialized");
  const std::size_t expected = (decoded && !special) ? 1 : 0;
  if (answers != expected) std::abort();
  return 0;
}
