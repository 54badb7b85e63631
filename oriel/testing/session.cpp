/*
 * Forwards each call to the Application it owns, so a test can play both page and backend without
 * an event loop. Windows come from build or add_window. A caller that needs the effect of work
 * handed to the pool calls wait_for_workers before looking at the result.
 */
#include "oriel/testing/session.hpp"

#include "app/application.hpp"

namespace oriel::testing {

Session::Session(CommandHandler handler, std::shared_ptr<const AppSettings> settings,
                 Backend& backend)
    : app_(std::make_unique<Application>(std::move(handler), std::move(settings), backend)) {}

// Defined here because the header only declares Application, and unique_ptr needs the complete
// type to delete it.
Session::~Session() = default;

Status Session::build() { return app_->build(); }
void Session::add_window(const MainWindowSettings& window) { app_->add_window(window); }
bool Session::has_window(const std::string& label) const { return app_->has_window(label); }

void Session::handle_message(const std::string& label, const std::string& source_url,
                             const std::string& text, FrameToken frame) {
  app_->handle_message(label, source_url, text, frame);
}
void Session::handle_event(const std::string& label, const WindowEvent& event) {
  app_->handle_event(label, event);
}
bool Session::handle_close_requested(const std::string& label) {
  return app_->handle_close_requested(label);
}
void Session::handle_destroyed(const std::string& label) { app_->handle_destroyed(label); }

void Session::wait_for_workers() { app_->wait_for_workers(); }

const FileAccessScope& Session::file_scope() const { return app_->file_scope(); }

// Copies the two names into a plain struct, so callers need not know Application's own type for
// them.
EventNames Session::run_names() const {
  const auto& names = app_->run_names();
  return EventNames{names.dispatch, names.registry};
}

}  // namespace oriel::testing
