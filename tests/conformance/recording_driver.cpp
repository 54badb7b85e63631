// The recording backend: no window system, so no page and no desktop; what it does show is its
// answers to the window queries and its main-thread tasks.
#include <thread>

#include "conformance.hpp"
#include "recording_backend.hpp"

namespace conformance {
namespace {

// Runs the conformance cases against a backend without windows, held by value for the driver's
// whole life. It offers the main-loop ability alone and gives a reason for lacking any other,
// while pump_until runs the posted tasks in place of a system loop. The page, window and desktop
// actions all end in one helper that fails the test, so a case that forgets to name an ability it
// needs is noticed.
class RecordingDriver final : public Driver {
 public:
  [[nodiscard]] std::string platform() const override { return "the recording backend"; }
  oriel::Backend& backend() override { return backend_; }

  // nullopt means that the ability is there; a text is the reason why it is not. Queries that need
  // no ability, such as the walk over the protocol's table, still run here.
  [[nodiscard]] std::optional<std::string> cannot(Ability ability) const override {
    if (ability == Ability::MainLoop) return std::nullopt;
    return "it has no window system: it records what it is asked and answers window queries "
           "from fixed values, and no page runs in it";
  }

  bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit) override {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (true) {
      // Tasks run before the condition is tested, so their effects count in the same pass. The
      // deadline comes last, so even a limit of zero gets one run and one test.
      backend_.run_posted();
      if (done()) return true;
      if (std::chrono::steady_clock::now() >= end) return false;
      // The pause lets other threads post without this loop keeping a processor busy.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  bool wait_for_page(const std::string&, const std::string&, std::chrono::milliseconds) override {
    return unreachable();
  }
  void page_posts(const std::string&, const std::string&) override { unreachable(); }
  std::optional<Fetched> page_fetches(const std::string&, const std::string&,
                                      const std::string&) override {
    unreachable();
    return std::nullopt;
  }
  void page_awaits_answer(const std::string&, std::uint32_t) override { unreachable(); }
  std::vector<std::string> page_answers(const std::string&, std::uint32_t) override {
    unreachable();
    return {};
  }
  std::size_t page_ran(const std::string&, const std::string&) override {
    unreachable();
    return 0;
  }
  void navigate(const std::string&, const std::string&) override { unreachable(); }
  void request_close(const std::string&) override { unreachable(); }
  void page_closes(const std::string&) override { unreachable(); }
  void end_page_process(const std::string&) override { unreachable(); }
  void end_engine(const std::string&) override { unreachable(); }
  void page_adds_frame(const std::string&, const std::string&) override { unreachable(); }
  void frame_posts(const std::string&, const std::string&) override { unreachable(); }
  void page_removes_frame(const std::string&) override { unreachable(); }
  void resize(const std::string&, int, int) override { unreachable(); }
  void move(const std::string&, int, int) override { unreachable(); }
  void focus(const std::string&) override { unreachable(); }
  void unfocus(const std::string&) override { unreachable(); }
  void set_system_theme(std::optional<oriel::Theme>) override { unreachable(); }
  void drag_files(const std::string&, const std::vector<std::string>&, bool) override {
    unreachable();
  }

 private:
  // ADD_FAILURE records the failure without leaving the function, so the callers still return an
  // empty or false result. The bool lets wait_for_page return it directly.
  static bool unreachable() {
    ADD_FAILURE() << "a case used an ability that the recording backend does not have";
    return false;
  }

  oriel::RecordingBackend backend_;
};

}  // namespace

// The Win32 driver defines the same function, so a test program can link just one of the two.
std::unique_ptr<Driver> make_driver() { return std::make_unique<RecordingDriver>(); }

}  // namespace conformance
