// answer_clock: a preloaded library that notes, on the native clock, the moment at which a program
// sends each answer to its page, so that bench/e2e/bench.py can time every round trip natively:
// with sequential calls, the time from one answer to the next is one whole round trip (the page
// takes the answer, makes its next call, the native side handles it and answers).
//
//   LD_PRELOAD=libanswer_clock.so ANSWER_CLOCK_DIR=folder program ...
//
// It recognises answers of both kinds of program: the client's answer messages to its web
// process ("oriel.answer") and answer scripts (the bare program's, and the client's on a backend
// that evaluates them). Each process that sends answers keeps their times in a file mapped into
// memory, folder/answers.<pid>: 64-bit words, the count first, then each time in nanoseconds. The
// programs leave with _Exit, without running destructors; the mapped file keeps every time anyway,
// and noting one costs no system call.
#include <webkit2/webkit2.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

constexpr std::size_t kMaxAnswers = 1 << 20;

std::uint64_t now_ns() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::uint64_t>(t.tv_sec) * 1000000000u + static_cast<std::uint64_t>(t.tv_nsec);
}

// The mapped words, or nullptr when there is no folder or the file cannot be made.
std::uint64_t* words() {
  static std::uint64_t* mapped = []() -> std::uint64_t* {
    const char* folder = std::getenv("ANSWER_CLOCK_DIR");
    if (!folder) return nullptr;
    const std::string path = std::string(folder) + "/answers." + std::to_string(getpid());
    const int fd = open(path.c_str(), O_CREAT | O_RDWR | O_TRUNC, 0644);
    if (fd < 0) return nullptr;
    const std::size_t size = (kMaxAnswers + 1) * sizeof(std::uint64_t);
    void* map = ftruncate(fd, static_cast<off_t>(size)) == 0
                    ? mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
                    : MAP_FAILED;
    close(fd);
    return map == MAP_FAILED ? nullptr : static_cast<std::uint64_t*>(map);
  }();
  return mapped;
}

void note_answer() {
  const std::uint64_t t = now_ns();
  std::uint64_t* w = words();
  if (!w || w[0] >= kMaxAnswers) return;
  w[1 + w[0]] = t;
  w[0] += 1;
}

bool is_answer_script(const char* script) {
  static const char kAnswer[] = "if(typeof window[\"_";
  static const char kBareAnswer[] = "window.__bareReply(";
  return script && (std::strncmp(script, kAnswer, sizeof kAnswer - 1) == 0 ||
                    std::strncmp(script, kBareAnswer, sizeof kBareAnswer - 1) == 0);
}

template <typename Function>
Function next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

void webkit_web_view_evaluate_javascript(WebKitWebView* view, const gchar* script, gssize length,
                                         const char* world_name, const char* source_uri,
                                         GCancellable* cancellable, GAsyncReadyCallback callback,
                                         gpointer user_data) {
  using Evaluate = void (*)(WebKitWebView*, const gchar*, gssize, const char*, const char*,
                            GCancellable*, GAsyncReadyCallback, gpointer);
  static const auto real = next<Evaluate>("webkit_web_view_evaluate_javascript");
  if (is_answer_script(script)) note_answer();
  real(view, script, length, world_name, source_uri, cancellable, callback, user_data);
}

void webkit_web_view_send_message_to_page(WebKitWebView* view, WebKitUserMessage* message,
                                          GCancellable* cancellable, GAsyncReadyCallback callback,
                                          gpointer user_data) {
  using Send =
      void (*)(WebKitWebView*, WebKitUserMessage*, GCancellable*, GAsyncReadyCallback, gpointer);
  static const auto real = next<Send>("webkit_web_view_send_message_to_page");
  if (g_strcmp0(webkit_user_message_get_name(message), "oriel.answer") == 0) {
    note_answer();
  }
  real(view, message, cancellable, callback, user_data);
}

}  // extern "C"
